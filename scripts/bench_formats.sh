#!/usr/bin/env bash
# What playing a track costs by its format: the same 4-minute signal as a
# 192 kbit/s MP3, a 256 kbit/s AAC in .m4a and a FLAC, each played for
# SECONDS after a 5 s settle by Tessra (window shown, with the spectrum; and
# with no frame drawn, which leaves the decoding, mixing and output) and by
# Audacious (../shared/bench/peer_play.sh), all under private Xvfb servers with
# SDL's dummy output, rounds interleaved. Prints % of one core for the player
# and for its X server, per run.
# Audacious is a benchmark peer only: installed here when missing.
# Usage: scripts/bench_formats.sh [build dir] [seconds] [rounds]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$top/build}")"
secs="${2:-30}"
rounds="${3:-3}"
peer="$top/../shared/bench/peer_play.sh"
[ -x "$peer" ] || { echo "bench_formats: needs $peer" >&2; exit 1; }
bash "$top/scripts/install-deps.sh"
sudo=""; [ "$(id -u)" != 0 ] && sudo=sudo
command -v audacious >/dev/null || $sudo apt-get install -y -qq --no-install-recommends audacious audacious-plugins
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target tessra -j2 >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sox -R -D -r 44100 -c 2 -n -b 16 "$work/signal.wav" synth 240 sine 200-4000 sine 4000-200 tremolo 3 40 vol 0.5
lame --quiet --noreplaygain -b 192 "$work/signal.wav" "$work/track.mp3"
ffmpeg -nostdin -loglevel error -y -i "$work/signal.wav" -c:a aac -b:a 256k "$work/track.m4a"
sox -R -D "$work/signal.wav" "$work/track.flac"
rm -f "$work/signal.wav"

hz=$(getconf CLK_TCK)

# tessra FILE draw|nodraw: one run's line of figures.
tessra() {
  local file=$1 mode=$2 run="$work/run"
  rm -rf "$run"; mkdir -p "$run/config" "$run/runtime"; chmod 700 "$run/runtime"
  local extra=()
  [ "$mode" = nodraw ] && extra=(TESSRA_TEST_NO_DRAW=1)
  (
    cd "$run"
    env XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" XDG_DATA_HOME="$run/data" \
      XDG_CACHE_HOME="$run/cache" SDL_AUDIODRIVER=dummy NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "${extra[@]}" \
      xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        "$1" "$2" >/dev/null 2>&1 &
        pid=$!
        sleep 5
        xpid=$(pgrep -P "$PPID" -x Xvfb)
        t() { awk "{print \$14+\$15}" "/proc/$1/stat"; }
        c0=$(t $pid); x0=$(t $xpid)
        sleep "$3"
        c1=$(t $pid); x1=$(t $xpid)
        hwm=$(awk "/VmHWM/{print \$2}" /proc/$pid/status)
        kill -TERM $pid; wait $pid || true
        echo "$c0 $c1 $x0 $x1 $hwm"' _ "$build/tessra" "$file" "$secs"
  ) | {
    read -r c0 c1 x0 x1 hwm
    echo "tessra $mode cpu_pct=$(echo "scale=2; 100*($c1-$c0)/$hz/$secs" | bc) xserver_pct=$(echo "scale=2; 100*($x1-$x0)/$hz/$secs" | bc) peak_rss_kB=$hwm"
  }
}

for round in $(seq "$rounds"); do
  for format in mp3 m4a flac; do
    file="$work/track.$format"
    echo "round $round $format: $(tessra "$file" draw)"
    echo "round $round $format: $(tessra "$file" nodraw)"
    echo "round $round $format: $(bash "$peer" play "$file" "$secs" | tail -1)"
  done
done
