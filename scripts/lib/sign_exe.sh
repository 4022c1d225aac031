#!/bin/bash -p
# sign_exe.sh FILE: signs one Windows executable in place with Authenticode
# (SHA-256), with the certificate and private key in the PEM files that
# RELEASE_CODESIGN_CERT and RELEASE_CODESIGN_KEY name, and a time stamp from
# RELEASE_TIMESTAMP_URL when that is set. scripts/package.sh runs it on each
# executable before packing it, and makensis on the installer and on the
# uninstaller it writes. The signed file replaces FILE only once signing
# succeeded; any failure leaves FILE as it was and exits non-zero.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin IFS=$' \t\n'
umask 022
set -euo pipefail
usage() { echo "usage: scripts/lib/sign_exe.sh FILE (signs FILE in place with RELEASE_CODESIGN_CERT and RELEASE_CODESIGN_KEY)"; }
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  -*) usage >&2; exit 2 ;;
esac
[ $# -eq 1 ] || { usage >&2; exit 2; }
file=$1
: "${RELEASE_CODESIGN_CERT:?RELEASE_CODESIGN_CERT is not set}"
: "${RELEASE_CODESIGN_KEY:?RELEASE_CODESIGN_KEY is not set}"
signed="$file.signing"
rm -f "$signed"
args=(sign -h sha256 -certs "$RELEASE_CODESIGN_CERT" -key "$RELEASE_CODESIGN_KEY"
      -n "Vaultquill engine")
[ -n "${RELEASE_TIMESTAMP_URL:-}" ] && args+=(-ts "$RELEASE_TIMESTAMP_URL")
if ! timeout 300 osslsigncode "${args[@]}" -in "$file" -out "$signed" </dev/null >"$signed.log" 2>&1; then
  echo "Authenticode signing of $(basename "$file") failed:" >&2
  cat "$signed.log" >&2
  rm -f "$signed" "$signed.log"
  exit 1
fi
rm -f "$signed.log"
chmod --reference="$file" "$signed"
mv -f "$signed" "$file"
