#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, with a notification-area
# host (trayer) running, and tears both down afterwards. With
# PURLOX_WINDOW_MANAGER=openbox a window manager runs too: windows get frames
# and are placed as on a desktop. PURLOX_XVFB_SCREEN sets the screen's size
# (1280x800 by default; larger for a window at 200 %).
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

Xvfb -displayfd 3 -screen 0 "${PURLOX_XVFB_SCREEN:-1280x800}x24" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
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

# A helper (the tray host, the window manager) comes up shortly after start, but on a busy machine its first
# connection to the display can fail ("Failed to open the display") or it may not come up at all, so it gets a
# few tries. start_helper NAME LOG READY -- COMMAND...: runs COMMAND in the background with its output in LOG until
# the function READY succeeds (checked every 0.1 s for 10 s); the helper's process id is left in helper_pid.
helper_pid=""
start_helper() {
  local name=$1 log=$2 ready=$3 attempt
  shift 4
  for attempt in 1 2 3; do
    "$@" >"$log" 2>&1 &
    helper_pid=$!
    for _ in $(seq 1 100); do
      "$ready" && return 0
      kill -0 "$helper_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$helper_pid" 2>/dev/null || true
    wait "$helper_pid" 2>/dev/null || true
    helper_pid=""
  done
  echo "with-xvfb.sh: $name did not come up" >&2
  cat "$log" >&2
  return 1
}

# The tray host shows in the window tree once it has the notification-area selection.
tray_is_up() {
  kill -0 "$helper_pid" 2>/dev/null || return 1
  xwininfo -root -tree >"$tmp/windows" 2>/dev/null || return 1
  grep -qi trayer "$tmp/windows"
}
start_tray() {
  start_helper "the notification-area host (trayer)" "$tmp/trayer.log" tray_is_up -- \
    trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true
  tray_pid=$helper_pid
}

# The window manager announces itself on the root window once it manages it.
window_manager_is_up() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
start_window_manager() {
  start_helper "the window manager (openbox)" "$tmp/wm.log" window_manager_is_up -- openbox --sm-disable
  wm_pid=$helper_pid
}

if [ "${PURLOX_WINDOW_MANAGER:-}" = openbox ]; then
  start_window_manager
fi

if [ -z "${PURLOX_NO_TRAY:-}" ]; then
  start_tray
fi

"$@"
