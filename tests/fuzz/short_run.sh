#!/usr/bin/env bash
# The bounded fuzzing run of every test run, on a scratch copy of the seed corpus: libFuzzer adds
# the inputs it finds to its corpus directory, and the build's seeds stay as the build made them
# (scripts/fuzz.sh does the same for its longer runs).
#
#   short_run.sh FUZZER SEED_DIR ARTIFACT_PREFIX SECONDS
set -euo pipefail
fuzzer=$1 seeds=$2 artifacts=$3 seconds=$4
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$seeds"/* "$corpus"/
ASAN_OPTIONS=detect_leaks=1 "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$artifacts" "$corpus"
