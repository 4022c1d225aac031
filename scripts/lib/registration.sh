# shellcheck shell=bash disable=SC2034  # vq_* results: read by the scripts that source this
# Sourced by scripts/install.sh and scripts/uninstall.sh (bash): which engine
# the browsers start, and who installed it. Several installs of the engine
# (the package in /usr, install.sh in one prefix or more) share one host
# name, so the browsers start whichever registered last; each install must
# know whose registration it is looking at before it writes or removes one.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin IFS=$' \t\n'
umask 022

# vq_manifest_engine FILE: prints the program that the manifest FILE names
# (its "path"), when it is a plain path without escapes; nothing otherwise.
vq_manifest_engine() {
  [ -f "$1" ] || return 0
  tr -d '\n' < "$1" | sed -n 's/.*"path"[[:space:]]*:[[:space:]]*"\(\/[^"\\]*\)".*/\1/p'
}

# vq_wrapper_names FILE ENGINE: true when FILE is a Flatpak wrapper written by
# vaultquillctl register that starts ENGINE.
vq_wrapper_names() {
  [ -f "$1" ] && grep -qxF -- "exec /usr/bin/flatpak-spawn --host --watch-bus -- '$2' \"\$@\"" "$1"
}

# vq_files_of CTL SCOPE_OPTION BROWSER: the files that "vaultquillctl
# unregister" would remove for BROWSER (its manifest, and a Flatpak wrapper),
# one per line; nothing for a browser without a folder in that scope.
vq_files_of() {
  local ctl="$1" scope="$2" browser="$3" out
  # shellcheck disable=SC2086  # scope is "" or "--system"
  out="$("$ctl" unregister --browser "$browser" $scope --print 2>/dev/null)" || return 0
  printf '%s\n' "$out" | sed -n 's/^would remove //p'
}

# vq_manifest_of CTL SCOPE_OPTION BROWSER: the first of those, the manifest.
vq_manifest_of() {
  vq_files_of "$@" | sed -n 1p
}

# vq_browsers CTL: the names of the browsers that CTL knows, one per line.
vq_browsers() {
  "$1" browsers | sed -n 's/^\([a-z0-9-][a-z0-9-]*\)\t.*/\1/p'
}

# vq_engine_browsers CTL: the names of the browsers whose manifests the
# engine's own -i writes and -u removes (their rows in 'CTL browsers' end
# with a line "-i and -u: ..."), one per line, in the order -i writes them:
# the Firefox form first, then the Chrome form.
vq_engine_browsers() {
  "$1" browsers | awk -F '\t' '/^[a-z0-9-]+\t/ { id = $1; ff = index($2, "(firefox manifest") > 0 }
    /^\t-i and -u:/ { if (ff) f = f id "\n"; else c = c id "\n" } END { printf "%s%s", f, c }'
}

# vq_registration_names MANIFEST ENGINE: true when MANIFEST names ENGINE,
# directly or through the Flatpak wrapper it names.
vq_registration_names() {
  local manifest="$1" engine="$2" named
  named="$(vq_manifest_engine "$manifest")"
  [ -n "$named" ] || return 1
  [ "$named" = "$engine" ] && return 0
  vq_wrapper_names "$named" "$engine"
}

# vq_origin ENGINE: sets vq_origin_text to who installed ENGINE, and
# vq_remove_text to the command that removes that install, as far as this
# machine tells: the package (dpkg or rpm), scripts/install.sh (its record
# beside the engine) or a copy put there by hand.
vq_origin_text="" vq_remove_text=""
vq_origin() {
  local engine="$1" top package=""
  top="$(dirname -- "$(dirname -- "$engine")")"
  if command -v dpkg-query >/dev/null &&
     dpkg-query -S -- "$engine" 2>/dev/null | grep -q '^vaultquill-engine: '; then
    package="apt remove vaultquill-engine"
  # rpm is asked only where dpkg is not the system's package manager: on a
  # Debian system Debian's rpm keeps a database of its own in ~/.rpmdb, which
  # asking would create in the user's home.
  elif ! command -v dpkg-query >/dev/null && command -v rpm >/dev/null &&
       rpm -qf -- "$engine" 2>/dev/null | grep -q '^vaultquill-engine-'; then
    package="rpm -e vaultquill-engine"
  fi
  if [ -n "$package" ]; then
    vq_origin_text="installed by the package vaultquill-engine"
    vq_remove_text="$package"
  elif [ -f "$top/share/vaultquill-engine/install_info.txt" ]; then
    vq_origin_text="installed by scripts/install.sh into $top"
    vq_remove_text="scripts/uninstall.sh $top"
  else
    vq_origin_text="put there by hand or by another tool"
    vq_remove_text="rm $engine"
  fi
}
