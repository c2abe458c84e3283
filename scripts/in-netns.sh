#!/usr/bin/env bash
# Runs a command inside a private network namespace in which only the loopback
# interface exists (and is up). A server there may listen on a fixed port such
# as 110 without touching the machine's own network, and name lookups fail at
# once because no name server can be reached.
set -euo pipefail
inner='ip link set lo up && exec "$@"'
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net -- sh -c "$inner" sh "$@"
else
  exec unshare --map-root-user --net -- sh -c "$inner" sh "$@"
fi
