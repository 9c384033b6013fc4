#!/usr/bin/env bash
# Titles beyond Latin-1: start-up, memory and glyph additions with 10,000
# CJK titles against 10,000 Latin ones, under a private Xvfb (not a test).
# Usage: scripts/bench_fonts.sh [build dir] [tracks] [runs] [baseline binary]
# A baseline binary (a build from before the system's fonts, say) has its
# start-up timed in the same runs, interleaved.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$top/build}")"  # absolute, as the programs it starts may run elsewhere
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tessra font_bench test_fixtures -j2
exec "$build/tests/font_bench" "$build/tessra" "$top/shaders" "$build/fixtures/sine1k_44100_stereo.wav" \
  "${2:-10000}" "${3:-10}" ${4:+"$(realpath "$4")"}
