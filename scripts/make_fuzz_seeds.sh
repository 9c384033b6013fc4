#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora: small, valid examples of every input
# kind each target reads, so a campaign starts from deep inside the parsers.
#
#   scripts/make_fuzz_seeds.sh OUTDIR    -> OUTDIR/sound/*, OUTDIR/placement/*, OUTDIR/tags/*
#
# Sound seeds are a few tens of milliseconds long (sox, lame, ffmpeg and
# mpcenc, as in make_test_fixtures.sh): big enough to hold real headers, frames and tags,
# small enough that each run stays fast and mutations land in the headers.
set -euo pipefail
out="${1:?usage: make_fuzz_seeds.sh OUTDIR}"
rm -rf "$out/sound" "$out/placement" "$out/tags"
mkdir -p "$out/sound" "$out/placement" "$out/tags"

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

# The formats FFmpeg reads: AAC and ALAC in MP4 (index first, as shops make
# them, so a cut input still holds it), WavPack, WMA, TTA and Musepack.
synth 44100 2 -b 16 ff_in.wav synth 0.05 sine 300-4000 sine 4000-300 vol 0.6
ffenc() { ffmpeg -nostdin -loglevel error -y -i ff_in.wav -map_metadata -1 -bitexact -fflags +bitexact -flags +bitexact "$@"; }
ffenc -c:a aac -b:a 64k -movflags +faststart aac.m4a
ffenc -c:a alac -movflags +faststart alac.m4a
ffenc -c:a wavpack wavpack.wv
ffenc -c:a wmav2 -b:a 64k wmav2.wma
ffenc -c:a tta tta.tta
mpcenc --silent --overwrite --thumb ff_in.wav musepack.mpc
rm -f ff_in.wav

# ---- tags: each way a file holds its tags, with a tiny picture in some ----
cd "$out/tags"
python3 - cover.png <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) \
      + chunk(b"IDAT", zlib.compress(b"\x00\x10\x20\x30")) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
synth 44100 1 -b 16 in.wav synth 0.03 sine 1000 vol 0.5
mp3 -b 32 --id3v2-only --tt "Seed Title" --ta "Seed Artist" --tl "Seed Album" --tn 3 --ty 2001 --ti cover.png in.wav id3v2_cover.mp3
mp3 -b 32 --id3v2-only --id3v2-utf16 --tt "Seed Title" --ta "Seed Artist" in.wav id3v2_utf16.mp3
mp3 -b 32 --id3v1-only --tt "Seed Title" --ta "Seed Artist" --tl "Seed Album" --tn 3 --ty 2001 in.wav id3v1.mp3
opusenc --quiet --serial 3 --bitrate 16 --title "Seed Title" --artist "Seed Artist" --album "Seed Album" \
  --tracknumber 3 --date 2001 --picture cover.png in.wav picture.opus
sox -R -D in.wav --comment "TITLE=Seed Title" --add-comment "ARTIST=Seed Artist" comments.flac
sox -R -D in.wav --comment "TITLE=Seed Title" --add-comment "TRACKNUMBER=3/9" vorbis.ogg
# A WAV with a RIFF INFO list after its samples (the RIFF size grown to match).
python3 - in.wav info.wav <<'PY'
import struct, sys
wav = bytearray(open(sys.argv[1], "rb").read())
def sub(fid, text):
    body = text + b"\0"
    return fid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
info = b"INFO" + sub(b"INAM", b"Seed Title") + sub(b"IART", b"Seed Artist") + sub(b"IPRD", b"Seed Album")
wav += b"LIST" + struct.pack("<I", len(info)) + info
wav[4:8] = struct.pack("<I", len(wav) - 8)
open(sys.argv[2], "wb").write(bytes(wav))
PY
rm -f in.wav cover.png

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
