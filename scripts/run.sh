#!/usr/bin/env bash
# Installs what is missing, builds Purlox and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

program=build/app/purlox
if [ ! -x "$program" ]; then
  echo "Built the libraries; the program itself is not there yet."
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Purlox is a desktop program and there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set)."
  echo "To run it on a virtual display:  xvfb-run -a $program"
  exit 1
fi
exec "$program" "$@"
