#!/usr/bin/env bash
# Installs what Tessra needs, builds it and runs its tests.
#
#   scripts/test.sh        the normal build under CTest: every unit, GL and
#                          process test, in build/. What a change must pass.
#   scripts/test.sh --all  that, then what CI runs on top of it:
#     1. the whole suite again under AddressSanitizer and
#        UndefinedBehaviorSanitizer (gcc), the process tests included: the
#        tessra they start inherits the sanitizer options from this
#        environment;
#     2. the sound library's, the platform seams', the settings writer's and
#        the player's worker threads' tests under ThreadSanitizer;
#     3. the fuzz targets (clang) replaying their seed corpora and saved
#        reproducers.
#
# The normal build leaves out the Google Benchmark programs (CTest never runs
# them, and their fixtures take a while to encode); --all builds them, so CI
# still sees them compile.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

all=0
case "${1:-}" in
  "") ;;
  --all) all=1 ;;
  -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: scripts/test.sh [--all]" >&2; exit 2 ;;
esac

jobs="$(nproc)"
# The process tests spend most of their time waiting on a private Xvfb and the
# program under test, so twice as many run at once as there are cores.
test_jobs=$((jobs * 2))

bash "$top/scripts/install-deps.sh"

benchmarks=ON
[ "$all" -eq 1 ] || benchmarks=OFF
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark="$([ "$benchmarks" = ON ] && echo OFF || echo ON)" >/dev/null
cmake --build "$top/build" -j"$jobs"
(cd "$top/build" && ctest --output-on-failure -j"$test_jobs")

[ "$all" -eq 1 ] || exit 0

cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSRA_ASAN=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$top/build-asan" -j"$jobs"
# Tests that make no OpenGL context run with leak checking on and no
# suppressions: our own code must free what it allocates. Those that do (the
# scene's GL tests, those labelled gl, and the process tests of the real
# binary) run with it off:
# Mesa's driver is unloaded before the check, so its set-up allocations show as
# "<unknown module>" that no suppression can name, and the slow unwinder that
# would reach libGLX_mesa hangs the program at exit. scripts/lsan.supp holds
# the named third-party suppressions for when that is solved.
(cd "$top/build-asan" &&
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --output-on-failure -j"$jobs" -LE "scene|gl|process|packaging")
(cd "$top/build-asan" &&
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
  LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --output-on-failure -j"$jobs" -L "scene|gl|process|packaging")

cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSRA_TSAN=ON >/dev/null
cmake --build "$top/build-tsan" --target sound_tests platform_tests settings_writer_tests base_tests player_threads_tests -j"$jobs"
(cd "$top/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -L "sound|platform|threads")

CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSRA_FUZZ=ON >/dev/null
cmake --build "$top/build-fuzz" --target sound_loader_fuzz placement_fuzz track_tags_fuzz -j"$jobs"
(cd "$top/build-fuzz" && UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" ctest --output-on-failure -L fuzz)
