#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks that every file a
# desktop expects is where it looks for it, and that the pieces agree with
# each other: the entry names the installed binary and icon, the shaders sit
# in the folder the binary was built to read, the PNGs have their sizes.
#
#   check_install.sh BUILD_DIR PREFIX INSTALLED_SHADERS_DIR SOURCE_SHADERS_DIR
set -euo pipefail
build=$1 prefix=$2 shaders=$3 source_shaders=$4

root=$(mktemp -d "${TMPDIR:-/tmp}/tessra-install-XXXXXX")
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" >/dev/null

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
usr="$root$prefix"

[ -x "$usr/bin/tessra" ] || fail "no executable $prefix/bin/tessra"

# Every shipped shader, byte for byte, in the folder compiled into the binary.
for source in "$source_shaders"/*.glsl; do
  name=$(basename "$source")
  cmp -s "$source" "$root$shaders/$name" || fail "shader $name missing or different in $shaders"
done
extra=$(comm -13 <(cd "$source_shaders" && ls) <(cd "$root$shaders" && ls))
[ -z "$extra" ] || fail "unexpected files in $shaders: $extra"

entry="$usr/share/applications/tessra.desktop"
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || fail "installed desktop entry does not validate"
  field() { sed -n "s/^$1=//p" "$entry"; }
  [ "$(field Exec)" = "tessra %F" ] || fail "Exec is '$(field Exec)'"
  # The entry's command and icon must be names the install provides.
  [ -x "$usr/bin/$(field Exec | cut -d' ' -f1)" ] || fail "Exec names no installed binary"
  [ "$(field Icon)" = tessra ] || fail "Icon is '$(field Icon)'"
  mime=$(field MimeType)
  for type in audio/mpeg audio/x-wav audio/flac audio/ogg audio/x-vorbis+ogg audio/x-opus+ogg audio/mp4 audio/x-wavpack audio/x-ape audio/x-ms-wma audio/x-musepack audio/x-tta; do
    case ";$mime" in *";$type;"*) ;; *) fail "MimeType lacks $type" ;; esac
  done
else
  fail "no $prefix/share/applications/tessra.desktop"
fi

icons="$usr/share/icons/hicolor"
[ -f "$icons/scalable/apps/tessra.svg" ] || fail "no scalable icon"
for size in 16 32 48 64 128 256; do
  png="$icons/${size}x${size}/apps/tessra.png"
  if [ ! -f "$png" ]; then fail "no ${size}x${size} icon"; continue; fi
  # PNG signature, then the IHDR chunk: width and height as 32-bit big-endian.
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done

if [ "$failures" -ne 0 ]; then
  echo "Installed tree:" >&2
  (cd "$root" && find . -type f | sort) >&2
  exit 1
fi
echo "install layout ok under $prefix"
