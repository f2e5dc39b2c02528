#!/usr/bin/env bash
# Installs what is missing, builds KestroTerminal into build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target kestroterminal
exec ./build/kestroterminal "$@"
