#!/usr/bin/env bash
# Composes the three built-in tracks with scripts/compose_tracks.cpp and
# encodes them with lame as ordinary 128 kbit/s joint-stereo MP3s (LAME/Info
# tag kept, so decoders trim the encoder's delay and padding):
#   assets/opening_theme.mp3  assets/second_light.mp3  assets/tidal_glass.mp3
# Then decodes each one and checks that its length shows as the built-in
# table's text (m:ss, seconds truncated).
# Run it only when the music changes; the MP3s are committed.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

command -v lame >/dev/null && command -v sox >/dev/null || bash "$top/scripts/install-deps.sh"

g++ -std=c++17 -O2 -Wall -Wextra -o "$work/compose_tracks" "$top/scripts/compose_tracks.cpp"
"$work/compose_tracks" "$work"

# name | title | artist | expected text
tracks=(
  "opening_theme|Opening Theme|Velmora Ensemble|2:29"
  "second_light|Second Light|The Quiet Engines|3:43"
  "tidal_glass|Tidal Glass|Tidal Glass|3:29"
)
status=0
for entry in "${tracks[@]}"; do
  IFS='|' read -r name title artist expected <<<"$entry"
  mp3="$top/assets/$name.mp3"
  lame --quiet -b 128 -m j -q 2 --id3v2-only --tt "$title" --ta "$artist" --tl "Tessra" \
    "$work/$name.wav" "$mp3"

  # lame's decoder honours the LAME tag's delay and padding, as the player's does.
  lame --quiet --decode "$mp3" "$work/$name.decoded.wav"
  frames=$(( $(soxi -s "$work/$name.decoded.wav") ))
  source_frames=$(( $(soxi -s "$work/$name.wav") ))
  ms=$(( frames * 1000 / 44100 ))
  text="$(( ms / 60000 )):$(printf '%02d' $(( ms / 1000 % 60 )))"
  echo "$name.mp3: $(stat -c %s "$mp3") bytes, $frames frames decoded ($source_frames encoded), ${ms} ms, shows $text"
  if [ "$text" != "$expected" ]; then
    echo "make_tracks: $name.mp3 shows $text, expected $expected" >&2
    status=1
  fi
done
exit $status
