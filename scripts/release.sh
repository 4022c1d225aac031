#!/bin/bash -p
# Makes a release: every artifact we ship, signed with the keys the releaser
# gives, an SBOM for each executable artifact and SHA256SUMS over all of them,
# into one folder. See usage() and docs/verifying.md.
#
# Everything is made and signed in a temporary folder and moved into the
# output folder only when every step succeeded: a failure (a key that does not
# sign, a build that breaks) leaves the output folder as it was, with nothing
# in it that looks signed. Secrets are read from where the variables point and
# never copied; nothing is written outside the output folder, temporary
# folders and the build folders under build/.
# -h or --help prints the usage.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin IFS=$' \t\n'
umask 022
here="${BASH_SOURCE[0]%/*}"
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=scripts/lib/environment.sh
. "$here/lib/environment.sh"
# Run as root, nothing of the caller's environment but the keys (and the
# build's job count, and the zig that built the macOS archive given with
# --prebuilt, whose version its SBOM names) reaches what the release runs.
vq_fixed_environment RELEASE_GPG_KEY RELEASE_MINISIGN_KEY RELEASE_CODESIGN_CERT RELEASE_CODESIGN_KEY \
  RELEASE_TIMESTAMP_URL GNUPGHOME ZIG CMAKE_BUILD_PARALLEL_LEVEL
set -euo pipefail
NAME=vaultquill-engine

usage() {
  cat <<'EOF'
Usage: scripts/release.sh --out DIR [OPTION]...
Builds every artifact of this commit (Linux packages and tarballs, the macOS
universal archive, the Windows installer and zip, the source archive), signs
them with the keys given below, writes a CycloneDX SBOM for each executable
artifact and SHA256SUMS over everything, and puts it all into DIR (new or
empty). It refuses a tree with changes or a commit without its vVERSION tag.

Options:
  --out DIR            where the release goes (required)
  --allow-dirty        release a tree with uncommitted changes or new files
  --allow-untagged     release a commit that does not carry the tag vVERSION
  --unlisted-keys      sign with keys that packaging/keys/fingerprints does not
                       list (a test release); the summary says so
  --prebuilt DIR       take the Linux packages, tarballs and macOS archive from
                       DIR (scripts/package.sh's output) instead of building;
                       the Windows installer and zip are packed again from
                       the Windows build (so that what they hold is signed)
  --windows-build DIR  that Windows build (default build/package/windows)
  -h, --help           this text

Keys (each optional; with none, the release is unsigned and says so):
  RELEASE_GPG_KEY        OpenPGP key id in GNUPGHOME: SHA256SUMS.asc, the
                         .deb files (debsigs) and the .rpm files (rpmsign)
  RELEASE_MINISIGN_KEY   minisign secret key file: SHA256SUMS.minisig
  RELEASE_CODESIGN_CERT  Authenticode certificate (PEM) and its private key
  RELEASE_CODESIGN_KEY   (PEM): every Windows .exe, installer and uninstaller
  RELEASE_TIMESTAMP_URL  RFC 3161 time-stamp server for the Authenticode
                         signatures (none: not time-stamped)
EOF
}

die() {
  echo "release: $*" >&2
  exit 1
}

out="" allow_dirty=0 allow_untagged=0 unlisted=0 prebuilt="" windows_build=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --out) [ $# -ge 2 ] || { usage >&2; exit 2; }; out=$2; shift ;;
    --prebuilt) [ $# -ge 2 ] || { usage >&2; exit 2; }; prebuilt=$2; shift ;;
    --windows-build) [ $# -ge 2 ] || { usage >&2; exit 2; }; windows_build=$2; shift ;;
    --allow-dirty) allow_dirty=1 ;;
    --allow-untagged) allow_untagged=1 ;;
    --unlisted-keys) unlisted=1 ;;
    *) echo "release: unknown option '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[ -n "$out" ] || { echo "release: --out DIR is required" >&2; usage >&2; exit 2; }
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
if [ -e "$out" ]; then
  [ -d "$out" ] || die "$out exists and is not a folder"
  [ -z "$(ls -A "$out")" ] || die "$out is not empty"
