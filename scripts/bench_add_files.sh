#!/usr/bin/env bash
# The program thread's longest stall while a second copy hands 1,000 files to
# a playing Tessra at once and their lengths are measured (not a test).
# Under a private Xvfb, with SDL's dummy audio driver; each file is a copy of
# a 4-second MP3 without a length tag, so measuring it reads all of it.
# Usage: scripts/bench_add_files.sh [build dir] [files] [runs]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$top/build}")"
files="${2:-1000}"
runs="${3:-3}"
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tessra test_fixtures -j2 >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/tessra-add-bench-XXXXXX")"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/music"
for i in $(seq 1 "$files"); do cp "$build/fixtures/tones_44100_notag.mp3" "$work/music/track $i.mp3"; done

display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

run_once() {
  local run="$work/run$1"
  mkdir -p "$run/runtime" && chmod 700 "$run/runtime"
  cp -r "$top/shaders" "$run/"
  (
    cd "$run"
    export XDG_RUNTIME_DIR="$run/runtime" XDG_CONFIG_HOME="$run/config" SDL_AUDIODRIVER=dummy \
           TESSRA_TEST_STATS="$run/stats"
    unset DBUS_SESSION_BUS_ADDRESS
    "$build/tessra" "$build/fixtures/sine1k_44100_stereo.wav" &
    local first=$!
    for _ in $(seq 200); do xdotool search --name '^Tessra$' >/dev/null 2>&1 && break; sleep 0.05; done
    sleep 1
    local started; started=$(date +%s.%N)
    # The second copy hands over every file at once and exits.
    "$build/tessra" "$work"/music/*.mp3
    sleep "${SETTLE_SECONDS:-8}"
    local window; window=$(xdotool search --name '^Tessra$' | head -1)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + 475)) $((Y + 13)) click 1
    wait "$first"
    local measured; measured=$(grep -c $'^row[0-9]*=.*\t[0-9]' "$run/stats" || true)
    # The longest stall from the hand-over on, and how many went over 16 ms.
    local after; after=$(sed -n 's/^stalls=//p' "$run/stats" | tr ',' '\n' |
      awk -F: -v s="$started" '$1 / 1e9 >= s { n++; if ($2 > m) m = $2; if ($2 > 16000) o++ }
                               END { printf "%d us (%d iterations over 8 ms, %d over 16 ms)", m, n, o }')
    printf 'run %d: after the hand-over: longest stall %s; whole run: longest %s us, most CPU in one iteration %s us; rows measured %s of %s\n' \
      "$1" "$after" "$(sed -n 's/^longestBusyUs=//p' "$run/stats")" \
      "$(sed -n 's/^mostIterationCpuUs=//p' "$run/stats")" "$measured" "$((files + 4))"
  )
}

for r in $(seq 1 "$runs"); do run_once "$r"; done
