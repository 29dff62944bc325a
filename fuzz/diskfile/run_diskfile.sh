#!/bin/sh
# Runs the database-file fuzzer for a bounded time from a fresh corpus seeded with valid
# database files, with "nodes" the B+-tree node fuzzer or with "records" the record-page
# fuzzer from its seeds; further arguments
# go to the fuzzer.
# Usage: run_diskfile.sh <fuzzer> <fuzz_diskfile_seeds> <work folder> <seconds on eight cores> [files|nodes|records [options]]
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
mode=${5:-files}
[ $# -ge 5 ] && shift 5 || shift 4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/seeds"
if [ "$mode" = nodes ] || [ "$mode" = records ]; then "$seeds" "$work/seeds" "$mode"; else "$seeds" "$work/seeds"; fi
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=30 -rss_limit_mb=2560 \
  -print_final_stats=1 "$@" "$work/corpus" "$work/seeds"
