#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and libFuzzer in build-fuzz/ and runs
# each one as a test for the given number of seconds (default 20), starting
# from its seed corpus in fuzz/corpus/<target>/. A crashing input is kept in
# build-fuzz/fuzz/crashes/; new inputs found on the way in build-fuzz/fuzz/corpus/.
#
#   bash scripts/fuzz.sh              # 20 s each, as the test command runs them
#   bash scripts/fuzz.sh 600          # ten minutes each
#   bash scripts/fuzz.sh 3600 fuzz_registry_text   # one target for an hour
#   bash scripts/fuzz.sh --build-only 20           # build only (scripts/test.sh, beside other tests)
#   bash scripts/fuzz.sh --no-build 20             # run what --build-only built
# As many targets run at a time as there are processors.
set -euo pipefail
cd "$(dirname "$0")/.."

build=yes
run=yes
case "${1:-}" in
  --build-only) run=no; shift ;;
  --no-build) build=no; shift ;;
esac
seconds=${1:-20}
only=${2:-}

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Configured every time: the seconds are part of the test commands, not of the programs.
# Line tables only (-g1): a crash's stack still names files and lines.
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DPURLOX_FUZZ=ON -DPURLOX_UNITY_LIBRARIES=ON \
  -DPURLOX_BUILD_TESTS=OFF -DPURLOX_BUILD_BENCH=OFF -DPURLOX_FUZZ_SECONDS="$seconds" "${launcher[@]}" >/dev/null
if [ "$build" = yes ]; then
  cmake --build build-fuzz -j "$(nproc)" --target purlox_fuzzers
fi
[ "$run" = yes ] || exit 0

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-fuzz --output-on-failure -j "$(nproc)" ${only:+-R "^${only}\$"}
