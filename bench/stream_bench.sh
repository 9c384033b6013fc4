#!/usr/bin/env bash
# Streams a 1 GB WAV, a 300 MB MP3 and a 30-minute FLAC from disk through
# bench/stream_bench.cpp: the first and second sound made from each file,
# create to the first sample, seek times, peak RSS and CPU; once with the page
# cache warm (the files were just written) and once dropping the file from it
# before each step. The files are made in a temporary folder (about 1.4 GB;
# checked first) and deleted afterwards.
#   bench/stream_bench.sh [build dir]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
cmake --build "$build" --target stream_bench -j2 >/dev/null
tmp="${TMPDIR:-/tmp}"
free_kb=$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt $((2 * 1024 * 1024)) ]; then
  echo "stream_bench: needs 2 GB free in $tmp" >&2
  exit 1
fi
work="$(mktemp -d "$tmp/tessra-stream-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# 1 GB of 16-bit stereo at 44.1 kHz: 5670 s (1 h 34 min) of two sweeps.
sox -R -D -r 44100 -c 2 -n -b 16 long.wav synth 5670 sine 200-4000 sine 4000-200 vol 0.5
# 300 MB of MP3: one minute at 320 kbit/s, without an encoder tag, joined 125
# times into one 2 h 5 min stream (its frames are scanned when it is loaded).
sox -R -D -r 44100 -c 2 -n -b 16 minute.wav synth 60 sine 200-4000 sine 4000-200 vol 0.5
lame --quiet --noreplaygain -b 320 -t minute.wav minute.mp3
for _ in $(seq 125); do cat minute.mp3; done > long.mp3
rm -f minute.wav minute.mp3
# 64 MB of FLAC, 30 min: its length is in the header, its seeks are found by
# searching the frames.
sox -R -D -r 44100 -c 2 -n -b 16 long.flac synth 1800 sine 200-4000 sine 4000-200 vol 0.5
# The library does not remember the scan of a file modified in the last few
# seconds; these stand for files that have been on the disk for a while.
touch -d '-1 minute' long.wav long.mp3 long.flac
ls -l long.wav long.mp3 long.flac

for file in long.wav long.mp3 long.flac; do
  "$build/bench/stream_bench" "$work/$file" 20
  echo
  "$build/bench/stream_bench" --cold "$work/$file" 20
  echo
done
