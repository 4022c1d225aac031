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

# What root may trust (vq_root_only), for the settings kept below.
# shellcheck source=scripts/lib/root_only.sh
. "${BASH_SOURCE[0]%/*}/root_only.sh"

# vq_fixed_environment [NAME...]: run as root, every program this script
# starts gets HOME (root's own), the system PATH above and the NAMEs given
# (settings the script reads and checks itself), nothing else the caller set:
# a variable left by `su` without `-` (LD_*, LOCPATH, BASH_ENV, a locale, a
# TMPDIR) must not reach what runs as root. A normal user's environment stays
# as it is, PATH aside.
#
# Two kinds of setting stay, because a machine's network may need them to
# reach the package registries at all: where TLS clients (npm, curl, git,
# Python) find the certificate authorities to trust, and only when it names
# a file or folder that root alone controls (vq_root_only), so that no other
# user can put an authority of their own between root and what it downloads;
# and the proxy settings, which carry only what those checked connections
# send.
vq_trust_settings="NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE REQUESTS_CA_BUNDLE GIT_SSL_CAINFO"
vq_proxy_settings="http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY"
vq_fixed_environment() {
  [ "$EUID" -eq 0 ] || return 0
  local name keep
  while IFS= read -r name; do
    case "$name" in PATH | PWD) continue ;; esac
    for keep in "$@"; do [ "$name" != "$keep" ] || continue 2; done
    for keep in $vq_proxy_settings; do [ "$name" != "$keep" ] || continue 2; done
    for keep in $vq_trust_settings; do
      [ "$name" = "$keep" ] || continue
      vq_root_only "${!name}" && continue 3
    done
    unset -v "$name" 2>/dev/null || true
  done < <(compgen -e)
  HOME=~root
  export HOME PATH
}

# refuse_usage MESSAGE: a wrong command line. The running script's name with
# MESSAGE and its usage on standard error, then status 2 (the script has set
# "here" to its own folder before sourcing this file).
refuse_usage() {
  echo "${0##*/}: $1" >&2
  vq_usage "$here/${0##*/}" >&2
  exit 2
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
