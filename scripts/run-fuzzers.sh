#!/bin/sh
# Runs libFuzzer harnesses for a bounded time each. Usage: run-fuzzers.sh BUILD_TREE SECONDS HARNESS...
# The working corpus of each harness lives in BUILD_TREE/corpus/HARNESS and starts from the seeds in
# tests/fuzz/corpus/HARNESS; a crash leaves its input in BUILD_TREE/artifacts and fails the run.
set -eu
tree=$1
seconds=$2
shift 2
status=0
for harness in "$@"; do
    corpus=$tree/corpus/$harness
    mkdir -p "$corpus" "$tree/artifacts"
    echo "== $harness for ${seconds}s"
    if ! "$tree/tests/fuzz/$harness" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$tree/artifacts/$harness-" \
        "$corpus" "tests/fuzz/corpus/$harness" 2>"$tree/$harness.log"; then
        tail -40 "$tree/$harness.log"
        echo "$harness: FAILED (input kept in $tree/artifacts)"
        status=1
    else
        grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$tree/$harness.log" || true
        echo "$harness: clean"
    fi
done
exit $status
