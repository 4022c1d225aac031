#!/bin/bash -p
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
# What it installed, the folders it created (the browsers' folders too) and
# how it registered are kept in PREFIX/share/vaultquill-engine, where
# scripts/uninstall.sh finds them. The last install registered is the one the
# browsers start (the package's or another prefix's included): it says which
# engine they started before and how to remove that install.
# -h or --help prints this text.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin IFS=$' \t\n'
umask 022
here="${BASH_SOURCE[0]%/*}"
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=scripts/lib/environment.sh
. "$here/lib/environment.sh"
vq_fixed_environment
set -euo pipefail
# Relative folders given are relative to where this is run.
caller="$PWD"
build="" prefix_given=0 given="" ids=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) vq_usage "$here/install.sh"; exit 0 ;;
    --build-dir)
      [ $# -ge 2 ] || refuse_usage "--build-dir needs a folder"
      build="$(cd "$caller" && cd "$2" && pwd)"
      shift 2 ;;
    -c|-m)
      [ $# -ge 2 ] && [ -n "$2" ] || refuse_usage "$1 needs an extension id"
      ids+=("$1" "$2")
      shift 2 ;;
    -*) refuse_usage "unknown option $1" ;;
    *)
      [ "$prefix_given" -eq 0 ] || refuse_usage "one PREFIX at most (got $given and $1)"
      given="$1" prefix_given=1
      shift ;;
  esac
done
cd "$here/.."
root=0
[ "$(id -u)" -eq 0 ] && root=1
if [ "$root" -eq 1 ]; then
  prefix=/usr/local
  # Folders and files made here must be readable by every user.
  umask 022
else
  prefix="$HOME/.local"
fi
if [ "$prefix_given" -eq 1 ]; then prefix="$given"; fi
# Absolute and without "." or "..", as the record names it. As root, links
# on the way are resolved here, once: root then works on the folders
# themselves, which the checks below keep out of other users' reach, never
# through a link that someone could point elsewhere afterwards.
if [ "$root" -eq 1 ]; then
  prefix="$(cd "$caller" && realpath -m -- "$prefix")"
else
  prefix="$(cd "$caller" && realpath -m -s -- "$prefix")"
fi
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

