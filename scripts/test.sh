#!/usr/bin/env bash
# Installs what is missing, builds Purlox (warnings are errors) and runs every test through ctest;
# then builds and runs the whole suite once more with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every fuzz target for a short fixed time
# (scripts/fuzz.sh; PURLOX_FUZZ_SECONDS, default 20 s each). Exits non-zero
# when any test fails.
#
# The tests mostly wait (on servers, sessions, displays), so each test phase
# runs beside the build of the next tree, which gets only the processor time
# the tests leave (nice). Uses ccache when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# Twice as many tests as processors: most of a test's time is waiting, and each has bounds of tens of seconds.
test_jobs=$((jobs * 2))
seconds=${PURLOX_FUZZ_SECONDS:-20}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}

# A build beside a test phase: at a lower priority (10: the tests come first, yet the build keeps a share on a
# machine busy with other work, which 19 would starve), in a process group of its own (so that an early end of
# this script stops it whole), its output kept in a log that is shown when it fails.
background_pid=""
background_log=""
stop_background() {
  [ -n "$background_pid" ] && kill -- -"$background_pid" 2>/dev/null || true
}
trap stop_background EXIT
build_in_background() {
  background_log=$1
  shift
  setsid nice -n 10 "$@" >"$background_log" 2>&1 &
  background_pid=$!
}
wait_for_background() {
  local status=0
  wait "$background_pid" || status=$?
  background_pid=""
  if [ "$status" -ne 0 ]; then
    cat "$background_log" >&2
    echo "The build above failed ($background_log)." >&2
    exit "$status"
  fi
}

# The sanitizer tree builds the benchmark programs too (built, not run: they only have to keep building), so the
# first tree is ready for its tests sooner. Both keep line tables only (-g1): enough for every backtrace and
# sanitizer report to name files and lines, and full debug information would double the optimised build's time.
# Both compile each library's units a few at a time as one (PURLOX_UNITY_LIBRARIES): the first tree's libraries
# then take 80 processor seconds instead of 185. A unit that does not include what it uses is still found by a
# developer's build (scripts/run.sh, or any tree without the option), which compiles every unit alone.
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DPURLOX_UNITY_LIBRARIES=ON -DPURLOX_WERROR=ON -DPURLOX_BUILD_BENCH=OFF
# The second tree is built by clang++ (as the fuzz targets are): it compiles it in 60 % of g++'s time (314 against
# 520 processor seconds), and its warnings, errors here too, are a second compiler's view of the code. The program
# itself and the first tree stay g++'s.
configure build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
  -DPURLOX_SANITIZE=ON -DPURLOX_UNITY_LIBRARIES=ON -DPURLOX_BUILD_BENCH=ON -DPURLOX_WERROR=ON

echo "== Build and test (RelWithDebInfo)"
cmake --build build -j "$jobs"
mkdir -p build-asan
build_in_background build-asan/build.log cmake --build build-asan -j "$jobs"
ctest --test-dir build --output-on-failure -j "$test_jobs"

echo "== Build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
wait_for_background
tail -n 1 build-asan/build.log
mkdir -p build-fuzz
build_in_background build-fuzz/build.log bash scripts/fuzz.sh --build-only "$seconds"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j "$test_jobs"

echo "== Fuzz targets ($seconds s each, $jobs at a time)"
wait_for_background
tail -n 1 build-fuzz/build.log
bash scripts/fuzz.sh --no-build "$seconds"
