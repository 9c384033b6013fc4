#!/usr/bin/env bash
# Installs what Tessra needs, builds it and starts it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" --target tessra -j"$(nproc)"
# The build folder holds a copy of shaders/, so the player finds them from there.
cd "$top/build"
exec ./tessra
