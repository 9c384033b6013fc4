#!/usr/bin/env bash
# Installs what Tessra needs, builds everything and runs the whole test suite:
# the normal build under CTest, then the sound library's and the platform seams'
# tests under ThreadSanitizer.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
bash "$top/scripts/install-deps.sh"

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$jobs"
(cd "$top/build" && ctest --output-on-failure -j"$jobs")

cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSRA_TSAN=ON >/dev/null
cmake --build "$top/build-tsan" --target sound_tests platform_tests -j"$jobs"
(cd "$top/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -L "sound|platform")
