#!/usr/bin/env bash
# Builds the benchmark programs and runs every one (or those named: "bench.sh BTree"),
# each printing the engine's figure beside its outside anchor's and the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

# The benchmarks alone, in their own folder, with link-time optimisation: the engine's small
# accessors are spread over many files and only the linker can inline them across files, as
# SQLite, one file, is compiled whole. (The stringop-overflow warnings GCC gives at that link
# are false alarms: it fears a length could be negative where it never is.) The plain release
# build runs the engine's SQL about 15% slower.
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
  -DCMAKE_EXE_LINKER_FLAGS=-Wno-stringop-overflow >/dev/null
cmake --build "$build" --target benchmarks -j "$(jobs)"
if [ $# -eq 0 ]; then
  set -- $(cd "$build/bench" && ls bench_* 2>/dev/null | sed 's/^bench_//')
fi
for name in "$@"; do
  echo "== $name"
  "$build/bench/bench_$name"
done
