#!/usr/bin/env bash
# Runs every fuzz target: first over its committed corpus (seeds, and every
# input that once found a fault), then for SECONDS seconds of new inputs.
# The targets run side by side, as many at once as there are processors:
# each is one thread, so on two processors the six take three rounds.
# usage: fuzz/run_fuzzers.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${2:-$top/out/fuzz}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target; its report goes to $work/$target.report, and its failure
# leaves $work/$target.failed.
fuzz_one() {
  local target=$1
  local exe="$build/${target}_fuzz"
  local corpus="$work/$target"
  local report="$work/$target.report"
  mkdir -p "$corpus"
  cp "$top/fuzz/corpus/$target/"* "$corpus/"
  # Absolute paths throughout: the build target works in a scratch directory.
  if ! "$exe" -close_fd_mask=3 -runs=0 "$top/fuzz/corpus/$target" >"$work/$target.replay.log" 2>&1; then
    { echo "fuzz: $target fails on its committed corpus:"; tail -n 30 "$work/$target.replay.log"; } >"$report"
    touch "$work/$target.failed"
    return
  fi
  if "$exe" -close_fd_mask=3 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$target-" "$corpus" >"$work/$target.log" 2>&1; then
    echo "fuzz: $target: $(grep -E '^Done [0-9]+ runs' "$work/$target.log" || echo done), no faults" >"$report"
  else
    {
      echo "fuzz: $target found a fault:"; tail -n 40 "$work/$target.log"
      for artifact in "$work/$target-"*; do
        [ -e "$artifact" ] && { echo "input ($artifact), base64:"; base64 "$artifact"; }
      done
    } >"$report"
    touch "$work/$target.failed"
  fi
}

targets=(line_reader build word_lists reader spell c_interface)
at_once=$(nproc 2>/dev/null || echo 1)
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$at_once" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait || true

status=0
for target in "${targets[@]}"; do
  cat "$work/$target.report"
  [ -e "$work/$target.failed" ] && status=1
done
exit $status
