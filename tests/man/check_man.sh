#!/bin/sh
# Lints the manual pages and checks that `cmake --install` puts them (and
# both executables) in place.
#   check_man.sh CMAKE BUILD_DIR PAGE...
set -u
cmake=$1
build=$2
shift 2
status=0
for page in "$@"; do
  # groff's warnings go to stderr and leave its status at 0: any output fails.
  out=$(groff -ww -man -z "$page" 2>&1)
  if [ -n "$out" ]; then
    echo "groff: $out"
    status=1
  fi
  if command -v mandoc >/dev/null 2>&1; then
    mandoc -T lint -W warning "$page" || status=1
  fi
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  status=1
fi
rm -f "$prefix.log"
for f in bin/vaultquill-engine bin/vaultquillctl share/man/man1/vaultquill-engine.1 \
         share/man/man1/vaultquillctl.1; do
  if [ ! -f "$prefix/$f" ]; then
    echo "not installed: $f"
    status=1
  fi
done
[ $status -eq 0 ] && echo "manual pages lint clean and install"
exit $status
