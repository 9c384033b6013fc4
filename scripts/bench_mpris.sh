#!/usr/bin/env bash
# Benchmark: a desktop's PlayPause (over a private session bus) to the first
# mixed sample, with SDL's disk driver writing the mix, for resuming a paused
# track, for starting a stopped built-in one (by PlayPause and by a click) and
# for starting an added MP3 file (the first built-in track's own bytes, as a
# file). Median and spread of N trials; see tests/tools/mpris_bench.cpp for
# what "mixed" and "audible" measure.
# Usage: scripts/bench_mpris.sh [build dir] [trials]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$top/build}")"  # absolute, as the programs it starts may run elsewhere
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tessra mpris_bench -j2
exec "$build/tests/mpris_bench" "$build/tessra" "$top/shaders" "${2:-20}" "$top/assets/opening_theme.mp3"
