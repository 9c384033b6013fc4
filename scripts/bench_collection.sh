#!/usr/bin/env bash
# A large collection, Tessra beside Audacious in one run (not a test).
#
# Both players start empty under their own private Xvfb and are handed the
# same folder (scripts/make_bench_library.sh's: tagged MP3, FLAC and Ogg,
# three folders deep): Audacious through `audtool playlist-addurl`, Tessra
# through a second copy (`tessra DIR`, the same intent as a drop). Reported:
#   - the time until every row is listed (Audacious: playlist-length reaches
#     N; Tessra: the add finishes, from its stats);
#   - Tessra: the time until every length and tag is read, and the program
#     thread's longest stall from the hand-over on (it plays a track meanwhile);
#   - RSS growth: resident memory 5 s after the rows are listed, less what
#     it was before the add;
#   - Tessra's start-up to the first frame with the N remembered rows and
#     with none (medians of 5).
# Usage: scripts/bench_collection.sh [build dir] [N] [library dir]
# The library is made (a few minutes) when its folder does not exist yet.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$top/build-release}")"
count="${2:-10000}"
work="$(mktemp -d "${TMPDIR:-/tmp}/tessra-collection-bench-XXXXXX")"
library="$(realpath -m "${3:-$work/library}")"

if [ "${BENCH_INNER:-}" = audacious ]; then
  # Inside xvfb-run and dbus-run-session: Audacious, empty, then the folder.
  rss() { awk '/VmRSS/{print $2}' "/proc/$1/status"; }
  audacious >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name 'Audacious$' >/dev/null 2>&1; do sleep 0.01; done
  sleep 2
  audtool playback-stop
  audtool playlist-clear
  sleep 1
  before=$(rss "$pid")
  t0=$(date +%s%N)
  audtool playlist-addurl "$library"
  while :; do
    n=$(audtool playlist-length 2>/dev/null || echo 0)
    [ "$n" -ge "$count" ] && break
    sleep 0.01
  done
  t1=$(date +%s%N)
  sleep 5
  after=$(rss "$pid")
  audtool shutdown
  wait "$pid" || true
  echo "audacious: listed $n rows in $(((t1 - t0) / 1000000)) ms; RSS growth $(((after - before) / 1024)) MB"
  exit 0
fi

xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

bash "$top/scripts/install-deps.sh"
command -v audacious >/dev/null || { echo "bench_collection: needs audacious (apt-get install audacious)" >&2; exit 1; }
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tessra test_fixtures tag_writer -j2 >/dev/null
if [ ! -d "$library" ]; then
  echo "making a library of $count files in $library ..."
  TESSRA_TAG_WRITER="$build/sound/tag_writer" bash "$top/scripts/make_bench_library.sh" "$library" "$count" >/dev/null
fi
files=$(find "$library" -type f | wc -l)
echo "library: $files files in $library"
cat "$library"/*/*/*/* >/dev/null 2>&1 || true  # both players read it from the page cache

# ---- Audacious ---------------------------------------------------------------------------
peer_home="$work/audacious"
mkdir -p "$peer_home/.config/audacious" "$peer_home/run"
chmod 700 "$peer_home/run"
HOME="$peer_home" XDG_RUNTIME_DIR="$peer_home/run" SDL_AUDIODRIVER=dummy BENCH_INNER=audacious \
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$build" "$files" "$library" 2>&1 |
  grep -v dbus-daemon

# ---- Tessra ------------------------------------------------------------------------------------
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

run="$work/tessra"
mkdir -p "$run/runtime" && chmod 700 "$run/runtime"
cp -r "$top/shaders" "$run/"
cd "$run"
export XDG_RUNTIME_DIR="$run/runtime" XDG_CONFIG_HOME="$run/config" XDG_CACHE_HOME="$run/cache" \
       SDL_AUDIODRIVER=dummy
unset DBUS_SESSION_BUS_ADDRESS
rss() { awk '/VmRSS/{print $2}' "/proc/$1/status"; }
wait_for_window() { for _ in $(seq 400); do xdotool search --name '^Tessra$' >/dev/null 2>&1 && return; sleep 0.025; done; }

TESSRA_TEST_STATS="$run/stats" "$build/tessra" "$build/fixtures/sine1k_44100_stereo.wav" &
pid=$!
wait_for_window
sleep 3
before=$(rss "$pid")
# Its stats come at exit, so resident memory is sampled all along and read
# afterwards at the moment Audacious's is: 5 s after the rows were listed.
( while kill -0 "$pid" 2>/dev/null; do
    echo "$(date +%s%N) $(rss "$pid" 2>/dev/null || echo 0)"
    sleep 0.25
  done ) >"$run/rss" &
sampler=$!
started=$(date +%s%N)
"$build/tessra" "$library"
# Listed when the add's stats say so; wait for the reading to finish too.
settle="${SETTLE_SECONDS:-20}"
sleep "$settle"
after=$(rss "$pid")
kill -TERM "$pid"
wait "$pid" || true
wait "$sampler" || true
stat() { sed -n "s/^$1=//p" "$run/stats"; }
listed=$(stat addsDoneRealtimeNs)
filled=$(stat measuringDoneRealtimeNs)
stall=$(stat stalls | tr ',' '\n' |
  awk -F: -v s="$started" '$1 >= s { n++; if ($2 > m) m = $2; if ($2 > 16000) o++ }
                           END { printf "%.1f ms (%d iterations over 8 ms, %d over 16 ms)", m / 1000, n, o }')
if [ -z "$listed" ] || [ "$listed" = 0 ] || [ -z "$filled" ] || [ "$filled" = 0 ]; then
  echo "tessra: the add or the reading did not finish within $settle s (listed=$listed filled=$filled)"
else
  at_five=$(awk -v t=$((listed + 5000000000)) '$1 <= t && $2 > 0 { r = $2 } END { print r + 0 }' "$run/rss")
  echo "tessra: listed $(($(stat rows) - 4)) rows in $(((listed - started) / 1000000)) ms;" \
       "every length and tag in $(((filled - started) / 1000000)) ms; longest stall $stall;" \
       "RSS growth $(((at_five - before) / 1024)) MB 5 s after listing," \
       "$(((after - before) / 1024)) MB $settle s after the hand-over"
fi

# Start-up to the first frame with the remembered rows, and with none.
startup_ms() {
  local config=$1 out=()
  for _ in 1 2 3 4 5; do
    local t0; t0=$(date +%s%N)
    XDG_CONFIG_HOME="$config" TESSRA_TEST_STATS="$run/startup" "$build/tessra" &
    local p=$!
    for _ in $(seq 400); do xdotool search --name '^Tessra$' >/dev/null 2>&1 && break; sleep 0.025; done
    sleep 1
    kill -TERM "$p"; wait "$p" || true
    out+=($((($(sed -n 's/^firstSwapRealtimeNs=//p' "$run/startup") - t0) / 1000000)))
  done
  printf '%s\n' "${out[@]}" | sort -n | sed -n 3p
}
with=$(startup_ms "$run/config")
none=$(startup_ms "$run/empty-config")
echo "tessra start-up to the first frame: $with ms with $files remembered rows, $none ms with none"
