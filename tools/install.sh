#!/usr/bin/env bash
# Installs what is missing, builds every deliverable in release form and
# installs it for the current user.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEQ_BUILD_TESTS=OFF
cmake --build "$build"
cmake --install "$build" --prefix "${ZEQ_PREFIX:-$HOME/.local}"
