#!/usr/bin/env bash
# Builds an optimised engine, installs it under PREFIX/bin and registers the
# installed engine with Firefox, Chrome and Chromium.
#
#   scripts/install.sh [--build-dir DIR] [PREFIX] [-c CHROME_ID]... [-m FIREFOX_ID]...
#
# Run as a normal user: PREFIX defaults to ~/.local and the manifests go to
# that user's browser folders. Run as root: PREFIX defaults to /usr/local and
# the manifests go to the system-wide folders, which every user's browser
# reads, so the engine must be where every user can run it.
# -c and -m add extension ids to the built-in ones; they go to the engine's -i.
# --build-dir installs from a folder already built (no package check, no
# release build).
#
# What it installed, the folders it created and how it registered are kept in
# PREFIX/share/vaultquill-engine, where scripts/uninstall.sh finds them.
set -euo pipefail
# Relative folders given are relative to where this is run.
caller="$PWD"
cd "$(dirname "$0")/.."
build=""
if [ "${1:-}" = "--build-dir" ]; then
  [ $# -ge 2 ] || { echo "install.sh: --build-dir needs a folder" >&2; exit 2; }
  build="$(cd "$caller" && cd "$2" && pwd)"
  shift 2
fi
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
# Absolute and without "." or "..", as the record names it.
prefix="$(cd "$caller" && realpath -m -s -- "$prefix")"
case "$prefix" in
  *$'\n'*) echo "install.sh: a prefix with a line break cannot be recorded for uninstall.sh" >&2; exit 2 ;;
esac
[ "$prefix" != / ] || { echo "install.sh: / is not a prefix" >&2; exit 2; }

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

if [ -z "$build" ]; then
  scripts/deps.sh cmake ninja-build g++ lld git findutils openssh-client
  cmake --preset release -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build --preset release
  build="$PWD/build/release"
fi

# A trial install into an empty folder shows what installing puts where,
# before anything is installed: the files, and the folders that do not exist
# yet, which installing creates (the record's own folder included).
record="$prefix/share/vaultquill-engine"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir -p "$stage$record"
files="$(cd "$stage" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort)"
created="$(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\.||' | LC_ALL=C sort |
  while IFS= read -r folder; do [ -d "$folder" ] || printf '%s\n' "$folder"; done)"
rm -rf "$stage"

cmake --install "$build" --prefix "$prefix"
# An earlier install into this prefix counts too: its files and the folders
# it created are removed with this one's.
mkdir -p "$record"
if [ "$root" -eq 1 ]; then
  registered="registered system-wide"
else
  registered="registered per-user $(id -u) ${HOME:-}"
fi
old_files="" old_created=""
if [ -f "$record/install_manifest.txt" ]; then old_files="$(cat "$record/install_manifest.txt")"; fi
if [ -f "$record/install_info.txt" ]; then
  old_created="$(sed -n 's/^created //p' "$record/install_info.txt")"
fi
printf '%s\n%s\n' "$old_files" "$files" | sed '/^$/d' | LC_ALL=C sort -u \
  > "$record/install_manifest.txt"
{
  echo "$registered"
  printf '%s\n%s\n' "$old_created" "$created" | sed '/^$/d' | LC_ALL=C sort -u | sed 's/^/created /'
} > "$record/install_info.txt"

engine="$(cd "$prefix/bin" && pwd)/vaultquill-engine"
"$engine" -V
if [ "$root" -eq 1 ]; then
  others_can_run "$engine" || refuse_prefix "$engine"
  echo "Running as root: registering the engine system-wide."
fi
# -v shows where each manifest went.
"$engine" -i -v "$@"
echo "Installed $engine and registered it with the browsers."
printf 'To remove: %q %q\n' "$PWD/scripts/uninstall.sh" "$prefix"
