#!/usr/bin/env bash
# Installs what is missing, builds Purlox (warnings are errors) and runs every test through ctest;
# then builds and runs the whole suite once more with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every fuzz target for a short fixed time
# (scripts/fuzz.sh; PURLOX_FUZZ_SECONDS, default 20 s each). Exits non-zero
# when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "== Build and test (RelWithDebInfo)"
configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPURLOX_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DPURLOX_SANITIZE=ON -DPURLOX_BUILD_BENCH=OFF -DPURLOX_WERROR=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Fuzz targets (${PURLOX_FUZZ_SECONDS:-20} s each)"
bash scripts/fuzz.sh "${PURLOX_FUZZ_SECONDS:-20}"
