#!/usr/bin/env bash
# Installs what is missing, builds Purlox and starts it. Without a display the
# program itself says so (and how to run it on a virtual one) and ends with 1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

exec build/app/purlox "$@"
