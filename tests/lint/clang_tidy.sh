#!/usr/bin/env bash
# clang-tidy over every translation unit of src/ and tests/ in the build's
# compile_commands.json, with the checks of .clang-tidy (all findings are
# errors). Headers under src/ and tests/ are checked through them.
#   clang_tidy.sh RUN_CLANG_TIDY CLANG_TIDY BUILD_DIR SOURCE_DIR
set -euo pipefail
run=$1 tidy=$2 build=$3 source=$4
cd "$source"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$run" -quiet -clang-tidy-binary "$tidy" -p "$build" -j "$(nproc)" \
  "^$source/(src|tests)/.*\.cc$" >"$log" 2>&1 || status=$?
# The findings, without the per-file counts of suppressed system-header notes.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter=|^$' "$log" || true
exit "$status"
