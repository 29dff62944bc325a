#!/usr/bin/env bash
# Builds the release programs, makes the sample databases beside the planner and starts it.
# For a person at a display; the window tests run offscreen under scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

build=build/release
# The programs only: the test suites are scripts/test.sh's.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(jobs)" --target make-databases Orvale4 OR84UPDATE
# The four sample databases (and the user database's key file) next to where the planner
# program is built, from the public data in data/: the whole world. A second run with
# unchanged data finds them up to date and rebuilds nothing.
"$build/tools/make-databases" --data data --out "$build/app"
exec "$build/app/Orvale4" "$@"
