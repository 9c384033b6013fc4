#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it: the files land under
# the prefix the binary reads its shaders from, and every shared library the
# binary needs belongs to a package the .deb depends on.
#
#   check_deb.sh BUILD_DIR PREFIX INSTALLED_SHADERS_DIR
set -euo pipefail
build=$1 prefix=$2 shaders=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/tessra-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single .deb" >&2; ls "$work/out" >&2; exit 1; }
deb=${debs[0]}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

[ "$(dpkg-deb -f "$deb" Package)" = tessra ] || fail "package name is '$(dpkg-deb -f "$deb" Package)'"
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package declares no dependencies"

dpkg-deb -x "$deb" "$work/root"
# $shaders is the folder compiled into the binary: the package must put the
# shaders there, not under some other packaging prefix.
for path in "$prefix/bin/tessra" "$prefix/share/applications/tessra.desktop" \
            "$prefix/share/icons/hicolor/scalable/apps/tessra.svg" \
            "$prefix/share/icons/hicolor/48x48/apps/tessra.png" "$shaders/fog_vertex.glsl"; do
  [ -f "$work/root$path" ] || fail "the package lacks $path"
done
binary="$work/root$prefix/bin/tessra"

# Package names in Depends, without versions or alternatives' separators.
declared=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | sort -u)
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf found no NEEDED entries"
for lib in $needed; do
  path=$(ldd "$binary" | awk -v lib="$lib" '$1 == lib { print $3 }')
  [ -n "$path" ] && [ -e "$path" ] || { fail "$lib does not resolve on this machine"; continue; }
  # Merged /usr: a library found through /lib may be registered under /usr/lib.
  owner=""
  for candidate in "$path" "$(realpath "$path")" "/usr$path" "${path#/usr}"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1) && [ -n "$owner" ] && break
  done
  if [ -z "$owner" ]; then fail "no installed package owns $lib ($path)"; continue; fi
  grep -qx "$owner" <<<"$declared" || fail "$lib comes from $owner, which Depends does not name"
done

if [ "$failures" -ne 0 ]; then
  echo "Depends: $depends" >&2
  exit 1
fi
echo "$(basename "$deb"): $(wc -w <<<"$needed") libraries covered by Depends: $depends"
