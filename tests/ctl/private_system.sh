#!/bin/sh
# Runs a command with system folders replaced, meant to run inside
# `unshare -m`: nothing mounted here is seen outside this process's mount
# namespace.
#   private_system.sh [--tmp TMP] SCRATCH FOLDER=SOURCE... -- COMMAND [ARG]...
# Each FOLDER (e.g. /etc/chromium) becomes an empty tmpfs holding a copy of
# the files of SOURCE (a folder of the test). A FOLDER that does not exist is
# made in a tmpfs overlay of its parent, set up below SCRATCH.
# --tmp TMP (for a user namespace, where root's files show as nobody's): the
# command runs in a root of this user's own (a tmpfs holding bind mounts of
# the real root's folders) whose TMP, the folder of temporary folders, holds
# bind mounts of TMP's entries. Otherwise / and TMP would show as another
# user's above every test folder, and doctor rightly warns about an engine
# below folders another user controls.
set -eu
tmp=
if [ "$1" = "--tmp" ]; then
  tmp=$2
  shift 2
fi
scratch=$1
shift
mount --make-rprivate /
n=0
while [ "$1" != "--" ]; do
  folder=${1%%=*}
  source=${1#*=}
  shift
  if [ ! -d "$folder" ]; then
    parent=$(dirname "$folder")
    n=$((n + 1))
    layer=$scratch/layer$n
    mkdir -p "$layer"
    mount -t tmpfs tmpfs "$layer"
    mkdir "$layer/upper" "$layer/work"
    mount -t overlay overlay -o "lowerdir=$parent,upperdir=$layer/upper,workdir=$layer/work" "$parent"
    mkdir "$folder"
  fi
  mount -t tmpfs -o mode=0755 tmpfs "$folder"
  cp -a "$source/." "$folder/"
done
shift
if [ -n "$tmp" ]; then
  # A root of our own: a tmpfs holding the real root's folders (with what
  # was mounted above), and a TMP holding TMP's entries.
  new=$(mktemp -d "$scratch/root.XXXXXX")
  mount -t tmpfs -o mode=0755 tmpfs "$new"
  for entry in /* /.[!.]* /..?*; do
    [ -e "$entry" ] && [ ! -L "$entry" ] && [ "$entry" != "$tmp" ] || continue
    if [ -d "$entry" ]; then mkdir "$new$entry"; else : >"$new$entry"; fi
    mount -n --rbind "$entry" "$new$entry"
  done
  for entry in /*; do
    [ -L "$entry" ] && ln -s "$(readlink "$entry")" "$new$entry"
  done
  mkdir -p "$new$tmp"
  for entry in "$tmp"/* "$tmp"/.[!.]* "$tmp"/..?*; do
    [ -e "$entry" ] && [ ! -L "$entry" ] || continue
    if [ -d "$entry" ]; then mkdir "$new$entry"; else : >"$new$entry"; fi
    mount -n --bind "$entry" "$new$entry" 2>/dev/null || rm -rf "${new:?}$entry"
  done
  # pivot_root, not chroot: a chrooted process may not make a user namespace.
  here=$PWD
  mkdir "$new/.old-root"
  cd "$new"
  PATH=$PATH:/usr/sbin:/sbin pivot_root . .old-root
  umount -n -l /.old-root
  rmdir /.old-root
  cd "$here" 2>/dev/null || cd /
fi
exec "$@"
