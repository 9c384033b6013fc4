#!/usr/bin/env bash
# A long list (not a test): start-up with 10,000 remembered rows against
# none under a private Xvfb, then, in process, a filter keystroke to the
# redrawn list and one UI frame with the list shown.
# Usage: scripts/bench_list.sh [build dir] [rows] [runs]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$top/build}")"  # absolute, as the programs it starts may run elsewhere
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tessra list_bench test_fixtures -j2
exec "$build/tests/list_bench" "$build/tessra" "$top/shaders" "$build/fixtures/tones_44100_id3.mp3" \
  "${2:-10000}" "${3:-10}"