fi
[ -z "$prebuilt" ] || prebuilt="$(cd "$prebuilt" && pwd)" || die "no folder $prebuilt"
[ -z "$windows_build" ] || windows_build="$(cd "$windows_build" && pwd)" || die "no folder $windows_build"
cd "$here/.."
root=$PWD

# ---- What is released ---------------------------------------------------------
version="$(sed -n 's/^project(vaultquill_engine VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || die "no version in CMakeLists.txt"
git rev-parse --verify -q HEAD >/dev/null || die "not a git checkout with a commit"
commit="$(git rev-parse HEAD)"
notes=()
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
  [ "$allow_dirty" -eq 1 ] ||
    die "the tree has uncommitted changes or new files (git status); --allow-dirty releases it anyway"
  notes+=("made from a tree with uncommitted changes: they are not in the source archive")
fi
if ! git tag --points-at HEAD | grep -qx "v$version"; then
  [ "$allow_untagged" -eq 1 ] ||
    die "commit ${commit:0:12} is not tagged v$version; --allow-untagged releases it anyway"
  notes+=("commit ${commit:0:12} carries no tag v$version")
fi
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
export SOURCE_DATE_EPOCH

scripts/deps.sh git gzip coreutils python3 dpkg-dev
[ -z "${RELEASE_GPG_KEY:-}" ] || scripts/deps.sh gnupg debsigs rpm
[ -z "${RELEASE_MINISIGN_KEY:-}" ] || scripts/deps.sh minisign
if [ -n "${RELEASE_CODESIGN_CERT:-}${RELEASE_CODESIGN_KEY:-}" ]; then
  [ -n "${RELEASE_CODESIGN_CERT:-}" ] && [ -n "${RELEASE_CODESIGN_KEY:-}" ] ||
    die "RELEASE_CODESIGN_CERT and RELEASE_CODESIGN_KEY go together: give both or neither"
  scripts/deps.sh osslsigncode openssl
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
stage="$tmp/release"
mkdir "$stage"

# ---- The signing keys, checked against the published list ----------------------
# packaging/keys/fingerprints: one "KIND FINGERPRINT" a line (see its README).
listed() {
  grep -v '^[[:space:]]*#' packaging/keys/fingerprints 2>/dev/null |
    awk -v k="$1" -v f="$2" '$1 == k && $2 == f { found = 1 } END { exit !found }'
}
unlisted_used=()
check_listed() {
  local kind=$1 fpr=$2 what=$3
  listed "$kind" "$fpr" && return 0
  [ "$unlisted" -eq 1 ] ||
    die "$what ($kind $fpr) is not listed in packaging/keys/fingerprints; a key users cannot check against the repository is refused (--unlisted-keys for a test release)"
  unlisted_used+=("$what")
}
gpg_fpr=""
if [ -n "${RELEASE_GPG_KEY:-}" ]; then
  gpg_fpr="$(gpg --batch --with-colons --list-secret-keys -- "$RELEASE_GPG_KEY" 2>/dev/null |
    awk -F: '$1 == "fpr" { print $10; exit }')" || true
  [ -n "$gpg_fpr" ] || die "RELEASE_GPG_KEY=$RELEASE_GPG_KEY: no such secret key in ${GNUPGHOME:-~/.gnupg}"
  check_listed openpgp "$gpg_fpr" "the OpenPGP key"
fi
minisign_pub=""
if [ -n "${RELEASE_MINISIGN_KEY:-}" ]; then
  [ -f "$RELEASE_MINISIGN_KEY" ] || die "RELEASE_MINISIGN_KEY=$RELEASE_MINISIGN_KEY: no such file"
  # The public key recreated from the secret one (a key with a password
  # would ask for it here).
  timeout 60 minisign -R -s "$RELEASE_MINISIGN_KEY" -p "$tmp/minisign.pub" </dev/null >"$tmp/log" 2>&1 ||
    die "RELEASE_MINISIGN_KEY: minisign cannot read the secret key: $(cat "$tmp/log")"
  minisign_pub="$(sed -n 2p "$tmp/minisign.pub")"
  check_listed minisign "$minisign_pub" "the minisign key"
