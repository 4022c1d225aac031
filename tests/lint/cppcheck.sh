#!/usr/bin/env bash
# cppcheck over src/ and tests/ (the macOS-only files included: cppcheck
# needs no macOS headers to read them). Any finding fails; suppressions are
# listed with their reasons in cppcheck-suppressions.txt.
#   cppcheck.sh CPPCHECK BUILD_DIR SOURCE_DIR
set -euo pipefail
cppcheck=$1 build=$2 source=$3
cd "$source"
exec "$cppcheck" --error-exitcode=1 --quiet --std=c++20 --language=c++ \
  --enable=warning,performance,portability,style --inline-suppr \
  --library=posix --library=googletest \
  --suppressions-list=tests/lint/cppcheck-suppressions.txt \
  -I src -I "$build/generated" -I tests -j "$(nproc)" \
  src tests/*.cc tests/*/*.cc tests/*/*.h packaging/*.cc
