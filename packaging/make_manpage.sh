#!/usr/bin/env bash
# Writes tessra.1 from the program's own --help and --version text, so the
# manual page says exactly what the binary says and cannot fall behind it.
#
#   make_manpage.sh TESSRA_BINARY MONTH_YEAR OUTPUT
#
# The help text is read in three parts: the "Usage:" line becomes the
# synopsis, the prose up to the first blank line the description, and the
# indented lines after it the options (name, two or more spaces, meaning).
set -euo pipefail
binary=$1 month=$2 output=$3

help=$("$binary" --help)
version=$("$binary" --version)
[ -n "$help" ] && [ -n "$version" ] || { echo "make_manpage: $binary printed no help or version" >&2; exit 1; }

# roff: a backslash is written \e, a hyphen in a name \-, and a text line may
# not begin with a period or an apostrophe (it would be read as a request).
escape() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"; }
hyphens() { sed -e 's/-/\\-/g'; }

usage=$(sed -n 's/^Usage: *//p' <<<"$help" | head -n1)
[ -n "$usage" ] || { echo "make_manpage: no 'Usage:' line in the help text" >&2; exit 1; }
command=${usage%% *}
arguments=${usage#"$command"}

{
  printf '.TH %s 1 "%s" "%s" "User Commands"\n' "$(tr '[:lower:]' '[:upper:]' <<<"$command")" "$month" "$version"
  printf '.SH NAME\n%s \\- small desktop music player\n' "$command"
  printf '.SH SYNOPSIS\n.B %s\n%s\n' "$command" "$(escape <<<"${arguments# }" | hyphens)"
  printf '.SH DESCRIPTION\n'
  # The description: the lines after Usage: up to the first blank line.
  sed -n '/^Usage:/,/^$/{/^Usage:/d;/^$/d;p}' <<<"$help" | escape
  printf '.SH OPTIONS\n'
  # Every indented line after the description; an option name is separated
  # from its meaning by a run of at least two spaces.
  sed -n '/^$/,${/^ /p}' <<<"$help" | while IFS= read -r line; do
    line=${line#"${line%%[! ]*}"}
    name=$(sed -e 's/  .*//' <<<"$line")
    meaning=${line#"$name"}
    meaning=${meaning#"${meaning%%[! ]*}"}
    printf '.TP\n.B %s\n%s\n' "$(escape <<<"$name" | hyphens)" "$(escape <<<"$meaning")"
  done
} >"$output"