# As root, everything installed here is run or read by root and by every
# user's browser: PREFIX and every folder written in it (and each folder above
# them) must be root's alone, or another user could replace the engine
# between the copy and its run, or plant a link where root writes. Missing
# folders are made by root itself (mode 0755) right away, so no one else can
# make them while the build runs. Checked before building, and again, with
# every folder the trial install shows, right before installing.
# shellcheck source=scripts/lib/root_only.sh
. scripts/lib/root_only.sh
record="$prefix/share/vaultquill-engine"
refuse_untrusted() {
  echo "install.sh: $vq_why." >&2
  echo "Other users than root could change what root installs and runs there, so nothing" >&2
  echo "was installed in $prefix. Choose a PREFIX that only root can change" >&2
  echo "(such as the default /usr/local), or run install.sh as that user for a per-user install." >&2
  exit 1
}
check_root_only() {
  [ "$root" -eq 1 ] || return 0
  vq_root_folders "$prefix" "$@" || refuse_untrusted
  local f
  # The record is read and replaced: only root's own regular files.
  for f in "$record/install_manifest.txt" "$record/install_info.txt"; do
    if [ -e "$f" ] || [ -L "$f" ]; then vq_root_only "$f" file || refuse_untrusted; fi
  done
}
# Folders made by this run stay empty if it fails before installing: removed.
cleanup_made() {
  local i
  for (( i = ${#vq_made[@]} - 1; i >= 0; i-- )); do rmdir -- "${vq_made[i]}" 2>/dev/null || true; done
}
installed=0
stage=""
on_exit() {
  local status=$?
  [ -z "$stage" ] || rm -rf -- "$stage"
  [ "$installed" -eq 1 ] || cleanup_made
  exit "$status"
}
trap on_exit EXIT
check_root_only "$prefix" "$prefix/bin" "$prefix/share/man/man1" \
  "$prefix/share/doc/vaultquill-engine" "$record"
made_first=("${vq_made[@]+"${vq_made[@]}"}")

if [ -z "$build" ]; then
  scripts/deps.sh cmake ninja-build g++ lld git findutils openssh-client
  cmake --preset release -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build --preset release
  build="$PWD/build/release"
fi

# A trial install into an empty folder shows what installing puts where,
# before anything is installed: the files, and the folders that do not exist
# yet, which installing creates (the record's own folder included).
# As root, the folders checked before building are checked again right
# before the trial: a folder handed to another user while the build ran is
# refused before root writes anything. The trial folder itself is a folder of
# root's (mode 0700) made outside PREFIX, in the system's temporary folder
# (TMPDIR is not the caller's any more, see vq_fixed_environment): nothing
# on its way is another user's to rename or replace, and it is checked, by
# its path and by the device and inode that mktemp made, before and after
# cmake writes into it as root.
if [ "$root" -eq 1 ]; then
  check_root_only "$prefix" "$prefix/bin" "$prefix/share/man/man1" \
    "$prefix/share/doc/vaultquill-engine" "$record"
fi
stage="$(mktemp -d)"
stage_identity=""
check_stage() {
  [ "$root" -eq 1 ] || return 0
  local identity
  vq_root_only --sticky-ok "$stage" folder || {
    echo "install.sh: the trial install's folder: $vq_why; nothing was installed in $prefix." >&2
    exit 1
  }
  identity="$(stat -c '%d:%i:%u:%a' -- "$stage")"
  if [ -z "$stage_identity" ]; then
    stage_identity="$identity"
  elif [ "$identity" != "$stage_identity" ]; then
    echo "install.sh: the trial install's folder $stage was replaced while cmake wrote in it" >&2
    echo "(device:inode:owner:mode $stage_identity, now $identity); nothing was installed in $prefix." >&2
    exit 1
  fi
}
check_stage
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
check_stage
mkdir -p "$stage$record"
files="$(cd "$stage" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort)"
folders="$(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\.||' | LC_ALL=C sort)"
# Folders that this run made itself before building were missing too.
created="$(printf '%s\n' "$folders" | while IFS= read -r folder; do
    [ -n "$folder" ] || continue
    [ -d "$folder" ] || printf '%s\n' "$folder"
  done
  printf '%s\n' "${made_first[@]+"${made_first[@]}"}" | sed '/^$/d')"
created="$(printf '%s\n' "$created" | sed '/^$/d' | LC_ALL=C sort -u)"
rm -rf -- "$stage"
stage=""

# Again, right before installing: each folder that installing writes in.
mapfile -t install_folders < <(printf '%s\n' "$folders" |
  awk -v p="$prefix" 'index($0, p "/") == 1 || $0 == p')
check_root_only "$prefix" "${install_folders[@]}"
# A file already there that is not root's alone (cmake keeps a file it finds
# up to date) would stay another user's to change.
if [ "$root" -eq 1 ]; then
  while IFS= read -r f; do
    if [ -n "$f" ] && { [ -e "$f" ] || [ -L "$f" ]; }; then vq_root_only "$f" file || refuse_untrusted; fi
  done <<< "$files"
fi
installed=1
cmake --install "$build" --prefix "$prefix"
# An earlier install into this prefix counts too: its files and the folders
# it created are removed with this one's.
mkdir -p "$record"
if [ "$root" -eq 1 ]; then
  registered="registered system-wide"
else
  registered="registered per-user $(id -u) ${HOME:-}"
fi
old_files="" old_created="" old_browser=""
if [ -f "$record/install_manifest.txt" ]; then old_files="$(cat "$record/install_manifest.txt")"; fi
if [ -f "$record/install_info.txt" ]; then
  old_created="$(sed -n 's/^created //p' "$record/install_info.txt")"
  # What the earlier install's -i made and took over from (see below).
  old_browser="$(grep -E '^(browser-folder|replaced) ' "$record/install_info.txt" || true)"
fi
# Written beside and renamed over the record: never through a link there.
printf '%s\n%s\n' "$old_files" "$files" | sed '/^$/d' | LC_ALL=C sort -u |
  vq_replace_file "$record/install_manifest.txt"
{
  echo "$registered"
  printf '%s\n%s\n' "$old_created" "$created" | sed '/^$/d' | LC_ALL=C sort -u | sed 's/^/created /'
  [ -z "$old_browser" ] || printf '%s\n' "$old_browser"
} | vq_replace_file "$record/install_info.txt"

if [ "$root" -eq 1 ]; then
  # Root runs only the engine (and vaultquillctl) it checked: a regular file
  # of root's, writable by no one else, in folders that only root can change
  # (checked above and here again). So no one else can replace it between
  # this check and the runs below.
  engine="$prefix/bin/vaultquill-engine"
  ctl="$prefix/bin/vaultquillctl"
  for f in "$engine" "$ctl"; do
    vq_root_only "$f" file || { echo "install.sh: $vq_why: root does not run it." >&2; exit 1; }
  done
  scope=--system
else
  engine="$(cd "$prefix/bin" && pwd)/vaultquill-engine"
  ctl="$prefix/bin/vaultquillctl"
  scope=""
fi
vq_run_plain "$engine" -V
if [ "$root" -eq 1 ]; then
  others_can_run "$engine" || refuse_prefix "$engine"
  echo "Running as root: registering the engine system-wide."
fi

# Before registering: which engine the browsers start now (another install's,
# if any), and which of the browsers' folders -i is about to create, so that
# uninstall.sh removes those again once they are empty.
# shellcheck source=scripts/lib/registration.sh
. scripts/lib/registration.sh
# -i names the engine as the system reports it, links resolved.
engine_real="$(realpath -e -- "$engine")"
previous="" browser_folders=() manifests=()
for browser in $(vq_engine_browsers "$ctl"); do
  file="$(vq_manifest_of "$ctl" "$scope" "$browser")"
  [ -n "$file" ] || continue
  manifests+=("$file")
  named="$(vq_manifest_engine "$file")"
  if [ -z "$previous" ] && [ -n "$named" ] && [ "$named" != "$engine" ] &&
     [ "$named" != "$engine_real" ]; then
    previous="$named"
  fi
  folder="$(dirname -- "$file")"
  while [ ! -e "$folder" ] && [ ! -L "$folder" ]; do
    browser_folders+=("$folder")
    folder="$(dirname -- "$folder")"
  done
done

# The install taken over from had recorded the folders its -i made: this
# registration lives in them now, so its removal removes them (the other
# install's removal keeps them, as they are not empty). Only lines naming a
# folder on the way to one of the manifests are taken, and as root only from
# a record that is root's alone.
if [ -n "$previous" ]; then
  # The package keeps its list in /var/lib/vaultquill-engine, one folder a line.
  previous_record="$(dirname -- "$(dirname -- "$previous")")/share/vaultquill-engine/install_info.txt"
  pattern='s/^browser-folder //p'
  if [ "$previous" = /usr/bin/vaultquill-engine ]; then
    previous_record=/var/lib/vaultquill-engine/browser-folders
    pattern='/^\//p'
  fi
  if [ -f "$previous_record" ] && { [ "$root" -eq 0 ] || vq_root_only "$previous_record" file; }; then
    while IFS= read -r folder; do
      for m in "${manifests[@]}"; do
        case "$m" in "$folder"/*) [ ! -d "$folder" ] || browser_folders+=("$folder"); break ;; esac
      done
    done < <(sed -n "$pattern" "$previous_record")
  fi
fi

# -v shows where each manifest went.
vq_run_plain "$engine" -i -v "${ids[@]+"${ids[@]}"}"
# Said registered only when seen: each manifest -i was to write names this engine.
for file in "${manifests[@]+"${manifests[@]}"}"; do
  named="$(vq_manifest_engine "$file")"
  if [ "$named" != "$engine_real" ]; then
    echo "install.sh: after the engine's -i, $file names ${named:-no engine}, not $engine_real:" >&2
    echo "the registration failed, so the browsers do not start this engine." >&2
    exit 1
  fi
done
[ "${#manifests[@]}" -gt 0 ] || {
  echo "install.sh: vaultquillctl names no browser folder to register in; nothing was registered." >&2
  exit 1
}

# Recorded: the folders -i made, and the engine it took over from.
{
  cat "$record/install_info.txt"
  for folder in "${browser_folders[@]+"${browser_folders[@]}"}"; do
    [ ! -d "$folder" ] || printf 'browser-folder %s\n' "$folder"
  done
} | awk '!seen[$0]++' | { if [ -n "$previous" ]; then sed '/^replaced /d'; echo "replaced $previous"; else cat; fi; } |
  vq_replace_file "$record/install_info.txt"

echo "Installed $engine and registered it: the browsers now start $engine_real."
if [ -n "$previous" ]; then
  vq_origin "$previous"
  echo "Before, they started $previous ($vq_origin_text)."
  echo "That engine stays installed but unused; to remove it: $vq_remove_text"
  echo "(that leaves this registration in place)."
fi
if [ "$root" -eq 0 ]; then
  # A system-wide registration stays for the other users; this user's
  # browsers read their own folders first.
  system_file="$(vq_manifest_of "$ctl" --system firefox)"
  system_engine="$(vq_manifest_engine "$system_file")"
  if [ -n "$system_engine" ] && [ "$system_engine" != "$engine_real" ]; then
    vq_origin "$system_engine"
    echo "The system-wide registration of $system_engine ($vq_origin_text) stays for other users;"
    echo "this user's browsers start $engine."
  fi
fi
printf 'To remove: %q %q\n' "$PWD/scripts/uninstall.sh" "$prefix"
