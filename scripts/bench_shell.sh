#!/usr/bin/env bash
# Benchmarks of the application shell under a private Xvfb: start-up time (exec
# to the first presented frame, median of 10 runs), CPU while idle for 30 s,
# CPU per frame while redrawing at the refresh rate, and peak memory.
# Usage: scripts/bench_shell.sh [build dir] [startup runs] [idle s] [busy s]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tessra shell_bench -j2
exec "$build/tests/shell_bench" "$build/tessra" "$top/shaders" "${2:-10}" "${3:-30}" "${4:-10}"
