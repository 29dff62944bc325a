#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark (or those named: "bench.sh BTree"),
# each printing the engine's figure beside its outside anchor's and the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(jobs)"
if [ $# -eq 0 ]; then
  set -- $(cd "$build/bench" && ls bench_* 2>/dev/null | sed 's/^bench_//')
fi
for name in "$@"; do
  echo "== $name"
  "$build/bench/bench_$name"
done
