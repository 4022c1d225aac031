#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time and fails on any finding.
#   run_fuzzer.sh BINARY SEED_DIR WORK_DIR SECONDS
# New inputs go to WORK_DIR/corpus (the seeds in the repository are only
# read); a crashing, leaking, hanging or memory-hungry input is saved as
# WORK_DIR/artifacts/<kind>-<hash> and the script exits non-zero.
set -euo pipefail
binary=$1 seeds=$2 work=$3
seconds=$4
# The JSON, request and credential targets share a dictionary of JSON pieces and
# the request's own words.
dict=()
case "$(basename "$binary")" in
  json_fuzz|request_fuzz|credential_fuzz) dict=(-dict="$(dirname "$0")/request.dict") ;;
esac
mkdir -p "$work/corpus" "$work/artifacts"
log="$work/last-run.log"
status=0
# -close_fd_mask=2: the code under test logs to standard error; libFuzzer and
# the sanitizers keep reporting on a copy of it.
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  "${dict[@]}" -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
# The last lines say how far the run got; all of it when it failed.
if [ "$status" -ne 0 ]; then
  cat "$log"
  echo "fuzz: $(basename "$binary") FAILED (status $status); inputs in $work/artifacts"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 5 "$log"
echo "fuzz: $(basename "$binary") ok, corpus $(ls "$work/corpus" | wc -l) inputs"
