#!/usr/bin/env bash
# Builds the release configuration, makes the sample databases and starts the flight
# planner. The planner's window does not exist yet: until it does, this runs the quick smoke
# suite of the flight computation so that a newcomer sees the release build work.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(jobs)"
# The four sample databases (and the user database's key file) next to where the planner
# program is built, from the public data in data/: the whole world. A second run with
# unchanged data finds them up to date and rebuilds nothing.
"$build/tools/make-databases" --data data --out "$build/app"
echo "The planner program is not built yet; running the flight-computation smoke suite instead."
ctest --test-dir "$build" -L planner --output-on-failure -j "$(jobs)"
