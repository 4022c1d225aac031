#!/usr/bin/env bash
# Builds an optimised engine, installs it under PREFIX/bin (default ~/.local)
# and registers the installed engine with Firefox, Chrome and Chromium.
#
#   scripts/install.sh [PREFIX] [-c CHROME_ID]... [-m FIREFOX_ID]...
#
# -c and -m add extension ids to the built-in ones; they go to the engine's -i.
# Run as a normal user, the manifests go to that user's browser folders; run as
# root, to the system-wide ones (the engine must then sit where every user can
# run it, e.g. PREFIX=/usr/local).
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="$HOME/.local"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  prefix="$1"
  shift
fi
scripts/deps.sh cmake ninja-build g++ git findutils openssh-client

cmake --preset release -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build --preset release
cmake --install build/release
engine="$(cd "$prefix/bin" && pwd)/vaultquill-engine"
"$engine" -V

if [ "$(id -u)" -eq 0 ]; then
  echo "Running as root: registering the engine system-wide."
fi
# -v shows where each manifest went.
"$engine" -i -v "$@"
echo "Installed $engine and registered it with the browsers."
echo "To remove: \"$engine\" -u -v && rm \"$engine\""
