#!/usr/bin/env bash
# Runs every fuzz target: first over its committed corpus (seeds, and every
# input that once found a fault), then for SECONDS seconds of new inputs.
# usage: fuzz/run_fuzzers.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${2:-$top/out/fuzz}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for target in line_reader build word_lists reader; do
  exe="$build/${target}_fuzz"
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp "$top/fuzz/corpus/$target/"* "$corpus/"
  # Absolute paths throughout: the build target works in a scratch directory.
  if ! "$exe" -close_fd_mask=3 -runs=0 "$top/fuzz/corpus/$target" >"$work/$target.replay.log" 2>&1; then
    echo "fuzz: $target fails on its committed corpus:"; tail -n 30 "$work/$target.replay.log"; status=1; continue
  fi
  if "$exe" -close_fd_mask=3 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$target-" "$corpus" >"$work/$target.log" 2>&1; then
    echo "fuzz: $target: $(grep -E '^Done [0-9]+ runs' "$work/$target.log" || echo done), no faults"
  else
    echo "fuzz: $target found a fault:"; tail -n 40 "$work/$target.log"
    for artifact in "$work/$target-"*; do
      [ -e "$artifact" ] && { echo "input ($artifact), base64:"; base64 "$artifact"; }
    done
    status=1
  fi
done
exit $status
