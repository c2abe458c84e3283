#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, with a notification-area
# host (trayer) running, and tears both down afterwards. With
# PURLOX_WINDOW_MANAGER=openbox a window manager runs too: windows get frames
# and are placed as on a desktop.
set -euo pipefail
tmp=$(mktemp -d)
xvfb_pid=""
tray_pid=""
wm_pid=""
cleanup() {
  [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.05
done
[ -s "$tmp/display" ] || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"

# Every X client's keyboard set-up (libxkbcommon-x11) strndup()s names that are
# not zero-terminated; strndup stops at its length, but AddressSanitizer's
# strict string checks read that as an overflow. Keep every other check.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi

# The tray host takes the notification-area selection shortly after start; on a
# busy machine it may not come up at all, so it gets a few tries.
tray_is_up() {
  kill -0 "$tray_pid" 2>/dev/null || return 1
  xwininfo -root -tree >"$tmp/windows" 2>/dev/null || return 1
  grep -qi trayer "$tmp/windows"
}
start_tray() {
  local attempt
  for attempt in 1 2 3; do
    trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true >"$tmp/trayer.log" 2>&1 &
    tray_pid=$!
    for _ in $(seq 1 100); do
      tray_is_up && return 0
      kill -0 "$tray_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$tray_pid" 2>/dev/null || true
    wait "$tray_pid" 2>/dev/null || true
    tray_pid=""
  done
  echo "with-xvfb.sh: the notification-area host (trayer) did not come up" >&2
  cat "$tmp/trayer.log" >&2
  return 1
}

# The window manager announces itself on the root window once it manages it.
# On a busy machine its first connection can fail ("Failed to open the
# display"), so, like the tray host, it gets a few tries.
start_window_manager() {
  local attempt
  for attempt in 1 2 3; do
    openbox --sm-disable >"$tmp/wm.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 1 200); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
      kill -0 "$wm_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
    wm_pid=""
  done
  echo "with-xvfb.sh: the window manager (openbox) did not come up" >&2
  cat "$tmp/wm.log" >&2
  return 1
}

if [ "${PURLOX_WINDOW_MANAGER:-}" = openbox ]; then
  start_window_manager
fi

if [ -z "${PURLOX_NO_TRAY:-}" ]; then
  start_tray
fi

"$@"
