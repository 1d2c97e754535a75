#!/usr/bin/env bash
# Builds the core (no Qt) with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ and runs the core tests there, the fuzz corpus replays
# and the conversion of every file of ../shared/testdata/hard-inputs
# (hard_input.*) included. Run by hand and by .ci/run; it exits non-zero when
# the build fails, a test fails or a sanitizer reports.
#
#   tools/check-sanitizers.sh [extra ctest arguments, e.g. -R Gif]
#
# CORVELANE_JOBS sets the build's parallelism (default: the processor count).
set -euo pipefail
CORVELANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$CORVELANE_ROOT/tools/setup.sh"
corvelane_install_packages
jobs=${CORVELANE_JOBS:-$(nproc)}
build="$CORVELANE_ROOT/build-sanitize"
cmake -S "$CORVELANE_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCORVELANE_SANITIZE=ON -DCORVELANE_UI=OFF -DCORVELANE_BENCH=OFF -DCORVELANE_HARD_INPUTS=ON \
      -DCORVELANE_WERROR=OFF
cmake --build "$build" -j "$jobs"
# Large-allocation tests expect a refusal, not an abort of the sanitizer's allocator.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
# Leaks the libraries keep themselves, each with the reason it is not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$CORVELANE_ROOT/tools/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600 "$@"
