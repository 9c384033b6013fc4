#!/usr/bin/env bash
# Adding a folder of small audio files (not a test):
#  1. in-process (build/bench/folder_add_bench): the time until every row is
#     listed and until every length is measured, and the longest
#     playerUpdate();
#  2. the real program under a private Xvfb, playing: a second copy hands
#     the folder over (the same intent as a drop or `tessra DIR`), and the
#     program thread's longest stall from then on is read from its stats.
# The folder is scripts/make_bench_library.sh's: nested three deep
# (artist/album/disc), tagged MP3, FLAC and Ogg Vorbis of 1 or 2 s, with a
# text file and an image added beside the tracks that the walk must leave out.
# Usage: scripts/bench_add_folder.sh [build dir] [files] [runs]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$top/build}")"
files="${2:-1000}"
runs="${3:-3}"
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tessra folder_add_bench test_fixtures -j2 >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/tessra-folder-bench-XXXXXX")"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The benchmark library (tagged MP3, FLAC and Ogg, artist/album/disc), with a
# text file and an image beside every album's tracks for the walk to leave out.
music="$work/music"
bash "$top/scripts/make_bench_library.sh" "$music" "$files" >/dev/null
find "$music" -mindepth 2 -type d | while read -r folder; do
  echo "liner notes" >"$folder/notes.txt"
  printf '\x89PNG\r\n\x1a\n' >"$folder/cover.png"
done
sync

echo "in-process, $files files:"
"$build/bench/folder_add_bench" "$music" "$runs"

display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

echo "the real program, playing, $files files handed over by a second copy:"
run_once() {
  local run="$work/run$1"
  mkdir -p "$run/runtime" && chmod 700 "$run/runtime"
  cp -r "$top/shaders" "$run/"
  (
    cd "$run"
    export XDG_RUNTIME_DIR="$run/runtime" XDG_CONFIG_HOME="$run/config" SDL_AUDIODRIVER=dummy \
           TESSRA_TEST_STATS="$run/stats" TESSRA_TEST_DUMP="$run/dump"
    unset DBUS_SESSION_BUS_ADDRESS
    "$build/tessra" "$build/fixtures/sine1k_44100_stereo.wav" &
    local first=$!
    for _ in $(seq 200); do xdotool search --name '^Tessra$' >/dev/null 2>&1 && break; sleep 0.05; done
    sleep 1
    local started; started=$(date +%s.%N)
    "$build/tessra" "$music"
    sleep "${SETTLE_SECONDS:-10}"
    local window; window=$(xdotool search --name '^Tessra$' | head -1)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + 475)) $((Y + 13)) click 1
    wait "$first"
    local rows; rows=$(sed -n 's/^rows=//p' "$run/stats")
    local after; after=$(sed -n 's/^stalls=//p' "$run/stats" | tr ',' '\n' |
      awk -F: -v s="$started" '$1 / 1e9 >= s { n++; if ($2 > m) m = $2; if ($2 > 16000) o++ }
                               END { printf "%d us (%d iterations over 8 ms, %d over 16 ms)", m, n, o }')
    printf 'run %d: after the hand-over: longest stall %s; whole run: longest %s us; rows %s (of %s)\n' \
      "$1" "$after" "$(sed -n 's/^longestBusyUs=//p' "$run/stats")" "$rows" "$((files + 4))"
  )
}
for r in $(seq 1 "$runs"); do run_once "$r"; done
