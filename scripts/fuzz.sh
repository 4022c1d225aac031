#!/bin/bash -p
# Long fuzzing by hand: builds the "fuzz" preset and runs every libFuzzer
# target (or the ones named) for SECONDS each, as many at a time as there are
# cores. Findings land in build/fuzz/fuzz/<target>/artifacts/ and make the
# script fail; the corpus grown there is reused by the next run.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 3600 request
# -h or --help prints this text.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin IFS=$' \t\n'
umask 022
here="${BASH_SOURCE[0]%/*}"
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=scripts/lib/environment.sh
. "$here/lib/environment.sh"
vq_fixed_environment
set -euo pipefail
for arg in "$@"; do
  case "$arg" in
    -h|--help) vq_usage "$here/fuzz.sh"; exit 0 ;;
    -*) refuse_usage "unknown option $arg" ;;
  esac
done
case "${1:-600}" in
  '' | *[!0-9]*) refuse_usage "SECONDS must be a whole number, not '$1'" ;;
esac
cd "$here/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json request credential reply options logger)
scripts/deps.sh cmake ninja-build clang libclang-rt-14-dev googletest libgtest-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
# The JSON reader starts from the parser conformance files, the others from
# their own seed corpus.
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} sh -c '
  seeds=tests/fuzz/corpus/$1; [ "$1" = json ] && seeds=tests/data/jsontestsuite
  exec tests/fuzz/run_fuzzer.sh "build/fuzz/$1_fuzz" "$seeds" "build/fuzz/fuzz/$1" "$2"' _ {} "$seconds"
