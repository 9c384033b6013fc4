#!/usr/bin/env bash
# Soak benchmark (not a test): clicks Next many times in the real binary under
# a private Xvfb, and cycles load-play-stop many times in the sound library,
# printing resident memory and open descriptors along the way. Both series
# should stay flat once warmed up.
# Usage: scripts/bench_soak.sh [build dir] [Next clicks] [load cycles]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$top/build}")"  # absolute, as the programs it starts may run elsewhere
clicks="${2:-2000}"
cycles="${3:-10000}"
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target tessra soak_bench sound_soak -j2
echo "== Next clicked $clicks times in the real binary"
"$build/tests/soak_bench" "$build/tessra" "$top/shaders" "$clicks" 100
echo "== $cycles load-play-stop cycles in the sound library ($top/assets/opening_theme.mp3)"
"$build/bench/sound_soak" "$top/assets/opening_theme.mp3" "$cycles" 1000
