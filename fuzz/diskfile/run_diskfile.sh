#!/bin/sh
# Runs the database-file fuzzer for a bounded time from a fresh corpus seeded with valid
# database files. Usage: run_diskfile.sh <fuzz_diskfile> <fuzz_diskfile_seeds> <work folder> <seconds>
set -eu
fuzzer=$1
seeds=$2
work=$3
seconds=$4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/seeds"
"$seeds" "$work/seeds"
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=30 -rss_limit_mb=2560 \
  -print_final_stats=1 "$work/corpus" "$work/seeds"
