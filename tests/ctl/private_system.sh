#!/bin/sh
# Runs a command with system folders replaced, meant to run inside
# `unshare -m`: nothing mounted here is seen outside this process's mount
# namespace.
#   private_system.sh SCRATCH FOLDER=SOURCE... -- COMMAND [ARG]...
# Each FOLDER (e.g. /etc/chromium) becomes an empty tmpfs holding a copy of
# the files of SOURCE (a folder of the test). A FOLDER that does not exist is
# made in a tmpfs overlay of its parent, set up below SCRATCH.
set -eu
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
exec "$@"
