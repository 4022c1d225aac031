#!/usr/bin/env bash
# Builds an optimised engine, installs it under PREFIX (default ~/.local) and
# serves one real framed request with it, printing the reply.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="${1:-$HOME/.local}"
scripts/deps.sh cmake ninja-build g++ git findutils openssh-client

cmake --preset release -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build --preset release
cmake --install build/release
engine="$prefix/bin/vaultquill-engine"
"$engine" -V
echo "Request: {\"cmd\":\"GetPaths\"}"
body='{"cmd":"GetPaths"}'
printf "\\x$(printf %02x ${#body})\\x00\\x00\\x00%s" "$body" | "$engine" | tail -c +5
echo
