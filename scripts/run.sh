#!/usr/bin/env bash
# Installs what is missing, builds Purlox and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

program=build/app/purlox
no_display() {
  echo "Purlox is a desktop program and there is no display here ($1)."
  echo "To run it on a virtual display:  xvfb-run -a $program"
  exit 1
}
if [ -z "${WAYLAND_DISPLAY:-}" ]; then
  [ -n "${DISPLAY:-}" ] || no_display "neither DISPLAY nor WAYLAND_DISPLAY is set"
  xdpyinfo >/dev/null 2>&1 || no_display "the X display $DISPLAY cannot be reached"
fi
exec "$program" "$@"