fi
codesign_fpr=""
if [ -n "${RELEASE_CODESIGN_CERT:-}" ]; then
  codesign_fpr="$(openssl x509 -in "$RELEASE_CODESIGN_CERT" -outform DER 2>"$tmp/log" | sha256sum | cut -d' ' -f1)"
  [ -s "$tmp/log" ] && die "RELEASE_CODESIGN_CERT: not a PEM certificate: $(cat "$tmp/log")"
  [ "$(openssl x509 -in "$RELEASE_CODESIGN_CERT" -noout -pubkey)" = \
    "$(openssl pkey -in "$RELEASE_CODESIGN_KEY" -pubout -passin pass: 2>/dev/null)" ] ||
    die "RELEASE_CODESIGN_KEY is not the private key of RELEASE_CODESIGN_CERT (or cannot be read)"
  check_listed authenticode "$codesign_fpr" "the code-signing certificate"
  export SIGN_EXE="$root/scripts/lib/sign_exe.sh" RELEASE_CODESIGN_CERT RELEASE_CODESIGN_KEY
  export RELEASE_TIMESTAMP_URL="${RELEASE_TIMESTAMP_URL:-}"
fi

# ---- The artifacts ---------------------------------------------------------------
# Each kind of artifact, by the names scripts/package.sh gives them, for
# whatever architectures it built.
patterns=("${NAME}_${version}_*.deb" "${NAME}-${version}-*.rpm" "${NAME}-${version}-linux-*.tar.gz"
          "${NAME}-${version}-macos-universal.tar.gz")
windows_patterns=("${NAME}-${version}-windows-*-setup.exe" "${NAME}-${version}-windows-*.zip")
built="$tmp/built"
mkdir "$built"
if [ -n "$prebuilt" ]; then
  for pattern in "${patterns[@]}"; do
    for f in "$prebuilt"/$pattern; do
      [ -f "$f" ] && cp -p "$f" "$built/"
    done
  done
  PACKAGE_OUT="$built" WINDOWS_BUILD="${windows_build:-$root/build/package/windows}" \
    scripts/package.sh --windows-only
