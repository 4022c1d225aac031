#!/bin/bash -p
# Undoes scripts/install.sh:
#
#   scripts/uninstall.sh [PREFIX]
#
# Removes every registration that names the installed engine, with the
# installed vaultquillctl, in the scope install.sh registered in (root: the
# system-wide folders; a normal user: that user's, with the HOME it had),
# Flatpak wrappers included; leaves one that names another engine. Then it
# removes every file that install.sh installed under PREFIX, and each folder
# that install.sh or the engine's -i created, if it is empty. PREFIX defaults
# to what install.sh takes: ~/.local for a normal user, /usr/local for root.
# What to remove comes from the record that install.sh keeps in
# PREFIX/share/vaultquill-engine.
# -h or --help prints this text.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin IFS=$' \t\n'
umask 022
here="${BASH_SOURCE[0]%/*}"
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=scripts/lib/environment.sh
. "$here/lib/environment.sh"
vq_fixed_environment
set -euo pipefail
root=0
[ "$(id -u)" -eq 0 ] && root=1
if [ "$root" -eq 1 ]; then
  prefix=/usr/local
else
  prefix="${HOME:-}/.local"
fi
case "${1:-}" in
  -h|--help) vq_usage "$here/uninstall.sh"; exit 0 ;;
  --) shift ;;
  -*) refuse_usage "unknown option $1" ;;
