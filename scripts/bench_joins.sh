#!/usr/bin/env bash
# Joins between tracks, heard: for each format the generator's three pieces
# of one 440 Hz sine (and a 44.1 -> 48 kHz pair) are played in a row by
# Tessra and by Audacious, each writing its sound through SDL's disk driver,
# and join_probe measures what came out: the longest quiet stretch near a
# join, the largest difference from the uncut sine near the joins and
# anywhere, and how many frames each piece stands off where the uncut sine
# has it. For Tessra also the program thread's stalls over 8 ms (the test
# stats list every one) from half a second after the first frame on, which
# takes in both joins and leaves out the start itself.
# Audacious is a benchmark peer only: installed here when missing.
# Usage: scripts/bench_joins.sh [build dir]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$top/build}")"
bash "$top/scripts/install-deps.sh"
sudo=""; [ "$(id -u)" != 0 ] && sudo=sudo
command -v audacious >/dev/null || $sudo apt-get install -y -qq --no-install-recommends audacious audacious-plugins
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target tessra join_probe test_fixtures -j2 >/dev/null
fixtures="$build/fixtures"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Each case: name, seconds of sine, the joins (seconds into it), the files,
# and the rate Audacious opens its output at when not 44.1 kHz (it follows
# the file's rate; Tessra's output stays at the device's).
cuts="$(python3 -c 'print(40000/44100, 91234/44100)')"
cases=(
  "wav|3|$cuts|gapless_wav_1.wav gapless_wav_2.wav gapless_wav_3.wav"
  "flac|3|$cuts|gapless_flac_1.flac gapless_flac_2.flac gapless_flac_3.flac"
  "mp3|3|$cuts|gapless_mp3_1.mp3 gapless_mp3_2.mp3 gapless_mp3_3.mp3"
  "ogg|3|$cuts|gapless_ogg_1.ogg gapless_ogg_2.ogg gapless_ogg_3.ogg"
  "opus|3|$cuts|gapless_opus_1.opus gapless_opus_2.opus gapless_opus_3.opus|48000"
  "m4a|3|$cuts|gapless_m4a_1.m4a gapless_m4a_2.m4a gapless_m4a_3.m4a"
  "44.1->48kHz|3|1.5|gapless_rate_1.wav gapless_rate_2.wav"
)

# tessra OUT FILE...: plays them in a row (Play On), writes the sound to OUT
# and the stats beside it.
tessra() {
  local out=$1; shift
  local run="$work/tessra"
  rm -rf "$run"; mkdir -p "$run/config/tessra" "$run/runtime"; chmod 700 "$run/runtime"
  printf 'tessra-settings 2\nplayOn=1\n' >"$run/config/tessra/settings"
  (cd "$run" && XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" XDG_DATA_HOME="$run/data" \
     XDG_CACHE_HOME="$run/cache" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out" TESSRA_TEST_STATS="$out.stats" \
     NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory xvfb-run -a -s "-screen 0 1280x1024x24" \
     bash -c '"$0" "$@" >/dev/null 2>&1 & pid=$!; sleep 6; kill -TERM $pid; wait $pid' "$build/tessra" "$@" || true)
}

# audacious OUT FILE...: the same, through Audacious's SDL output.
audacious_run() {
  local out=$1; shift
  local home="$work/audacious"
  rm -rf "$home"; mkdir -p "$home/.config/audacious" "$home/run"; chmod 700 "$home/run"
  cp "$top/../shared/bench/audacious-plugin-registry" "$home/.config/audacious/plugin-registry" 2>/dev/null ||
    { echo "bench_joins: needs shared/bench/audacious-plugin-registry beside the project" >&2; exit 1; }
  HOME="$home" XDG_RUNTIME_DIR="$home/run" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out" \
    timeout 30 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
    bash -c 'audacious --headless "$@" >/dev/null 2>&1 & sleep 6; audtool shutdown; wait' _ "$@" 2>/dev/null || true
}

printf '%-12s %-9s %s\n' format player "quiet near a join, worst difference (near joins / anywhere), pieces off by (frames)"
for entry in "${cases[@]}"; do
  IFS='|' read -r name seconds joins files peerRate <<<"$entry"
  paths=()
  for f in $files; do paths+=("$fixtures/$f"); done
  tessra "$work/t.raw" "${paths[@]}"
  # shellcheck disable=SC2086
  t=$("$build/tests/join_probe" "$work/t.raw" f32 44100 2 "$seconds" $joins || true)
  stalls=$(python3 - "$work/t.raw.stats" <<'PY' 2>/dev/null || echo "?"
import re, sys
text = open(sys.argv[1]).read()
first = int(re.search(r"firstSwapRealtimeNs=(\d+)", text).group(1))
listed = re.search(r"stalls=(.*)", text).group(1)
late = [int(us) for at, us in (item.split(":") for item in listed.split(",") if item)
        if int(at) - first > 500_000_000]
print(max(late) if late else "none")
PY
)
  printf '%-12s %-9s %s stalls_over_8ms_after_start_us=%s\n' "$name" tessra "$t" "$stalls"
  audacious_run "$work/a.raw" "${paths[@]}"
  # shellcheck disable=SC2086
  a=$("$build/tests/join_probe" "$work/a.raw" s16 "${peerRate:-44100}" 2 "$seconds" $joins || true)
  printf '%-12s %-9s %s\n' "$name" audacious "$a"
done
