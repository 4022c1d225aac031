#!/usr/bin/env bash
# The benchmark command: builds the release engine (unless --engine names one),
# then measures it against the floor with bench/bench.py.
#
#   bench/run.sh                 # full run; prints the table
#   bench/run.sh --out FILE      # also writes the table to FILE
#   bench/run.sh --quick         # tiny data, one run: checks the suite works
#   bench/run.sh --engine PATH   # measure this binary instead of building
set -euo pipefail
cd "$(dirname "$0")/.."
engine=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --engine) engine="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ -z "$engine" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release
  engine=build/release/vaultquill-engine
fi
exec python3 bench/bench.py --engine "$engine" "${args[@]}"
