#!/usr/bin/env bash
# Runs fuzzing campaigns on the libFuzzer targets, one after the other.
#
#   scripts/fuzz.sh [LIMIT] [TARGET...]
#     LIMIT   seconds per target (default 600), or -runs=N for a count of inputs
#     TARGET  sound_loader_fuzz, placement_fuzz, track_tags_fuzz (default: all)
#
# Builds them with clang in build-fuzz/, starts each corpus from the generated
# seeds (scripts/make_fuzz_seeds.sh) and keeps what it learns in
# build-fuzz/fuzz_corpus/<target>. A failing input lands in
# build-fuzz/fuzz_artifacts/<target>/; once the fault is fixed, copy it into the
# target's reproducers/ folder so that scripts/test.sh replays it for good.
# Prints each target's executions, time and findings at the end.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-fuzz"
limit="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(sound_loader_fuzz placement_fuzz track_tags_fuzz)

case "$limit" in
  -runs=*) limitOption="$limit" ;;
  *[!0-9]*|'') echo "fuzz.sh: LIMIT is seconds or -runs=N, not '$limit'" >&2; exit 2 ;;
  *) limitOption="-max_total_time=$limit" ;;
esac

CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -DTESSRA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]}" -j2

export LSAN_OPTIONS="suppressions=$top/scripts/fuzz_lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
summary=()
for target in "${targets[@]}"; do
  case "$target" in
    sound_loader_fuzz) binary="$build/sound/fuzz/sound_loader_fuzz"; seeds="$build/fuzz_seeds/sound"
                       # Room for a header and a few MP3 frames; each input still renders only a little.
                       extra=(-max_len=16384) ;;
    track_tags_fuzz)   binary="$build/audio/fuzz/track_tags_fuzz"; seeds="$build/fuzz_seeds/tags"
                       # Room for a tag with a small picture and the first audio frames.
                       extra=(-max_len=65536) ;;
    placement_fuzz)    binary="$build/app/fuzz/placement_fuzz"; seeds="$build/fuzz_seeds/placement"; extra=() ;;
    *) echo "fuzz.sh: unknown target $target" >&2; exit 2 ;;
  esac
  corpus="$build/fuzz_corpus/$target"
  artifacts="$build/fuzz_artifacts/$target"
  log="$build/fuzz_logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "== $target ($limitOption), log in $log"
  status=0
  "$binary" "$corpus" "$limitOption" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${extra[@]}" >"$log" 2>&1 || status=$?
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
  seconds="$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || echo '?')"
  findings="$(find "$artifacts" -type f | wc -l)"
  summary+=("$target: $runs executions in ${seconds}s, exit $status, $findings input(s) in $artifacts")
done
printf '%s\n' "${summary[@]}"
