#!/usr/bin/env bash
# Makes the audio files the sound library's tests play, with sox, lame,
# opusenc, ffmpeg and mpcenc.
#
#   scripts/make_test_fixtures.sh OUTDIR           the test fixtures
#   scripts/make_test_fixtures.sh --bench OUTDIR   the 4- and 10-minute benchmark MP3s
#
# Deterministic: sox runs in repeatable mode (-R) without dither (-D), lame
# and opusenc encode the same input to the same bytes (opusenc given a fixed
# stream serial), ffmpeg runs bit-exact (no encoder version or date in the
# files), mpcenc writes the same bytes for the same input, and the "random"
# bytes come from sox's seeded noise generator.
set -euo pipefail

bench=0
if [ "${1:-}" = "--bench" ]; then bench=1; shift; fi
out="${1:?usage: make_test_fixtures.sh [--bench] OUTDIR}"
mkdir -p "$out"
cd "$out"

# synth RATE CHANNELS OUTPUT-OPTIONS... FILE synth ...: generated at the file's own rate.
synth() { local rate=$1 channels=$2; shift 2; sox -R -D -r "$rate" -c "$channels" -n -r "$rate" -c "$channels" "$@"; }
mp3() { lame --quiet --noreplaygain "$@"; }
# patch FILE OFFSET HEX: overwrites bytes in place ("ffffff7f" writes four bytes).
patch() { printf "$(printf '%s' "$3" | sed 's/../\\x&/g')" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

if [ "$bench" = 1 ]; then
  # A 4-minute programme-like signal: two sweeps against each other.
  synth 44100 2 -b 16 bench_4min.wav synth 240 sine 200-4000 sine 4000-200 tremolo 3 40 vol 0.5
  mp3 -b 192 bench_4min.wav bench_4min_192k.mp3
  # The same without the Xing/Info frame: its length must be found by scanning.
  mp3 -b 192 -t bench_4min.wav bench_4min_192k_notag.mp3
  rm -f bench_4min.wav
  # A 10-minute file as a user might add, for the click-to-sound benchmark.
  synth 44100 2 -b 16 bench_10min.wav synth 600 sine 200-4000 sine 4000-200 tremolo 3 40 vol 0.5
  mp3 -b 192 bench_10min.wav bench_10min_192k.mp3
  rm -f bench_10min.wav
  exit 0
fi

# ---- 1 kHz sines (pitch, loops, ramps, the SDL path) ----
# 132300 frames at 44.1 kHz are exactly 3000 cycles, so the sine loops without a seam.
synth 44100 2 -b 16 sine1k_44100_stereo.wav synth 3 sine 1000 vol 0.5
mp3 -b 128 sine1k_44100_stereo.wav sine1k_44100_stereo.mp3
synth 96000 2 -b 16 sine1k_96000_stereo.wav synth 2 sine 1000 vol 0.5
synth 22050 1 -b 16 sine1k_22050_mono.wav synth 3.5 sine 1000 vol 0.5
mp3 -b 64 sine1k_22050_mono.wav sine1k_22050_mono.mp3          # MPEG-2, 576 samples a frame
rm -f sine1k_22050_mono.wav

# A full-scale sine in the centre of FFT bin 32 of 1024 at 48 kHz.
synth 48000 2 -e floating-point -b 32 fullscale_1500_48000.wav synth 1 sine 1500

# ---- Tones: sweeps rising left, falling right ----
synth 48000 2 -b 16 tones_48000.wav synth 5 sine 300-4000 sine 4000-300 vol 0.6
mp3 -V 2 tones_48000.wav tones_48000_stereo_vbr.mp3
synth 32000 2 -b 16 tones_32000.wav synth 4.5 sine 300-4000 sine 4000-300 vol 0.6
mp3 -b 192 tones_32000.wav tones_32000_stereo_192k.mp3
synth 22050 1 -b 16 tones_22050.wav synth 3.5 sine 300-4000 vol 0.6
mp3 -b 64 tones_22050.wav tones_22050_mono.mp3
synth 44100 2 -b 16 tones_44100.wav synth 4 sine 300-4000 sine 4000-300 vol 0.6
mp3 -b 128 --add-id3v2 --tt "Tagged Tones" --ta "Fixture Band" tones_44100.wav tones_44100_id3.mp3
mp3 -b 128 -t tones_44100.wav tones_44100_notag.mp3            # no Xing/Info frame: scanned
rm -f tones_48000.wav tones_32000.wav tones_22050.wav

# ---- WAV sample formats ----
synth 11025 1 -b 8 wav_8bit_mono_11025.wav synth 2 sine 300-3000 vol 0.6
synth 48000 2 -b 24 wav_24bit_48000_stereo.wav synth 3.25 sine 300-3000 sine 3000-300 vol 0.6
synth 44100 2 -e floating-point -b 32 wav_float32_44100_stereo.wav synth 2 sine 300-3000 sine 3000-300 vol 0.6

# ---- Other containers libsndfile reads: FLAC, Ogg Vorbis, Ogg Opus ----
# 1 kHz sines of whole milliseconds, so a length one frame short shows.
synth 44100 2 -b 16 flac_44100_stereo.flac synth 2.5 sine 1000 vol 0.5        # 110250 frames
synth 44100 2 -C 4 vorbis_44100_stereo.ogg synth 2.25 sine 1000 vol 0.5        # 99225 frames
# Opus runs at 48 kHz; the encoder's start delay (pre-skip) and end trim are
# in the stream header and the last granule, so the decoded length is exact.
synth 48000 1 -b 16 opus_48000_mono.wav synth 1.75 sine 1000 vol 0.5            # 84000 frames
opusenc --quiet --serial 1 --bitrate 64 opus_48000_mono.wav opus_48000_mono.opus
rm -f opus_48000_mono.wav
# The same with an output gain of -1541/256 dB (a factor of 0.5) in its
# OpusHead, which a decoder must apply; the first page's CRC made anew.
python3 - opus_48000_mono.opus opus_48000_mono_gain.opus <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
head = 27 + data[26]                      # the first page's one packet: OpusHead
assert data[head:head + 8] == b"OpusHead"
data[head + 16:head + 18] = (-1541).to_bytes(2, "little", signed=True)
page = bytearray(data[:head + sum(data[27:head])])
page[22:26] = bytes(4)
crc = 0
for byte in page:
    crc ^= byte << 24
    for _ in range(8):
        crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
data[22:26] = crc.to_bytes(4, "little")
open(sys.argv[2], "wb").write(data)
PY

# ---- Formats FFmpeg reads, each from the same 110250-frame sweep ----
# 2.5 s at 44.1 kHz; 110250 is no multiple of any codec's frame, so the
# encoder pads the last frame and a length that keeps the padding shows.
# Monkey's Audio has no encoder in Debian: APE is left out.
synth 44100 2 -b 16 ff_source.wav synth 2.5 sine 300-3000 sine 3000-300 vol 0.6
ffenc() { ffmpeg -nostdin -loglevel error -y -i ff_source.wav -map_metadata -1 -bitexact -fflags +bitexact -flags +bitexact "$@"; }
ffenc -c:a aac -b:a 128k -movflags +faststart ff_aac_44100_stereo.m4a   # its index first, as shops do
ffenc -c:a alac ff_alac_44100_stereo.m4a
ffenc -c:a wavpack ff_wavpack_44100_stereo.wv
ffenc -c:a wmav2 -b:a 128k ff_wma_44100_stereo.wma
ffenc -c:a tta ff_tta_44100_stereo.tta
mpcenc --silent --overwrite ff_source.wav ff_musepack_44100_stereo.mpc
# The AAC cut at 60%: its index still promises 2.5 s. The ALAC cut the same
# way loses its index, which ffmpeg writes after the audio: nothing to play.
size=$(stat -c %s ff_aac_44100_stereo.m4a)
head -c $((size * 6 / 10)) ff_aac_44100_stereo.m4a > ff_aac_truncated.m4a
size=$(stat -c %s ff_alac_44100_stereo.m4a)
head -c $((size * 6 / 10)) ff_alac_44100_stereo.m4a > ff_alac_truncated.m4a
# A PNG picture in an MP4 box only, and an MP4 of a PNG "video": no audio in either.
ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=16x16:d=0.2 -c:v png -bitexact -fflags +bitexact -flags +bitexact ff_video_only.mp4
# The sweep as Ogg Vorbis and Opus from the same source, to compare decoded
# sample counts with what was encoded.
synth 48000 2 -b 16 ff_source_48000.wav synth 2.5 sine 300-3000 sine 3000-300 vol 0.6   # 120000 frames
opusenc --quiet --serial 4 --bitrate 96 ff_source_48000.wav ff_opus_48000_stereo.opus
sox -R -D ff_source.wav -C 4 ff_vorbis_44100_stereo.ogg
# The same Opus stream with +6 dB output gain in its header (Q7.8 at byte 16
# of the OpusHead packet, which starts the first page; the page's CRC is
# made again).
python3 - ff_opus_48000_stereo.opus ff_opus_gain6db.opus <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
segments = data[26]
body = 27 + segments
assert data[body:body + 8] == b"OpusHead"
data[body + 16:body + 18] = struct.pack("<h", 6 * 256)
def crc(page):
    value = 0
    for byte in page:
        value ^= byte << 24
        for _ in range(8):
            value = ((value << 1) ^ 0x04C11DB7 if value & 0x80000000 else value << 1) & 0xFFFFFFFF
    return value
length = body + sum(data[27:body])
data[22:26] = b"\0\0\0\0"
data[22:26] = struct.pack("<I", crc(data[:length]))
open(sys.argv[2], "wb").write(bytes(data))
PY
# Tags as FFmpeg's muxers write them: MP4 items, APEv2 (WavPack), ASF. The
# year goes under each format's own key (FFmpeg would write "date" in APE
# and ASF, which readers do not take for the year). FFmpeg writes TTA's tag
# as APEv2, which TagLib does not read in TTA (only ID3): no TTA case.
tagged() { ffenc -t 0.5 -metadata title="$1" -metadata artist="$2" -metadata album="$3" -metadata track=3 -metadata "$4=2004" "${@:5}"; }
tagged "M4a Title" "M4a Artist" "M4a Album" date -c:a aac tag_m4a.m4a
tagged "Wv Title" "Wv Artist" "Wv Album" year -c:a wavpack tag_wavpack.wv
tagged "Wma Title" "Wma Artist" "Wma Album" WM/Year -c:a wmav2 tag_wma.wma
rm -f ff_source.wav ff_source_48000.wav

# ---- A pitch that tells the time: second k is a sine of 200 + 100 k Hz ----
# Resuming is judged by what is heard: the pitch names the second, and where
# the next step comes names the place within it.
steps=()
for k in $(seq 0 19); do
  synth 44100 1 -b 16 "step_$k.wav" synth 1 sine $((200 + 100 * k)) vol 0.5
  steps+=("step_$k.wav")
done
sox -R -D "${steps[@]}" pitch_steps_20s.wav
rm -f "${steps[@]}"

# ---- Position read-back: a rising ramp, -1 at frame 0 to +1 at the end ----
# Float samples, so the value of any output frame tells its source time exactly.
synth 48000 1 -e floating-point -b 32 ramp_48000.wav synth 4 sawtooth 0.25
synth 44100 1 -e floating-point -b 32 ramp_44100.wav synth 4 sawtooth 0.25

# ---- Names ----
cp sine1k_44100_stereo.mp3 "café 日本 – song.final.mp3"
cp wav_8bit_mono_11025.wav noext

# ---- Bad inputs ----
: > empty.mp3
sox -R -D -r 32768 -c 1 -n -t raw -e signed -b 16 random.mp3 synth 1 whitenoise vol 0.9   # 65536 bytes
head -c 24000 tones_44100.wav > truncated_header.wav          # header promises 4 s, holds 0.1 s
head -c 44 sine1k_44100_stereo.wav > header_only.wav          # a header and no samples
printf 'These are liner notes, not audio.\n' > text_renamed.wav
size=$(stat -c %s tones_44100_id3.mp3)
head -c $((size * 6 / 10)) tones_44100_id3.mp3 > truncated.mp3  # cut mid-frame; the tag still says 4 s
{ cat sine1k_44100_stereo.mp3; head -c 10240 random.mp3; } > garbage_after.mp3
rm -f tones_44100.wav

# ---- Damage: 2 KB zeroed in the middle of a 6 s file (about 0.13 s of audio) ----
# zero FILE OFFSET COUNT: overwrites COUNT bytes from OFFSET with zeros.
zero() { dd if=/dev/zero of="$1" bs=1 seek="$2" count="$3" conv=notrunc status=none; }
synth 44100 2 -b 16 sine1k_6s.wav synth 6 sine 1000 vol 0.5
mp3 -b 128 sine1k_6s.wav damaged_zeroed_2k.mp3
rm -f sine1k_6s.wav
zero damaged_zeroed_2k.mp3 $(( $(stat -c %s damaged_zeroed_2k.mp3) / 2 )) 2048
# Sweeps: here the zeros end inside a frame whose remaining bytes hold what
# looks like the header of a frame of another MPEG version and rate.
synth 44100 2 -b 16 sweeps_6s.wav synth 6 sine 300-3000 sine 3000-300 vol 0.6
mp3 -b 128 sweeps_6s.wav sweeps_6s.mp3
rm -f sweeps_6s.wav
size=$(stat -c %s sweeps_6s.mp3)
cp sweeps_6s.mp3 damaged_zeroed_2k_sweeps.mp3 && zero damaged_zeroed_2k_sweeps.mp3 $((size / 2)) 2048
# 1500 bytes zeroed twice, a third and two thirds in. The first frame after
# a stretch borrows bytes from frames lost in it (the bit reservoir).
cp sweeps_6s.mp3 damaged_zeroed_twice_sweeps.mp3
zero damaged_zeroed_twice_sweeps.mp3 $((size / 3)) 1500
zero damaged_zeroed_twice_sweeps.mp3 $((size * 2 / 3)) 1500
rm -f sweeps_6s.mp3

# ---- Crafted headers: each claims what real audio never has ----
# WAV: the rate sits at byte 24, the channel count at 22 (little-endian).
synth 8000 1 -b 16 short_8000_mono.wav synth 0.5 sine 1000 vol 0.5
cp short_8000_mono.wav rate_2147483647.wav && patch rate_2147483647.wav 24 ffffff7f
cp short_8000_mono.wav channels_0.wav && patch channels_0.wav 22 0000
synth 8000 64 -b 16 channels_64.wav synth 0.1 sine 1000 vol 0.5
rm -f short_8000_mono.wav
# MP3: the Info tag of the 3 s sine (MPEG-1 stereo, no ID3v2) holds its frame
# count at byte 44, big-endian; its byte count (at 48) stays the file's.
cp sine1k_44100_stereo.mp3 info_frames_1000000.mp3 && patch info_frames_1000000.mp3 44 000f4240
cp sine1k_44100_stereo.mp3 info_frames_ffffffff.mp3 && patch info_frames_ffffffff.mp3 44 ffffffff
cp sine1k_44100_stereo.mp3 info_frames_1.mp3 && patch info_frames_1.mp3 44 00000001

# ---- Tags: one small file per way a tag can be stored (written by our
# TagLib tool, tests/tools/tag_writer.cpp), and hostile ones made by hand ----
tag_writer="${TESSRA_TAG_WRITER:-}"
if [ -z "$tag_writer" ]; then
  echo "make_test_fixtures: TESSRA_TAG_WRITER not set; the tag fixtures are left out" >&2
  exit 0
fi
tag() { "$tag_writer" "$@"; }
synth 44100 1 -b 16 tag_base.wav synth 0.5 sine 440 vol 0.5
# A 4x4 PNG, the embedded cover.
python3 - tag_cover.png <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\x00" + b"".join(bytes([x * 60, y * 60, 200]) for x in range(4)) for y in range(4))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)) \
      + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
mp3 -b 32 tag_base.wav tag_untagged.mp3
cp tag_untagged.mp3 tag_id3v2_latin1.mp3
tag tag_id3v2_latin1.mp3 id3v2-latin1 "Café Crème" "Müller & Søn" "Ça Va" 4 1999
cp tag_untagged.mp3 tag_id3v2_utf16.mp3
tag tag_id3v2_utf16.mp3 id3v2-utf16 "夜の歌" "Ёлка Ω" "Ἀλβούμ 🎵" 12 2021
cp tag_untagged.mp3 tag_id3v1.mp3
tag tag_id3v1.mp3 id3v1 "Déjà Vu" "Señor" "Olé" 7 1984
cp tag_untagged.mp3 tag_ape.mp3
tag tag_ape.mp3 ape "Ape Title" "Ape Artist" "Ape Album" 2 2005 tag_cover.png
cp tag_untagged.mp3 tag_cover.mp3
tag tag_cover.mp3 id3v2-utf16 "Covered" "Picture Band" "With Art" 1 2010 tag_cover.png
# Only an artist: no title, so the row keeps the file's name.
cp tag_untagged.mp3 tag_artist_only.mp3
tag tag_artist_only.mp3 id3v2-utf16 "" "Lonely Artist" "" 0 0
synth 44100 1 -b 16 tag_flac.flac synth 0.5 sine 440 vol 0.5
tag tag_flac.flac xiph "Flac Title" "Flac Artist" "Flac Album" 3 2003 tag_cover.png
synth 44100 1 tag_vorbis.ogg synth 0.5 sine 440 vol 0.5
tag tag_vorbis.ogg xiph "Vorbis Title" "" "Vorbis Album" 5 2015
opusenc --quiet --serial 2 --bitrate 32 tag_base.wav tag_opus.opus
tag tag_opus.opus xiph "Opus Title" "Opus Artist" "" 9 2020 tag_cover.png
cp tag_base.wav tag_wav_info.wav
tag tag_wav_info.wav wav-info "Wav Title" "Wav Artist" "Wav Album" 6 1970
cp tag_base.wav tag_wav_id3v2.wav
tag tag_wav_id3v2.wav wav-id3v2 "Wav Id3 Title" "Wav Id3 Artist" "" 0 0 tag_cover.png
rm -f tag_base.wav

# Hostile ID3v2.3 tags before the same audio: an 8 MB title frame (with an
# artist after it), a tag and a frame that claim far more bytes than the file
# holds, and frames whose text does not decode as their encoding byte says.
# Then the same 8 MB title in a tag unsynchronised as a whole (every 0xFF
# followed by 0x00 or 0xE0 and up gets a 0x00 after it), behind a frame full
# of 0xFF bytes, so its frames are found only once that is undone; and a
# harmless tag made the same way.
python3 - tag_untagged.mp3 <<'PY'
import struct, sys
audio = open(sys.argv[1], "rb").read()
def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
def frame(fid, body, size=None):
    return fid + struct.pack(">I", len(body) if size is None else size) + b"\0\0" + body
def tag(frames, size=None):
    return b"ID3\x03\x00\x00" + syncsafe(len(frames) if size is None else size) + frames
huge = frame(b"TIT2", b"\x00" + b"A" * (8 * 1024 * 1024)) + frame(b"TPE1", b"\x00Survivor")
open("tag_hostile_huge_frame.mp3", "wb").write(tag(huge) + audio)
lying = frame(b"TIT2", b"\x00Liar", size=0x7FFFFFF0) + frame(b"TPE1", b"\x00Nobody")
open("tag_hostile_lying_size.mp3", "wb").write(tag(lying, size=0x0FFFFFFF) + audio)
broken = (frame(b"TIT2", b"\x03Ti\xFF\xFEtle\xC3")                         # "UTF-8" that is not
          + frame(b"TPE1", b"\x01" + b"\x41\x00\x00\xD8\x42\x00\x43")     # UTF-16, no BOM, lone surrogate, odd length
          + frame(b"TALB", b"\x00Al\x1B[31mbum\x85\x07"))                # Latin-1 with ESC, NEL and BEL
open("tag_hostile_broken_encoding.mp3", "wb").write(tag(broken) + audio)
def unsynchronise(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xE0):
            out.append(0)
    return bytes(out)
def unsynchronised_tag(frames):
    body = unsynchronise(frames)
    return b"ID3\x03\x00\x80" + syncsafe(len(body)) + body
private = frame(b"PRIV", b"tessra\x00" + b"\xFF\x00\xFF\xE0" * 64)
plain = frame(b"TIT2", b"\x00Kept Apart") + frame(b"TPE1", b"\x00Sync Band")
open("tag_unsynchronised.mp3", "wb").write(unsynchronised_tag(private + plain) + audio)
open("tag_hostile_unsynchronised_huge_frame.mp3", "wb").write(unsynchronised_tag(private + huge) + audio)
PY
# An 8 MB title in a FLAC comment block (its cover beside it is still read),
# and in an Ogg Vorbis comment packet.
cp tag_flac.flac tag_hostile_huge_comment.flac
cp tag_vorbis.ogg tag_hostile_huge_comment.ogg
python3 -c '
title = "A" * (8 * 1024 * 1024)
print("tag_hostile_huge_comment.flac\txiph\t" + title + "\tHidden\t\t1\t2000\ttag_cover.png")
print("tag_hostile_huge_comment.ogg\txiph\t" + title + "\tHidden\t\t1\t2000")' | tag --batch

# ---- ReplayGain: the same gains in each way a file stores them, the field
# names in mixed case where the format lets them be, beside ordinary tags ----
tagf() { "$tag_writer" --fields "$@"; }
synth 44100 1 -b 16 rg_base.wav synth 0.5 sine 440 vol 0.5
cp tag_untagged.mp3 rg_id3v2.mp3
tag rg_id3v2.mp3 id3v2-latin1 "Gain Title" "" "" 0 0
tagf rg_id3v2.mp3 id3v2 "replaygain_track_gain=-6.50 dB" "ReplayGain_Track_Peak=0.988547" \
  "REPLAYGAIN_ALBUM_GAIN=+1.20 dB" "replaygain_album_peak=1.100000"
cp tag_untagged.mp3 rg_ape.mp3
tagf rg_ape.mp3 ape "Replaygain_Track_Gain=-6.50 dB" "Replaygain_Track_Peak=0.988547" \
  "Replaygain_Album_Gain=+1.20 dB" "Replaygain_Album_Peak=1.100000"
synth 44100 1 -b 16 rg_flac.flac synth 0.5 sine 440 vol 0.5
tagf rg_flac.flac xiph "REPLAYGAIN_TRACK_GAIN=-6.50 dB" "REPLAYGAIN_TRACK_PEAK=0.988547" \
  "replaygain_album_gain=+1.20 dB" "replaygain_album_peak=1.100000"
synth 44100 1 rg_vorbis.ogg synth 0.5 sine 440 vol 0.5
tagf rg_vorbis.ogg xiph "REPLAYGAIN_TRACK_GAIN=-6.50 dB" "REPLAYGAIN_TRACK_PEAK=0.988547" \
  "REPLAYGAIN_ALBUM_GAIN=+1.20 dB" "REPLAYGAIN_ALBUM_PEAK=1.100000"
# R128 gains in Q7.8 dB against -23 LUFS: -2944/256 + 5 = -6.5 dB, -972.8 -> -973/256 + 5 = 1.199... dB.
opusenc --quiet --serial 3 --bitrate 32 rg_base.wav rg_opus.opus
tagf rg_opus.opus xiph "R128_TRACK_GAIN=-2944" "R128_ALBUM_GAIN=-973"
# MP4 (AAC) from FFmpeg's own encoder, its freeform atoms written by TagLib.
ffmpeg -nostdin -loglevel error -y -i rg_base.wav -c:a aac -b:a 64k -fflags +bitexact -flags:a +bitexact \
  -map_metadata -1 rg_mp4.m4a
tagf rg_mp4.m4a mp4 "replaygain_track_gain=-6.50 dB" "replaygain_track_peak=0.988547" \
  "replaygain_album_gain=+1.20 dB" "replaygain_album_peak=1.100000"
# Only an album gain, and a loud peak: what clipping prevention is for.
synth 44100 1 -b 16 rg_album_only.flac synth 0.5 sine 440 vol 0.5
tagf rg_album_only.flac xiph "REPLAYGAIN_ALBUM_GAIN=+9.00 dB" "REPLAYGAIN_ALBUM_PEAK=0.5"
rm -f rg_base.wav
# ---- Gapless joins: one sine cut in three, inside codec frames ----
# gapless_<format>_<n>.<ext>: the three pieces of one 3 s, half-scale 440 Hz
# sine, cut at 44.1 kHz frames 40000 and 91234 (Opus, which runs at 48 kHz:
# 43537 and 99574). Played in a row they must sound as the sine never cut:
# every encoder delay and padding removed, nothing between them.
synth 44100 2 -b 16 gapless_whole.wav synth 3 sine 440 vol 0.5
synth 48000 2 -b 16 gapless_whole48.wav synth 3 sine 440 vol 0.5
cut3() {  # cut3 WHOLE PREFIX FIRST SECOND: PREFIX_1.wav .. PREFIX_3.wav
  sox -R -D "$1" "$2_1.wav" trim 0s "$3s"
  sox -R -D "$1" "$2_2.wav" trim "$3s" "$(($4 - $3))s"
  sox -R -D "$1" "$2_3.wav" trim "$4s"
}
cut3 gapless_whole.wav gapless_wav 40000 91234
cut3 gapless_whole48.wav gapless_opus_source 43537 99574
for n in 1 2 3; do
  sox -R -D "gapless_wav_$n.wav" "gapless_flac_$n.flac"
  sox -R -D "gapless_wav_$n.wav" -C 6 "gapless_ogg_$n.ogg"
  mp3 -b 320 "gapless_wav_$n.wav" "gapless_mp3_$n.mp3"
  opusenc --quiet --serial "1$n" --bitrate 192 "gapless_opus_source_$n.wav" "gapless_opus_$n.opus"
  ffmpeg -nostdin -loglevel error -y -i "gapless_wav_$n.wav" -c:a aac -b:a 384k \
    -fflags +bitexact -flags:a +bitexact -map_metadata -1 "gapless_m4a_$n.m4a"
done
# AAC at 384k: at 256k FFmpeg's encoder rings for a few hundred samples
# about 570 in from each piece's start (0.5 off the sine), and at 320k the
# step into the third piece is smeared by more than a lossy join allows.
# FFmpeg's MP4 edit list counts in the movie's milliseconds, a frame or so
# off: each piece also gets the exact figures in an iTunes gapless tag, as
# shops' files carry them. The middle piece again with no edit list at all,
# so the tag's count and priming are all there is; and with a tag whose
# count the stream cannot hold, which is not believed.
# smpb FILE PRIMING COUNT: adds an iTunSMPB item to the file's
# moov/udta/meta/ilst (ffmpeg writes the moov last and an empty ilst); the
# padding is what the stream's AAC frames hold after priming and count.
smpb() {
  python3 - "$@" <<'PY'
import struct, sys
path, priming, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = bytearray(open(path, "rb").read())
def u32(at): return struct.unpack(">I", data[at:at + 4])[0]
def box(kind, body): return struct.pack(">I", 8 + len(body)) + kind + body
def find(start, end, path):
    while start + 8 <= end:
        size, kind = u32(start), data[start + 4:start + 8]
        assert 8 <= size <= end - start
        if kind == path[0]:
            if len(path) == 1: return [start]
            inner = start + 8 + (4 if kind == b"meta" else 0)  # meta is a full box
            return [start] + find(inner, start + size, path[1:])
        start += size
    raise SystemExit("smpb: no %s in %s" % (path[0].decode(), sys.argv[1]))
stsz = find(0, len(data), [b"moov", b"trak", b"mdia", b"minf", b"stbl", b"stsz"])[-1]
padding = max(u32(stsz + 16) * 1024 - priming - count, 0)  # none when the count is more than the stream holds
text = " %08X %08X %08X %016X" % (0, priming, padding, count) + " 00000000" * 8
item = box(b"----", box(b"mean", b"\0\0\0\0com.apple.iTunes") + box(b"name", b"\0\0\0\0iTunSMPB")
           + box(b"data", struct.pack(">II", 1, 0) + text.encode()))
chain = find(0, len(data), [b"moov", b"udta", b"meta", b"ilst"])
assert chain[0] + u32(chain[0]) == len(data), "the moov must be last"
end = chain[-1] + u32(chain[-1])
data[end:end] = item
for at in chain: data[at:at + 4] = struct.pack(">I", u32(at) + len(item))
open(path, "wb").write(bytes(data))
PY
}
ffmpeg -nostdin -loglevel error -y -i gapless_wav_2.wav -c:a aac -b:a 384k -fflags +bitexact -flags:a +bitexact \
  -map_metadata -1 -use_editlist 0 gapless_m4a_noedit_2.m4a
cp gapless_m4a_2.m4a gapless_m4a_lying_2.m4a
smpb gapless_m4a_1.m4a 1024 40000
smpb gapless_m4a_2.m4a 1024 51234
smpb gapless_m4a_3.m4a 1024 41066
smpb gapless_m4a_noedit_2.m4a 1024 51234
smpb gapless_m4a_lying_2.m4a 1024 90000
rm -f gapless_opus_source_*.wav
# One sine across a change of rate: its first 1.5 s at 44.1 kHz, the rest at 48 kHz.
sox -R -D gapless_whole.wav gapless_rate_1.wav trim 0s 66150s
sox -R -D gapless_whole48.wav gapless_rate_2.wav trim 72000s
rm -f gapless_whole.wav gapless_whole48.wav
