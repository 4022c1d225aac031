#!/usr/bin/env bash
# Builds an optimised engine, installs it under PREFIX/bin and registers the
# installed engine with Firefox, Chrome and Chromium.
#
#   scripts/install.sh [PREFIX] [-c CHROME_ID]... [-m FIREFOX_ID]...
#
# Run as a normal user: PREFIX defaults to ~/.local and the manifests go to
# that user's browser folders. Run as root: PREFIX defaults to /usr/local and
# the manifests go to the system-wide folders, which every user's browser
# reads, so the engine must be where every user can run it.
# -c and -m add extension ids to the built-in ones; they go to the engine's -i.
set -euo pipefail
cd "$(dirname "$0")/.."
root=0
[ "$(id -u)" -eq 0 ] && root=1
if [ "$root" -eq 1 ]; then
  prefix=/usr/local
  # Folders and files made here must be readable by every user.
  umask 022
else
  prefix="$HOME/.local"
fi
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  prefix="$1"
  shift
fi
case "$prefix" in
  /*) ;;
  *) prefix="$(pwd)/$prefix" ;;
esac

# As root, every user's browser starts the engine: each folder on the way to
# PREFIX/bin must let others through. Checked before building, on the part of
# the path that exists, and again on the installed file.
others_can_run() {
  # Asked as the unprivileged account, so every permission bit on the way counts.
  command -v setpriv >/dev/null || return 0
  setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$1"
}
refuse_prefix() {
  echo "install.sh: other users cannot reach $1, so their browsers could not start" >&2
  echo "the engine registered system-wide from $prefix/bin." >&2
  echo "Run \"scripts/install.sh\" as root without a prefix (installs to /usr/local)," >&2
  echo "or choose a prefix every user can reach, or run it as a normal user for a" >&2
  echo "per-user install." >&2
  exit 1
}
if [ "$root" -eq 1 ]; then
  existing="$prefix/bin"
  while [ ! -e "$existing" ]; do existing="$(dirname "$existing")"; done
  others_can_run "$existing" || refuse_prefix "$existing"
fi

scripts/deps.sh cmake ninja-build g++ git findutils openssh-client

cmake --preset release -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build --preset release
cmake --install build/release
engine="$(cd "$prefix/bin" && pwd)/vaultquill-engine"
"$engine" -V
if [ "$root" -eq 1 ]; then
  others_can_run "$engine" || refuse_prefix "$engine"
  echo "Running as root: registering the engine system-wide."
fi
# -v shows where each manifest went.
"$engine" -i -v "$@"
echo "Installed $engine and registered it with the browsers."
echo "To remove: \"$engine\" -u -v && rm \"$engine\""
