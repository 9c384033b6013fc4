#!/usr/bin/env python3
"""Checks that includes point one way between the folders, and that nothing
outside audio/ reaches past the player's two public headers:

  base      nothing of ours
  sound     sound
  platform  base, platform
  audio     base, sound, audio
  scene     base, scene
  ui        base, platform, scene, ui, and audio's public headers
  app       all of the above, and audio's public headers

Tests beside the code may also use the test harness (tests/) and the player's
test kit (audio/tests/engine_test_support.h). Prints each include that breaks
a rule and exits 1 when there is one."""
import pathlib
import re
import sys

PUBLIC_AUDIO = ["audio/player_intents.h", "audio/player_view.h"]
ALLOWED = {
    "base": ["base/"],
    "sound": ["sound/"],
    "platform": ["base/", "platform/"],
    "audio": ["base/", "sound/", "audio/"],
    "scene": ["base/", "scene/"],
    "ui": ["base/", "platform/", "scene/", "ui/"] + PUBLIC_AUDIO,
    "app": ["base/", "platform/", "scene/", "ui/", "app/"] + PUBLIC_AUDIO,
}
TEST_EXTRAS = ["tests/", "audio/tests/engine_test_support.h"]
INCLUDE = re.compile(r'^\s*#include "([^"]+)"', re.MULTILINE)

top = pathlib.Path(__file__).resolve().parent.parent
broken = 0
for folder, prefixes in ALLOWED.items():
    for path in sorted((top / folder).rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        relative = path.relative_to(top).as_posix()
        allowed = prefixes + (TEST_EXTRAS if "/tests/" in relative or "/fuzz/" in relative else [])
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            # A header of the same folder named without one (the sound library's style).
            if "/" not in included or any(included.startswith(p) for p in allowed):
                continue
            print(f"layers: {relative} includes {included}")
            broken += 1
sys.exit(1 if broken else 0)
