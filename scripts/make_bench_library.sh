#!/usr/bin/env bash
# Makes a music library for the large-collection benchmarks: N small tagged
# files (1 or 2 s each), MP3, FLAC and Ogg Vorbis in turn, three folders deep
# (artist/album/disc), each with its own title, and artist, album and track
# number as a real collection has them (10 tracks an album, 5 albums an artist).
#
#   scripts/make_bench_library.sh DIR [N]     N defaults to 10000
#
# A handful of base files are encoded once (sox, lame); each track is a copy
# tagged by our TagLib tool (tests/tools/tag_writer.cpp) in one batch, so
# 10,000 files take a minute or two. The tool is TESSRA_TAG_WRITER, else
# build/sound/tag_writer (built when missing). Not part of the test suite.
# DIR must not exist yet, or be empty.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:?usage: make_bench_library.sh DIR [N]}"
count="${2:-10000}"
case "$count" in ''|*[!0-9]*) echo "make_bench_library: N must be a number, not '$count'" >&2; exit 2 ;; esac

writer="${TESSRA_TAG_WRITER:-$top/build/sound/tag_writer}"
if [ ! -x "$writer" ]; then
  cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$top/build" --target tag_writer -j2 >/dev/null
  writer="$top/build/sound/tag_writer"
fi
if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
  echo "make_bench_library: $dir is not empty" >&2
  exit 2
fi
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
base="$(mktemp -d)"
trap 'rm -rf "$base"' EXIT

# ---- Base files: two lengths, two pitches, three formats ----
synth() { sox -R -D -r 44100 -c 2 -n "$@"; }
for seconds in 1 2; do
  for pitch in 330 550; do
    name="${seconds}s_${pitch}"
    synth -b 16 "$base/$name.wav" synth "$seconds" sine "$pitch" vol 0.4 fade 0.02 "$seconds" 0.05
    lame --quiet --noreplaygain -b 96 "$base/$name.wav" "$base/$name.mp3"
    sox -R -D "$base/$name.wav" "$base/$name.flac"
    sox -R -D "$base/$name.wav" -C 2 "$base/$name.ogg"
  done
done

# ---- The tracks: copies, tagged in one batch ----
words=(Amber Birch Cobalt Dune Ember Fjord Glass Harbor Indigo Juniper Kestrel Lantern Meadow Nocturne
       Opal Prairie Quartz River Saffron Tundra Umber Velvet Willow Xenon Yarrow Zephyr)
formats=(mp3 flac ogg)
batch="$base/batch.tsv"
: > "$batch"
# Names are made with printf -v and folders once an album: a fork an iteration
# (the copy) keeps 10,000 files to a minute or two.
for ((i = 0; i < count; i++)); do
  artist=$((i / 50))
  album=$(((i / 10) % 5))
  track=$((i % 10 + 1))
  ext="${formats[$((i % 3))]}"
  form=xiph
  [ "$ext" = mp3 ] && form=id3v2-utf16
  seconds=$((i % 2 + 1))
  pitch=$(((i / 2) % 2 == 0 ? 330 : 550))
  printf -v artistName 'Artist %03d %s' "$artist" "${words[$((artist % 26))]}"
  printf -v albumName 'Album %03d-%d %s' "$artist" "$album" "${words[$(((artist + album * 7) % 26))]}"
  printf -v title '%s %s %05d' "${words[$((i % 26))]}" "${words[$(((i / 26) % 26))]}" "$i"
  folder="$dir/$artistName/$albumName/Disc 1"
  printf -v file '%s/%02d %s.%s' "$folder" "$track" "$title" "$ext"
  [ -d "$folder" ] || mkdir -p "$folder"
  cp "$base/${seconds}s_${pitch}.$ext" "$file"
  printf '%s\t%s\t%s\t%s\t%s\t%d\t%d\n' "$file" "$form" "$title" "$artistName" "$albumName" "$track" \
    $((1960 + artist % 60)) >> "$batch"
done
"$writer" --batch < "$batch"
echo "make_bench_library: $count tracks in $dir"
