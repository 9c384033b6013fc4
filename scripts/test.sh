#!/usr/bin/env bash
# Installs what Tessra needs, builds everything and runs the whole test suite:
#   1. the normal build under CTest;
#   2. the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
#      (gcc), the process tests included: the tessra they start inherits the
#      sanitizer options from this environment;
#   3. the sound library's, the platform seams', the settings writer's and the
#      player's worker threads' tests under ThreadSanitizer;
#   4. the fuzz targets (clang) replaying their seed corpora and saved reproducers.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
bash "$top/scripts/install-deps.sh"

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$jobs"
(cd "$top/build" && ctest --output-on-failure -j"$jobs")

cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSRA_ASAN=ON >/dev/null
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
cmake --build "$top/build-fuzz" --target sound_loader_fuzz placement_fuzz -j"$jobs"
(cd "$top/build-fuzz" && UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" ctest --output-on-failure -L fuzz)
