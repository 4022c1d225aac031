# shellcheck shell=bash disable=SC2034  # vq_why, vq_made: read by the scripts that source this
# Sourced by scripts/install.sh and scripts/uninstall.sh (bash): what root
# reads, writes, removes or runs must be out of every other user's reach.
#
# A path is out of reach when, walking from / down to it, no part is a link
# (whoever may write the folder that holds a link may point it elsewhere
# after the check), every part is owned by root, and no part is writable by
# group or others, except a folder above the place root acts in that is
# sticky (such as /tmp): there others cannot rename or remove root's
# entries. The paths given are absolute, without "." or "..", and already
# resolved (realpath), so that a link anywhere means someone made one since.
#
# vq_why holds the reason when a check fails.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin IFS=$' \t\n'
umask 022
vq_why=""

# vq_root_part PATH STRICT: PATH itself (lstat, never followed) is owned by
# root and writable by no one else; STRICT=0 lets a sticky folder through.
vq_root_part() {
  local path="$1" strict="$2" owner mode type
  if [ -L "$path" ]; then
    vq_why="$path is a link (owner uid $(stat -c %u -- "$path")), and root follows no link it has not checked"
    return 1
  fi
  read -r owner mode type < <(stat -c '%u %a %F' -- "$path") || {
    vq_why="$path cannot be examined"
    return 1
  }
  if [ "$owner" -ne 0 ]; then
    vq_why="$path belongs to the user with uid $owner, not to root"
    return 1
  fi
  if (( (8#$mode & 8#022) != 0 )); then
    if [ "$strict" -eq 1 ] || [ "$type" != directory ] || [ ! -k "$path" ]; then
      vq_why="$path is writable by other users than root (mode $mode)"
      return 1
    fi
  fi
}

# vq_root_only [--sticky-ok] PATH [KIND]: PATH exists and it and every folder
# above it are out of other users' reach. PATH itself must not be writable by
# others even if sticky unless --sticky-ok; the folders above it may be
# sticky. KIND is "file" (a regular file), "folder" or "any" (the default).
vq_root_only() {
  local strict=1
  if [ "$1" = --sticky-ok ]; then strict=0; shift; fi
  local path="$1" kind="${2:-any}" part="" rest
  case "$path" in
    /*) ;;
    *) vq_why="$path is not an absolute path"; return 1 ;;
  esac
  rest="${path#/}"
  vq_root_part / 0 || return 1
  while [ -n "$rest" ]; do
    part="$part/${rest%%/*}"
    [ "$rest" = "${rest#*/}" ] && rest="" || rest="${rest#*/}"
    if [ ! -e "$part" ] && [ ! -L "$part" ]; then
      vq_why="$part does not exist"
      return 1
    fi
    if [ "$part" = "$path" ]; then
      vq_root_part "$part" "$strict" || return 1
    else
      vq_root_part "$part" 0 || return 1
      if [ ! -d "$part" ]; then vq_why="$part is not a folder"; return 1; fi
    fi
  done
  case "$kind" in
    file) [ -f "$path" ] || { vq_why="$path is not a regular file"; return 1; } ;;
    folder) [ -d "$path" ] || { vq_why="$path is not a folder"; return 1; } ;;
  esac
}

# vq_root_folders TOP FOLDER...: as vq_root_only for each FOLDER, creating
# each missing folder on the way with mode 0755 as root itself (one mkdir at a
# time, never -p, so a folder that someone else makes first is examined, not
# taken). TOP and the folders under it must not be writable by others at all;
# the folders above TOP may be sticky. Appends each folder it made to the
# array vq_made.
vq_made=()
vq_root_folders() {
  local top="$1" folder part rest strict
  shift
  for folder in "$@"; do
    part=""
    rest="${folder#/}"
    vq_root_part / 0 || return 1
    while [ -n "$rest" ]; do
      part="$part/${rest%%/*}"
      [ "$rest" = "${rest#*/}" ] && rest="" || rest="${rest#*/}"
      if [ ! -e "$part" ] && [ ! -L "$part" ] && mkdir -m 0755 -- "$part" 2>/dev/null; then
        vq_made+=("$part")
      fi
      case "$part/" in
        "$top"/*) strict=1 ;;
        *) strict=0 ;;
      esac
      vq_root_part "$part" "$strict" || return 1
      [ -d "$part" ] || { vq_why="$part is not a folder"; return 1; }
    done
  done
}

# vq_replace_file DEST: writes standard input to DEST without following a
# link there: into a new file in DEST's folder (mktemp: O_EXCL, mode 0600),
# then renamed over DEST, which replaces a link instead of writing through it.
# The file gets the mode that the umask gives a new file.
vq_replace_file() {
  local dest="$1" tmp
  tmp="$(mktemp -- "$(dirname -- "$dest")/.$(basename -- "$dest").XXXXXX")" || return 1
  if ! cat > "$tmp" || ! chmod "$(printf '%o' $(( 8#666 & ~8#$(umask) )))" -- "$tmp" ||
     ! mv -f -T -- "$tmp" "$dest"; then
    rm -f -- "$tmp"
    return 1
  fi
}
