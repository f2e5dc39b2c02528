#!/usr/bin/env bash
# Builds KestroTerminal into build/ and starts it, after installing what is
# missing. It is a desktop program: without a display it says so and stops
# before installing or building anything.
set -euo pipefail
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run.sh: no display: KestroTerminal needs an X11 or Wayland desktop, and neither DISPLAY nor WAYLAND_DISPLAY is set (start it from a desktop session; 'bash tools/test.sh' needs no display)." >&2
  exit 1
fi
cd "$(dirname "$0")/.."
bash tools/deps.sh
echo "== Configuring build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== Building kestroterminal"
cmake --build build -j"$(nproc)" --target kestroterminal
echo "== Starting ./build/kestroterminal"
exec ./build/kestroterminal "$@"
