# shellcheck shell=bash
# Sourced first by every bash script in scripts/, right after it has set its
# own PATH, IFS and umask: what the caller's environment may still decide.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
IFS=$' \t\n'
umask 022
export PATH
# Functions the caller exported, should this shell have imported any (a
# shell started as "bash -p", as the scripts start, imports none).
while IFS= read -r vq_name; do unset -f "$vq_name"; done < <(compgen -A function)
unset -v vq_name

# vq_fixed_environment [NAME...]: run as root, every program this script
# starts gets HOME (root's own), the system PATH above and the NAMEs given
# (settings the script reads and checks itself), nothing else the caller set:
# a variable left by `su` without `-` (LD_*, LOCPATH, BASH_ENV, a locale, a
# TMPDIR) must not reach what runs as root. A normal user's environment stays
# as it is, PATH aside.
vq_fixed_environment() {
  [ "$EUID" -eq 0 ] || return 0
  local name keep
  while IFS= read -r name; do
    case "$name" in PATH | PWD) continue ;; esac
    for keep in "$@"; do [ "$name" != "$keep" ] || continue 2; done
    unset -v "$name" 2>/dev/null || true
  done < <(compgen -e)
  HOME=~root
  export HOME PATH
}

# vq_usage FILE: the comment at the top of FILE (its usage), without "# ".
vq_usage() {
  sed -n '2,/^[^#]/{/^#/!q;s/^# \{0,1\}//p}' "$1"
}

# vq_plain_lines: standard input to standard output, as the engine's log
# shows in a file: without colour codes and without the blank line that
# follows each line on a terminal. Kept as it is when OUTPUT_FD (default 1)
# is a terminal.
vq_plain_lines() {
  if [ -t "${1:-1}" ]; then cat; else sed -e $'s/\x1b\\[[0-9;?]*[ -/]*[@-~]//g' -e '/^[[:space:]]*$/d'; fi
}

# vq_run_plain COMMAND [ARG]...: runs COMMAND, its standard error (where the
# engine logs) through vq_plain_lines; its exit status.
vq_run_plain() {
  { "$@" 2>&1 1>&3 3>&- | vq_plain_lines 2 >&2; } 3>&1
}
