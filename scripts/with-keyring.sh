#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus that has a GNOME Keyring of its
# own: its "login" keyring made at start with a throw-away password and left
# unlocked, its files in a temporary folder (the daemon's HOME and XDG
# folders), so that nothing ever reaches the user's own keyring. The daemon's
# process id is in PURLOX_TEST_KEYRING_PID, for a test that stops it to play a
# keyring that does not answer. Everything goes when the command ends.
set -euo pipefail
if [ -z "${PURLOX_PRIVATE_BUS:-}" ]; then
  PURLOX_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
unset PURLOX_PRIVATE_BUS

tmp=$(mktemp -d)
keyring_pid=""
cleanup() {
  if [ -n "$keyring_pid" ]; then
    kill -CONT "$keyring_pid" 2>/dev/null || true
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -m 0700 "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run"
printf '%s' purlox-test-keyring |
  env HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$tmp/daemon.log" 2>&1 &
keyring_pid=$!

# The service is there once it owns its name on the bus; asked before, the bus
# would start a second daemon of its own (D-Bus activation).
has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}
for _ in $(seq 1 300); do
  has_owner && break
  kill -0 "$keyring_pid" 2>/dev/null || break
  sleep 0.1
done
if ! has_owner; then
  echo "with-keyring.sh: gnome-keyring-daemon did not come up" >&2
  cat "$tmp/daemon.log" >&2
  exit 1
fi

export PURLOX_TEST_KEYRING_PID="$keyring_pid"
"$@"
