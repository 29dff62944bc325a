#!/bin/sh
# Runs a fuzzer for a bounded time from a fresh corpus seeded with valid inputs.
# Usage: run_decoders.sh <fuzzer> <seed writer> <work folder> <seconds> [libFuzzer options]
# The options given after the seconds follow the defaults below and so override them.
set -eu
fuzzer=$1
seeds=$2
work=$3
seconds=$4
shift 4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/seeds"
"$seeds" "$work/seeds"
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=30 -rss_limit_mb=2560 \
  -print_final_stats=1 "$@" "$work/corpus" "$work/seeds"
