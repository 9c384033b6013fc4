#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora: small, valid examples of every input
# kind each target reads, so a campaign starts from deep inside the parsers.
#
#   scripts/make_fuzz_seeds.sh OUTDIR    -> OUTDIR/sound/*, OUTDIR/placement/*
#
# Sound seeds are a few tens of milliseconds long (sox and lame, as in
# make_test_fixtures.sh): big enough to hold real headers, frames and tags,
# small enough that each run stays fast and mutations land in the headers.
set -euo pipefail
out="${1:?usage: make_fuzz_seeds.sh OUTDIR}"
rm -rf "$out/sound" "$out/placement"
mkdir -p "$out/sound" "$out/placement"

# ---- sound ----
cd "$out/sound"
synth() { local rate=$1 channels=$2; shift 2; sox -R -D -r "$rate" -c "$channels" -n -r "$rate" -c "$channels" "$@"; }
mp3() { lame --quiet --noreplaygain "$@"; }

synth 44100 2 -b 16 pcm16_44100_stereo.wav synth 0.02 sine 1000 vol 0.5
synth 11025 1 -b 8 pcm8_11025_mono.wav synth 0.03 sine 440 vol 0.5
synth 48000 2 -b 24 pcm24_48000_stereo.wav synth 0.01 sine 300-3000 vol 0.5
synth 22050 1 -e floating-point -b 32 float32_22050_mono.wav synth 0.02 sawtooth 100
synth 8000 6 -b 16 pcm16_8000_6ch.wav synth 0.02 sine 500 vol 0.5
head -c 44 pcm16_44100_stereo.wav > header_only.wav
synth 44100 2 -b 16 pcm16_44100_stereo.aiff synth 0.02 sine 1000 vol 0.5
synth 22050 1 -b 16 pcm16_22050_mono.au synth 0.02 sine 1000 vol 0.5
synth 44100 2 -b 16 stereo.flac synth 0.02 sine 1000 vol 0.5
synth 44100 1 mono.ogg synth 0.05 sine 1000 vol 0.5
synth 44100 2 -b 16 pcm16_44100_stereo.w64 synth 0.01 sine 1000 vol 0.5

# MP3: CBR with an Info frame, without one, VBR (Xing), MPEG-2 mono, and an ID3v2 tag.
synth 44100 2 -b 16 mp3_in.wav synth 0.08 sine 300-4000 sine 4000-300 vol 0.6
mp3 -b 128 mp3_in.wav cbr128_info.mp3
mp3 -b 128 -t mp3_in.wav cbr128_notag.mp3
mp3 -V 2 mp3_in.wav vbr_xing.mp3
mp3 -b 32 --add-id3v2 --tt "Seed" --ta "Fuzz" mp3_in.wav id3v2.mp3
rm -f mp3_in.wav
synth 22050 1 -b 16 mp3_mono.wav synth 0.1 sine 1000 vol 0.5
mp3 -b 32 mp3_mono.wav mpeg2_mono.mp3
rm -f mp3_mono.wav
synth 16000 1 -b 16 mp3_low.wav synth 0.1 sine 1000 vol 0.5
mp3 -b 8 --resample 8 mp3_low.wav mpeg25_8000.mp3
rm -f mp3_low.wav

# ---- placement (config.ini) ----
cd "$out/placement"
printf '[Window]\nPosX=710\nPosY=240\n' > one_record.ini
printf '[Window]\r\nPosX=-120\r\nPosY=35\r\n' > crlf.ini
printf '[Window]\nPosX=1\nPosY=2\n[Window]\nPosX=3\nPosY=4\n' > two_records.ini
printf '[Window]\nPosX=-2147483648\nPosY=2147483647\n' > limits.ini
printf 'PosX=  42abc\nPosY=\t+7 px\n' > blanks_and_junk.ini
printf '[Window]\nPosX=100\nPosY=200\n[Window]\nPosX=3' > truncated.ini
printf 'PosX=99999999999999999999\nPosY=-\n' > not_numbers.ini
printf '; saved\n[Window]\nPosX=9\n[Other]\nPosY=8\n' > sections.ini
