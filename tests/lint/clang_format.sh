#!/bin/sh
# The code's layout is the one .clang-format describes: every .cc and .h
# under src/ and tests/ must come out of clang-format unchanged, except the
# files of clang_format_pending.txt, written before .clang-format and not
# reformatted since (a file leaves the list once it is formatted).
#   clang_format.sh CLANG_FORMAT SOURCE_DIR
set -u
format=$1
src=$2
pending="$(dirname -- "$0")/clang_format_pending.txt"
cd "$src" || exit 1
status=0
checked=0
for f in $(find src tests -name '*.cc' -o -name '*.h' | LC_ALL=C sort); do
  case "$f" in tests/data/*) continue ;; esac
  if grep -qxF "$f" "$pending"; then
    if "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
      echo "note: $f is formatted now: take it off $(basename -- "$pending")"
    fi
    continue
  fi
  checked=$((checked + 1))
  if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "$f is not laid out as .clang-format says (clang-format -i $f):"
    "$format" "$f" | diff -u "$f" - | head -n 20
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "$checked files laid out as .clang-format says"
exit $status
