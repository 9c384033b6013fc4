#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it: the files land under
# the prefix the binary reads its shaders from, every shared library the
# binary needs belongs to a package the .deb depends on, the copyright file,
# changelog and manual page are there and well formed, and lintian reports
# no error.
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
            "$prefix/share/icons/hicolor/48x48/apps/tessra.png" "$shaders/fog_vertex.glsl" \
            "$prefix/share/doc/tessra/copyright" "$prefix/share/doc/tessra/changelog.Debian.gz" \
            "$prefix/share/man/man1/tessra.1.gz"; do
  [ -f "$work/root$path" ] || fail "the package lacks $path"
done
binary="$work/root$prefix/bin/tessra"
# Read the whole table first: grep -q stops at its match, and under pipefail the
# SIGPIPE readelf then takes would read as a missing flag.
dynamic=$(readelf -d "$binary")
grep -q "BIND_NOW" <<<"$dynamic" || fail "the binary is not linked with -z now (full RELRO)"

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
  grep -qx "$owner" <<<"$declared" && continue
  # A library's package may be pulled in by the package its shlibs name
  # (libtag1v5 depends on libtag1v5-vanilla, which holds libtag.so.1).
  via=""
  for pkg in $declared; do
    pulled=$(dpkg-query -W -f='${Depends}' "$pkg" 2>/dev/null | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g')
    grep -qx "$owner" <<<"$pulled" && { via=$pkg; break; }
  done
  [ -n "$via" ] || fail "$lib comes from $owner, which Depends does not name, directly or through a package it names"
done

doc="$work/root$prefix/share/doc/tessra"
# The copyright file in the machine-readable format, naming this program.
if [ -f "$doc/copyright" ]; then
  [ "$(head -n1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "copyright does not start with the machine-readable Format line"
  grep -qx "Upstream-Name: Tessra" "$doc/copyright" || fail "copyright lacks Upstream-Name: Tessra"
  grep -qx "Files: \*" "$doc/copyright" || fail "copyright has no 'Files: *' paragraph"
fi

# Compressed files must be gzip without a stored name or time (gzip -9n), or
# two builds of the same tree would differ: header flags byte 3, mtime 4-7.
for gz in "$doc/changelog.Debian.gz" "$work/root$prefix/share/man/man1/tessra.1.gz"; do
  [ -f "$gz" ] || continue
  gzip -t "$gz" 2>/dev/null || { fail "$(basename "$gz") is not valid gzip"; continue; }
  header=$(od -An -tu1 -j3 -N5 "$gz" | tr -s ' ' | sed 's/^ //')
  [ "$header" = "0 0 0 0 0" ] || fail "$(basename "$gz") stores a name or time (flags and mtime: $header)"
done

# The newest changelog entry is for exactly this package version, from its
# maintainer.
if [ -f "$doc/changelog.Debian.gz" ]; then
  version=$(dpkg-deb -f "$deb" Version)
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  entry=$(zcat "$doc/changelog.Debian.gz" | dpkg-parsechangelog -l- -S Version 2>&1) || entry="unparsable: $entry"
  [ "$entry" = "$version" ] || fail "changelog's newest entry is '$entry', the package is $version"
  entry=$(zcat "$doc/changelog.Debian.gz" | dpkg-parsechangelog -l- -S Maintainer 2>&1) || entry="unparsable: $entry"
  [ "$entry" = "$maintainer" ] || fail "changelog's maintainer is '$entry', the package's is '$maintainer'"
fi

# The manual page reads as roff without warnings and documents every option
# the binary's --help lists.
man_page="$work/root$prefix/share/man/man1/tessra.1.gz"
if [ -f "$man_page" ]; then
  roff_warnings=$(zcat "$man_page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$roff_warnings" ] || fail "manual page: $roff_warnings"
  # Plain ASCII, no overstrike, so a hyphen in the page is a hyphen here.
  rendered=$(zcat "$man_page" | groff -man -Tascii -P-cbu 2>/dev/null)
  # Indented lines starting with a dash: "-h, --help" gives -h and --help.
  options=$("$binary" --help | sed -n 's/^ \{1,\}\(-[^ ,]*\(, -[^ ,]*\)*\).*/\1/p' | tr ',' '\n' | tr -d ' ')
  [ -n "$options" ] || fail "found no options in tessra --help"
  for option in $options; do
    grep -qF -- "$option" <<<"$rendered" || fail "manual page does not mention $option"
  done
fi

# lintian judges the package as Debian would: any error fails this test; its
# warnings and notes are printed for the log. Debian only has packages under
# /usr, so for a build configured with another prefix (the default is
# /usr/local) lintian would see nothing but that; it judges the same install
# packaged under /usr instead.
if command -v lintian >/dev/null; then
  linted=$deb
  if [ "$prefix" != /usr ]; then
    echo "prefix is $prefix: lintian checks the same install packaged under /usr"
    if cpack -G DEB --config "$build/CPackConfig.cmake" -D CPACK_PACKAGING_INSTALL_PREFIX=/usr \
         -B "$work/usr-out" >"$work/cpack-usr.log" 2>&1; then
      linted=$(ls "$work"/usr-out/*.deb)
    else
      cat "$work/cpack-usr.log" >&2
      fail "cpack could not package the install under /usr"
      linted=""
    fi
  fi
  if [ -n "$linted" ]; then
    lintian_status=0
    lintian_output=$(lintian --fail-on error "$linted" 2>&1) || lintian_status=$?
    lintian_output=$(grep -v '^running with root privileges' <<<"$lintian_output" || true)
    [ -z "$lintian_output" ] || printf 'lintian:\n%s\n' "$lintian_output"
    errors=$(grep -c '^E:' <<<"$lintian_output" || true)
    [ "$errors" -eq 0 ] || fail "lintian reports $errors error(s), the E: lines above"
    [ "$lintian_status" -eq 0 ] || fail "lintian exited with status $lintian_status"
  fi
else
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi

if [ "$failures" -ne 0 ]; then
  echo "Depends: $depends" >&2
  exit 1
fi
echo "$(basename "$deb"): $(wc -w <<<"$needed") libraries covered by Depends: $depends"
