#!/usr/bin/env bash
# Benchmark: the frame loop's pace while the file chooser is open and a track
# plays: the longest gap between two loop iterations (whole time open, and
# after the chooser's first second) and iterations per second, median of N
# rounds; see tests/tools/chooser_bench.cpp for what each round does.
# Usage: scripts/bench_chooser.sh [build dir] [open seconds] [rounds]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$top/build}")"  # absolute, as the program is started from a folder of its own
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tessra chooser_bench -j2
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/tests/chooser_bench" "$build/tessra" "$top/shaders" "$top/assets/opening_theme.mp3" "${2:-10}" "${3:-5}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
