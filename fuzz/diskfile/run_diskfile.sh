#!/bin/sh
# Runs the database-file fuzzer for a bounded time from a fresh corpus seeded with valid
# database files, with "nodes" the B+-tree node fuzzer or with "records" the record-page
# fuzzer from its seeds; further arguments
# go to the fuzzer.
# Usage: run_diskfile.sh <fuzzer> <fuzz_diskfile_seeds> <work folder> <seconds> [files|nodes|records [options]]
set -eu
fuzzer=$1
seeds=$2
work=$3
seconds=$4
mode=${5:-files}
[ $# -ge 5 ] && shift 5 || shift 4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/seeds"
if [ "$mode" = nodes ] || [ "$mode" = records ]; then "$seeds" "$work/seeds" "$mode"; else "$seeds" "$work/seeds"; fi
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=30 -rss_limit_mb=2560 \
  -print_final_stats=1 "$@" "$work/corpus" "$work/seeds"
