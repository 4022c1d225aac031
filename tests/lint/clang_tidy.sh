#!/usr/bin/env bash
# clang-tidy over one translation unit of src/ or tests/, with the compile
# command the build used and the checks of .clang-tidy (all findings are
# errors). Headers under src/ and tests/ are checked through the files that
# include them. CTest runs one of these per file, side by side.
#   clang_tidy.sh CLANG_TIDY BUILD_DIR SOURCE_DIR FILE
set -euo pipefail
tidy=$1 build=$2 source=$3 file=$4
cd "$source"
# A file the build does not compile has no compile command, and clang-tidy
# would guess its flags: fail, so the file is either built or listed as
# excluded in tests/lint/tests.cmake.
if ! grep -qF "\"file\": \"$file\"" "$build/compile_commands.json"; then
  echo "clang-tidy: $file is not compiled in $build"
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$tidy" -quiet -p "$build" "$file" >"$log" 2>&1 || status=$?
# The findings, without the counts of suppressed system-header notes.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter=|^$' "$log" || true
exit "$status"
