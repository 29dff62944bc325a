#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test,
# the fuzz tests (label fuzz, under three minutes together) among them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
# poppler-utils: pdftotext and pdftoppm read the printed reports back in the tests.
ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" "${TEST_PACKAGES[@]}" poppler-utils

build=build/test
# Shared layer libraries and line tables only (-g1, enough for the sanitizers' stack traces)
# keep the build near 1.5 GB; with static layers and full debug information each of the many
# test programs carried its own copy of everything and the build took over 9 GB.
flags="-O2 -g1 -DNDEBUG"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALE_SANITIZE=ON \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build "$build" -j "$(jobs)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(jobs)"
