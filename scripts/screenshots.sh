#!/usr/bin/env bash
# Takes the README's screenshots from the real program on a virtual X display:
# the main window (docs/main-window.png) and the About box (docs/about-box.png).
# Needs the built program (default build/app/purlox), xdotool and ImageMagick.
#
#   bash scripts/screenshots.sh [path/to/purlox]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/app/purlox}")
[ -x "$program" ] || { echo "No program at $program: build it first (cmake --build build)." >&2; exit 1; }

if [ -z "${PURLOX_SHOTS_ON_DISPLAY:-}" ]; then
  PURLOX_SHOTS_ON_DISPLAY=1 exec "$root/scripts/with-xvfb.sh" bash "$0" "$program"
fi

home=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
# Fresh settings: the window shows its first-start texts.
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CONFIG_DIRS=$home/xdg QT_QPA_PLATFORM=xcb

find_window() {  # pid, title: prints the window id (bounded wait: 20 s)
  timeout 20 xdotool search --sync --all --onlyvisible --pid "$1" --name "$2" | head -n1
}

mkdir -p "$root/docs"
"$program" &
pid=$!
main=$(find_window "$pid" '^Purlox$')
[ -n "$main" ] || { echo "The main window did not appear." >&2; exit 1; }
sleep 1
import -window "$main" "$root/docs/main-window.png"

xdotool windowfocus --sync "$main"
xdotool key F1
about=$(find_window "$pid" '^About Purlox$')
[ -n "$about" ] || { echo "The About box did not open." >&2; exit 1; }
sleep 1
import -window "$about" "$root/docs/about-box.png"
echo "Wrote docs/main-window.png and docs/about-box.png"
