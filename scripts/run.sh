#!/usr/bin/env bash
# Installs what is missing, builds Purlox (the two programs, not the tests and
# benchmarks) and starts it. Without a display the program itself says so (and
# how to run it on a virtual one) and ends with 1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The two programs only: the tests and benchmarks are built by scripts/test.sh.
cmake --build build -j "$(nproc)" --target purlox purlox-cli

exec build/app/purlox "$@"