esac
[ $# -le 1 ] || refuse_usage "one PREFIX at most"
[ $# -eq 1 ] && prefix="$1"
# As install.sh names it: absolute, without "." or "..". As root, with the
# links on the way resolved once, as install.sh resolved them: root then reads
# the record and runs the engine in the folders it checked, never through a
# link that someone could point elsewhere between the check and the use.
if [ "$root" -eq 1 ]; then
  prefix="$(realpath -m -- "$prefix")"
else
  prefix="$(realpath -m -s -- "$prefix")"
fi

record="$prefix/share/vaultquill-engine"
manifest="$record/install_manifest.txt"
info="$record/install_info.txt"
engine="$prefix/bin/vaultquill-engine"
nothing() {
  echo "uninstall.sh: $1; nothing was removed." >&2
  exit 1
}
if [ ! -f "$manifest" ] || [ ! -f "$info" ]; then
  nothing "no record of scripts/install.sh in $prefix (looked for $manifest and $info)"
fi

# As root, the record says what to delete: it, and every folder on the way to
# what it names, must be out of other users' reach (owned by root, writable by
# no one else, or a sticky folder such as /tmp that root's entries are safe in;
# no link on the way): scripts/lib/root_only.sh, shared with install.sh.
# shellcheck source=scripts/lib/root_only.sh
. "$(dirname -- "$0")/lib/root_only.sh"
check_trusted() {
  [ "$root" -eq 1 ] || return 0
  local path="$1"
  # What does not exist (any more) could be made by whoever may write the
  # nearest folder that does.
  while [ ! -e "$path" ] && [ ! -L "$path" ]; do path="$(dirname -- "$path")"; done
  [ "$path" = "$1" ] || set -- "$path"
  vq_root_only --sticky-ok "$@" ||
    nothing "other users than root can change $1, so its contents cannot be trusted ($vq_why)"
}
check_trusted "$manifest" file
check_trusted "$info" file

# Registered as the record says, so unregistered the same way.
read -r kind scope uid home < "$info" || true
if [ "$kind $scope" = "registered system-wide" ]; then
  [ "$root" -eq 1 ] || nothing "install.sh ran as root and registered the engine system-wide: run this as root"
  home="${HOME:-}"
elif [ "$kind $scope" = "registered per-user" ] && [ -n "${uid:-}" ]; then
  [ "$(id -u)" = "$uid" ] ||
    nothing "install.sh registered the engine for the user with uid $uid only: run this as that user"
else
  nothing "$info does not say how the engine was registered"
fi

# Only what lies under PREFIX is removed; created folders may also be the
# folders above it that did not exist before. A ".." could lead anywhere.
plain() {
  case "$1" in
    /*/../*|/*/..|/../*|*/./*|*/.) nothing "$2 names $1, a path through \".\" or \"..\"" ;;
    /*) ;;
    *) nothing "$2 names $1, which is not an absolute path" ;;
  esac
}
files=() folders=()
while IFS= read -r f; do
  [ -n "$f" ] || continue
  plain "$f" install_manifest.txt
  case "$f" in
    "$prefix"/*) files+=("$f") ;;
    *) nothing "$manifest names $f, which is not under $prefix" ;;
  esac
  check_trusted "$(dirname -- "$f")"
done < "$manifest"
while IFS= read -r line; do
  case "$line" in
    "created "*) ;;
    *) continue ;;
  esac
  d="${line#created }"
  plain "$d" install_info.txt
  case "$prefix/" in
    "$d"/*) ;;
    *) case "$d" in
         "$prefix"/*) ;;
         *) nothing "$info names the folder $d, which is neither under $prefix nor above it" ;;
       esac ;;
  esac
  check_trusted "$(dirname -- "$d")"
  folders+=("$d")
done < "$info"

# The browsers' folders that -i created: each one of the folders on the way
# to a manifest of this scope, or nothing is removed.
if [ "$kind $scope" = "registered system-wide" ]; then scope_option=--system; else scope_option=""; fi
ctl="$prefix/bin/vaultquillctl"
if [ ! -x "$ctl" ]; then
  nothing "$ctl is missing, so it cannot remove the registration (remove the manifests that name $engine by hand)"
fi
# Root runs only the vaultquillctl it checked: a regular file of root's,
# writable by no one else, in folders that only root can change, so no one
# else can replace it between this check and the runs.
check_trusted "$ctl" file
# shellcheck source=scripts/lib/registration.sh
. "$(dirname -- "$0")/lib/registration.sh"
browser_folders=()
mapfile -t ordinary < <(for b in $(vq_engine_browsers "$ctl"); do
  HOME="$home" vq_manifest_of "$ctl" "$scope_option" "$b"; done)
while IFS= read -r line; do
  case "$line" in
    "browser-folder "*) ;;
    *) continue ;;
  esac
  d="${line#browser-folder }"
  plain "$d" install_info.txt
  known=0
  for m in "${ordinary[@]}"; do
    case "$m" in "$d"/*) known=1 ;; esac
  done
  [ "$known" -eq 1 ] || nothing "$info names the folder $d, which holds no browser's manifest"
  check_trusted "$(dirname -- "$d")"
  browser_folders+=("$d")
done < "$info"
replaced="$(sed -n 's/^replaced //p' "$info" | tail -n 1)"

# -i names the engine as the system reports it, links resolved.
engine_real="$(realpath -e -- "$engine" 2>/dev/null || printf '%s' "$engine")"
# Every browser's registration that names this engine goes (a Flatpak
# browser's through the wrapper it runs); one that names another engine is
# another install's, and stays.
removed=0 foreign=() unregistered=()
declare -A foreign_files=()
while IFS= read -r browser; do
  registration="$(HOME="$home" vq_manifest_of "$ctl" "$scope_option" "$browser")"
  [ -n "$registration" ] || continue
  if vq_registration_names "$registration" "$engine" ||
     vq_registration_names "$registration" "$engine_real"; then
    # shellcheck disable=SC2086  # "" or --system
    HOME="$home" "$ctl" unregister --browser "$browser" $scope_option
    removed=1
    unregistered+=("$browser")
  elif [ -f "$registration" ] && [ -z "${foreign_files[$registration]+x}" ]; then
    named="$(vq_manifest_engine "$registration")"
    foreign+=("$browser: ${named:-a manifest that names no plain path} ($registration)")
    foreign_files[$registration]=1
  fi
done < <(vq_browsers "$ctl")

removed_files=0 removed_folders=0
for f in "${files[@]}"; do
  if [ -d "$f" ] && [ ! -L "$f" ]; then
    echo "uninstall.sh: kept $f: a folder now, not the file that was installed" >&2
  elif [ -e "$f" ] || [ -L "$f" ]; then
    rm -f -- "$f"
    removed_files=$((removed_files + 1))
  fi
done
rm -f -- "$manifest" "$info"
status=0
declare -A kept=()
# Deepest first: a folder's own folders sort after it. Only the deepest folder
# kept is named; the folders above it stay because of it.
while IFS= read -r d; do
  if [ -z "$d" ] || [ ! -d "$d" ]; then continue; fi
  others=0
  for entry in "$d"/* "$d"/.[!.]* "$d"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    [ -n "${kept[$entry]+x}" ] || others=1
    kept[$d]=1
  done
  if [ -z "${kept[$d]+x}" ]; then
    if rmdir -- "$d"; then removed_folders=$((removed_folders + 1)); else status=1; fi
  elif [ "$others" -eq 1 ]; then
    echo "uninstall.sh: kept $d: it holds files that install.sh did not put there"
  fi
done < <(printf '%s\n' "${folders[@]+"${folders[@]}"}" | LC_ALL=C sort -r)
# The browsers' folders that -i created, deepest first, if nothing else is in them.
while IFS= read -r d; do
  if [ -z "$d" ] || [ ! -d "$d" ] || [ -L "$d" ]; then continue; fi
  if rmdir -- "$d" 2>/dev/null; then removed_folders=$((removed_folders + 1)); continue; fi
  # Another install's registration keeps it, and that install removes it.
  for f in "${!foreign_files[@]}"; do
    case "$f" in "$d"/*) continue 2 ;; esac
  done
  echo "uninstall.sh: kept $d: it holds files of the browser's own"
done < <(printf '%s\n' "${browser_folders[@]+"${browser_folders[@]}"}" | LC_ALL=C sort -r -u)

if [ "${#unregistered[@]}" -gt 0 ]; then
  echo "Removed the engine's registration with: ${unregistered[*]}."
elif [ "${#foreign[@]}" -gt 0 ]; then
  echo "Removed no registration: no browser's manifest names $engine; another engine took them over."
else
  echo "Removed no registration: no browser's manifest names $engine (none was left to remove)."
fi
if [ "${#foreign[@]}" -gt 0 ]; then
  echo "Left the registrations of another engine (another install's, which it removes itself):"
  printf '  %s\n' "${foreign[@]}"
fi
echo "Removed from $prefix what scripts/install.sh installed: $removed_files of the ${#files[@]} files it recorded" \
  "(the others were gone already), $removed_folders folders it created, and its record."
if [ "$removed" -eq 1 ] && [ -n "$replaced" ] && [ -x "$replaced" ]; then
  vq_origin "$replaced"
  echo "No engine is registered now. $replaced ($vq_origin_text), which the browsers"
  echo "started before this install, is still there; to register it again: $replaced -i"
fi
exit "$status"