else
  # The macOS builds (zig, from the npm registry, as for the test command),
  # then every package.
  . scripts/lib/zig.sh
  zig_fetch || die "could not fetch zig for the macOS builds"
  for arch in x86_64:x86_64 aarch64:arm64; do
    dir=build/release/macos-${arch#*:}
    cmake -B "$dir" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE=cmake/macos/toolchain.cmake \
      -DENGINE_MACOS_ARCH="${arch%%:*}" -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_WERROR=ON
    cmake --build "$dir"
  done
  [ -z "$windows_build" ] || export WINDOWS_BUILD="$windows_build"
  touch "$tmp/started"
  PACKAGE_OUT="$built" MACOS_X86_64_BUILD=build/release/macos-x86_64 \
    MACOS_ARM64_BUILD=build/release/macos-arm64 scripts/package.sh
  # CPack leaves the Linux packages in the preset's folder: those it made now.
  for pattern in "${patterns[@]}"; do
    find build/package/packages -maxdepth 1 -type f -name "$pattern" -newer "$tmp/started" \
      -exec cp -p {} "$built/" \;
  done
fi
missing=()
for pattern in "${patterns[@]}" "${windows_patterns[@]}"; do
  found=0
  for f in "$built"/$pattern; do
    [ -f "$f" ] || continue
    mv "$f" "$stage/"
    found=1
  done
  [ "$found" -eq 1 ] || missing+=("$pattern")
done
[ ${#missing[@]} -eq 0 ] || die "not built: ${missing[*]}"

# The source archive: the commit's tracked files, every entry with the
# commit's time, in git's order, compressed without a name or time stamp.
src="$NAME-$version-src.tar.gz"
git archive --format=tar --prefix="$NAME-$version/" "$commit" | gzip -9n >"$stage/$src"

# ---- Signatures inside the packages ----------------------------------------------
signed=()
if [ -n "$gpg_fpr" ]; then
  for f in "$stage"/*.deb; do
    timeout 300 debsigs --sign=origin -k "$gpg_fpr" "$f" </dev/null >"$tmp/log" 2>&1 ||
      die "debsigs could not sign $(basename "$f"): $(cat "$tmp/log")"
  done
  for f in "$stage"/*.rpm; do
    timeout 300 rpmsign --addsign --define "_gpg_name $gpg_fpr" --define "__gpg $(command -v gpg)" \
      ${GNUPGHOME:+--define "_gpg_path $GNUPGHOME"} "$f" </dev/null >"$tmp/log" 2>&1 ||
      die "rpmsign could not sign $(basename "$f"): $(cat "$tmp/log")"
  done
  signed+=("the .deb files: OpenPGP origin signature (debsigs, for debsig-verify), key $gpg_fpr")
  signed+=("the .rpm files: OpenPGP header signature (rpmsign, for rpm -K), key $gpg_fpr")
fi
if [ -n "$codesign_fpr" ]; then
  stamp="not time-stamped"
  [ -z "$RELEASE_TIMESTAMP_URL" ] || stamp="time-stamped by $RELEASE_TIMESTAMP_URL"
  signed+=("the Windows installer, its uninstaller and the executables in it and in the zip: Authenticode, certificate SHA-256 $codesign_fpr, $stamp")
fi

# ---- SBOMs, checksums, and their signatures ---------------------------------------
for f in "$stage"/*; do
  case "$f" in *-src.tar.gz) continue ;; esac
  python3 scripts/sbom.py "$f" "$version" >"$f.cdx.json" ||
    die "no SBOM for $(basename "$f")"
done
(cd "$stage" && LC_ALL=C ls | xargs -d '\n' sha256sum --) >"$tmp/SHA256SUMS"
mv "$tmp/SHA256SUMS" "$stage/SHA256SUMS"
if [ -n "$gpg_fpr" ]; then
  timeout 300 gpg --batch --yes --local-user "$gpg_fpr!" --armor --detach-sign \
    --output "$stage/SHA256SUMS.asc" "$stage/SHA256SUMS" </dev/null >"$tmp/log" 2>&1 ||
    die "gpg could not sign SHA256SUMS: $(cat "$tmp/log")"
  signed+=("SHA256SUMS: OpenPGP detached signature SHA256SUMS.asc, key $gpg_fpr")
fi
if [ -n "$minisign_pub" ]; then
  timeout 300 minisign -S -s "$RELEASE_MINISIGN_KEY" -m "$stage/SHA256SUMS" \
    -t "$NAME $version SHA256SUMS" </dev/null >"$tmp/log" 2>&1 ||
    die "minisign could not sign SHA256SUMS: $(cat "$tmp/log")"
  signed+=("SHA256SUMS: minisign signature SHA256SUMS.minisig, public key $minisign_pub")
fi

# ---- Into the output folder ---------------------------------------------------------
mkdir -p "$out"
out="$(cd "$out" && pwd)"
for f in "$stage"/*; do
  mv "$f" "$out/"
done

echo "Release $NAME $version (commit ${commit:0:12}) in $out:"
(cd "$out" && LC_ALL=C ls | while IFS= read -r f; do printf '  %10d  %s\n' "$(stat -c %s "$f")" "$f"; done)
for note in ${notes[@]+"${notes[@]}"}; do echo "Note: $note."; done
if [ ${#signed[@]} -eq 0 ]; then
  echo "UNSIGNED release: no signing key was given (RELEASE_GPG_KEY, RELEASE_MINISIGN_KEY, RELEASE_CODESIGN_CERT and RELEASE_CODESIGN_KEY)."
  echo "Only SHA256SUMS and the SBOMs describe it; nothing proves who made it."
else
  echo "Signed:"
  for s in "${signed[@]}"; do echo "  $s"; done
  [ -n "$gpg_fpr" ] || echo "Not signed: SHA256SUMS.asc, the .deb and .rpm files (no RELEASE_GPG_KEY)."
  [ -n "$minisign_pub" ] || echo "Not signed: SHA256SUMS.minisig (no RELEASE_MINISIGN_KEY)."
  [ -n "$codesign_fpr" ] || echo "Not signed: the Windows executables (no RELEASE_CODESIGN_CERT and RELEASE_CODESIGN_KEY)."
  for k in ${unlisted_used[@]+"${unlisted_used[@]}"}; do
    echo "WARNING: $k is not listed in packaging/keys/fingerprints (--unlisted-keys): a test release."
  done
fi
