#!/usr/bin/env bash
# Start-up with a remembered library of 1,000 tracks against start-up with
# none, under a private Xvfb (not a test).
# Usage: scripts/bench_library.sh [build dir] [tracks] [runs]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$top/build}")"  # absolute, as the programs it starts may run elsewhere
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tessra library_bench test_fixtures -j2
exec "$build/tests/library_bench" "$build/tessra" "$top/shaders" "$build/fixtures/tones_44100_id3.mp3" \
  "${2:-1000}" "${3:-10}"
