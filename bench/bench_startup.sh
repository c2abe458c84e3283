#!/usr/bin/env bash
# Start-up of the real program on a virtual X display (Xvfb): the time from
# launch until its main window "Purlox" is shown, and the program's resident
# memory (VmRSS) at that moment. Starts the program RUNS times (default 5) with
# fresh settings folders, prints every figure and the median, and ends it each
# time.
#
#   bash bench/bench_startup.sh [path/to/purlox]      (default: build/app/purlox)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/app/purlox}")
runs=${RUNS:-5}
[ -x "$program" ] || { echo "No program at $program: build it first (cmake --build build)." >&2; exit 1; }

if [ -z "${PURLOX_BENCH_ON_DISPLAY:-}" ]; then
  PURLOX_BENCH_ON_DISPLAY=1 exec "$root/scripts/with-xvfb.sh" bash "$0" "$program"
fi

home=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=xcb

# Polls every 10 ms (bounded: 20 s) until the program shows its main window.
wait_for_window() {
  local i
  for i in $(seq 1 2000); do
    if xdotool search --all --onlyvisible --pid "$1" --name '^Purlox$' >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}

times=()
rss=()
for run in $(seq 1 "$runs"); do
  export XDG_CONFIG_HOME=$home/$run/config XDG_DATA_HOME=$home/$run/data XDG_CONFIG_DIRS=$home/$run/xdg
  start=$(date +%s%N)
  "$program" &
  pid=$!
  if ! wait_for_window "$pid"; then
    echo "run $run: the main window did not appear within 20 s" >&2
    exit 1
  fi
  end=$(date +%s%N)
  kib=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  ms=$(((end - start) / 1000000))
  times+=("$ms")
  rss+=("$kib")
  printf 'run %d: first window after %d ms, VmRSS %d KiB\n' "$run" "$ms" "$kib"
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf 'startup_to_first_window_ms median %s (of %d runs)\n' "$(median "${times[@]}")" "$runs"
printf 'rss_when_shown_kib median %s\n' "$(median "${rss[@]}")"
