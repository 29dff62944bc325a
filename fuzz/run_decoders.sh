#!/bin/sh
# Runs a fuzzer for a bounded time from a fresh corpus seeded with valid inputs.
# Usage: run_decoders.sh <fuzzer> <seed writer> <work folder> <seconds on eight cores> [libFuzzer options]
# The options given after the seconds follow the defaults below and so override them.
set -eu
fuzzer=$1
seeds=$2
work=$3
seconds=$4
# The length given is for eight cores. The fuzz tests share the machine with each other and
# with the rest of the tests, so with fewer cores each gets its share of that time (a quarter
# on two cores), never under ten seconds: the run shrinks with the machine instead of
# holding a small one up.
cores=$(nproc 2>/dev/null || echo 8)
[ "$cores" -gt 8 ] && cores=8
floor=10
[ "$seconds" -lt "$floor" ] && floor=$seconds
seconds=$((seconds * cores / 8))
[ "$seconds" -lt "$floor" ] && seconds=$floor
shift 4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/seeds"
"$seeds" "$work/seeds"
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=30 -rss_limit_mb=2560 \
  -print_final_stats=1 "$@" "$work/corpus" "$work/seeds"
