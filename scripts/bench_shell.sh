#!/usr/bin/env bash
# Benchmarks of the application shell under private Xvfb servers: start-up
# time (exec to the first presented frame, median of N runs), CPU while idle,
# CPU per frame while redrawing at the refresh rate, peak memory, and CPU while
# playing (track list shown, player only, minimised) next to Audacious playing
# the same file and sitting idle, rounds interleaved, medians and the ratio.
# Audacious is a benchmark peer only: installed here when missing, never a
# dependency of the program. Run it when the machine is otherwise quiet.
# Usage: scripts/bench_shell.sh [build dir] [startup runs] [idle s] [busy s] [rounds]
#   SHELL_BENCH_ONLY=playing   only the playing figures
#   SHELL_BENCH_XFT_DPI=192    both players on a desktop at a scale of 2
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
# Absolute: the program is started from a working folder of its own.
build="$(realpath -m "${1:-$top/build}")"
bash "$top/scripts/install-deps.sh"
sudo=""; [ "$(id -u)" != 0 ] && sudo=sudo
if ! command -v audacious >/dev/null; then
  $sudo apt-get install -y -qq --no-install-recommends audacious audacious-plugins
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tessra shell_bench -j2

# The peer's plugin registry: a first start writes it; then only SDL's output
# stays enabled, so that SDL_AUDIODRIVER=dummy plays into nothing, as Tessra does.
peer="$(mktemp -d)"
trap 'rm -rf "$peer"' EXIT
mkdir -p "$peer/home/run" && chmod 700 "$peer/home/run"
HOME="$peer/home" XDG_RUNTIME_DIR="$peer/home/run" timeout -s TERM 5 audacious --headless >/dev/null 2>&1 || true
awk '/^[a-z]+ \//{ kind = $1; path = $2 }
     kind == "output" && /^enabled /{ print "enabled " (path ~ /\/sdlout\.so$/ ? 1 : 0); next }
     { print }' "$peer/home/.config/audacious/plugin-registry" >"$peer/plugin-registry"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/tests/shell_bench" "$build/tessra" "$top/shaders" "${2:-10}" "${3:-30}" "${4:-10}" "${5:-3}" \
  "$peer/plugin-registry" "$top/assets/opening_theme.mp3"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
