#!/bin/sh
# What the manual pages and docs/installing.md tell a user about the
# installed program holds for an install made with cmake --install:
# - every document the pages name under /usr/share/doc/vaultquill-engine/ is
#   installed there (share/doc/vaultquill-engine/ under the prefix), and no
#   page sends the reader to the source tree, which an install lacks;
# - the engine takes options with one dash or two exactly when each document
#   says so.
#   check_docs_agree.sh CMAKE BUILD_DIR INSTALLING_DOC PAGE...
set -u
cmake=$1
build=$2
readme=$3
shift 3
status=0
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
  cat "$prefix/install.log"
  exit 1
fi
engine="$prefix/bin/vaultquill-engine"
# One dash always works; two do if the engine accepts --V as it does -V.
"$engine" -V >/dev/null 2>&1 || { echo "$engine -V failed"; exit 1; }
if "$engine" --V >/dev/null 2>&1; then two=1; else two=0; fi

for page in "$@"; do
  # groff writes a hyphen as \-.
  text=$(sed 's/\\-/-/g' "$page")
  for doc in $(printf '%s\n' "$text" | grep -o '/usr/share/doc/vaultquill-engine/[^ ;,)]*' | sort -u); do
    name=${doc#/usr/share/doc/vaultquill-engine/}
    if [ -n "$name" ] && [ ! -f "$prefix/share/doc/vaultquill-engine/$name" ]; then
      echo "$page names $doc, which the install lacks"
      status=1
    fi
  done
  if printf '%s\n' "$text" | grep -n 'source tree\|docs/'; then
    echo "$page sends the reader to the source tree (above)"
    status=1
  fi
done
for doc in "$readme" "$1"; do
  text=$(sed 's/\\-/-/g' "$doc")
  if printf '%s\n' "$text" | grep -Eqi 'one (dash )?or two'; then says=1; else says=0; fi
  if [ "$says" -ne "$two" ]; then
    [ "$two" -eq 1 ] && echo "$doc does not say that options take two dashes too, as the engine does"
    [ "$two" -eq 0 ] && echo "$doc says that options take two dashes, which the engine refuses"
    status=1
  fi
done
[ $status -eq 0 ] && echo "the manual pages and $(basename "$readme") agree with the install and the engine"
exit $status
