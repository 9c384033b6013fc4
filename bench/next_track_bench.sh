#!/usr/bin/env bash
# The cost of the next track opened ahead at the end of a long FLAC: two
# 30-minute FLACs (made here, about 500 MB in a temporary folder), the second
# opened behind the first fifteen seconds before its end, at the output rate
# of the file (44.1 kHz) and at 48 kHz, where it is resampled.
#   bench/next_track_bench.sh [build dir]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
cmake --build "$build" --target next_track_bench -j2 >/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/tessra-next-track-XXXXXX")"
trap 'rm -rf "$work"' EXIT
sox -R -D -r 44100 -c 2 -n -b 16 "$work/a.flac" synth 1800 sine 200-4000 sine 4000-200 vol 0.5
sox -R -D -r 44100 -c 2 -n -b 16 "$work/b.flac" synth 1800 sine 300-3000 sine 3000-300 vol 0.5
for rate in 44100 48000; do
  echo "output at $rate Hz:"
  "$build/bench/next_track_bench" "$work/a.flac" "$work/b.flac" "$rate"
done
