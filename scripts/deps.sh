#!/bin/bash -p
# Installs the Debian packages named on the command line that are missing.
#   scripts/deps.sh PACKAGE...
# Run as root (or with sudo available); does nothing when all are present.
# Without root and without sudo it installs nothing: it names the missing
# packages and the command for root to run, and exits 1.
# -h or --help prints this text.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin IFS=$' \t\n'
umask 022
here="${BASH_SOURCE[0]%/*}"
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=scripts/lib/environment.sh
. "$here/lib/environment.sh"
vq_fixed_environment
set -euo pipefail
for pkg in "$@"; do
  case "$pkg" in
    -h|--help) vq_usage "$here/deps.sh"; exit 0 ;;
    -*) refuse_usage "unknown option $pkg" ;;
  esac
done
missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "There is no sudo here to install them with. As root, run:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    echo "then run this command again." >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
