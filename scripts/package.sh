#!/usr/bin/env bash
# Builds the packages into build/package/packages/:
#   vaultquill-engine_VERSION_ARCH.deb, vaultquill-engine-VERSION-1.ARCH.rpm and
#   vaultquill-engine-VERSION-linux-ARCH.tar.gz, from the `package` preset;
#   vaultquill-engine-VERSION-macos-universal.tar.gz, when the two macOS
#   cross-builds exist (build/macos-x86_64 and build/macos-arm64, made by
#   scripts/test.sh; other folders through MACOS_X86_64_BUILD and
#   MACOS_ARM64_BUILD): their executables joined into universal ones by llvm-lipo.
#
# --macos-only makes only the macOS archive (the test command's last stage,
# whose Linux packages the dev stage's tests have built and checked).
#
# Time stamps come from SOURCE_DATE_EPOCH, by default the time of the last
# commit, so two runs on one commit give the same .deb bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake ninja-build g++ lld git gzip dpkg-dev rpm
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}"
export SOURCE_DATE_EPOCH

macos_only=0
[ "${1:-}" = "--macos-only" ] && macos_only=1
out="$PWD/build/package/packages"
if [ "$macos_only" -eq 0 ]; then
  cmake --workflow --preset package
else
  mkdir -p "$out"
fi

mac_x86="${MACOS_X86_64_BUILD:-build/macos-x86_64}"
mac_arm="${MACOS_ARM64_BUILD:-build/macos-arm64}"
if [ ! -f "$mac_x86/cmake_install.cmake" ] || [ ! -f "$mac_arm/cmake_install.cmake" ]; then
  echo "No macOS cross-builds in $mac_x86 and $mac_arm: no macOS archive (scripts/test.sh makes them)."
  [ "$macos_only" -eq 0 ] || exit 1
  ls -1 "$out"/*.deb "$out"/*.rpm "$out"/*.tar.gz
  exit 0
fi
scripts/deps.sh llvm-14
lipo=llvm-lipo-14
version="$(sed -n 's/^ENGINE_VERSION:STRING=//p' "$mac_x86/CMakeCache.txt")"
name="vaultquill-engine-$version-macos-universal"
stage="$PWD/build/package/macos"
rm -rf "$stage"
# Each architecture's install tree (executables, man pages); the x86-64 one
# becomes the archive, its executables replaced by universal ones.
cmake --install "$mac_x86" --prefix "$stage/x86_64"
cmake --install "$mac_arm" --prefix "$stage/arm64"
mv "$stage/x86_64" "$stage/$name"
for exe in "$stage/$name"/bin/*; do
  other="$stage/arm64/bin/$(basename "$exe")"
  [ -f "$other" ] || { echo "$other is missing from the arm64 build" >&2; exit 1; }
  "$lipo" -create "$exe" "$other" -output "$exe.universal"
  mv "$exe.universal" "$exe"
  chmod 0755 "$exe"
  archs="$("$lipo" -archs "$exe" | xargs)"
  [ "$archs" = "x86_64 arm64" ] || { echo "$exe: architectures \"$archs\"" >&2; exit 1; }
  echo "$(basename "$exe"): universal ($archs)"
done
cp README.md "$stage/$name/README.md"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=u+w,go-w -C "$stage" -cf - "$name" | gzip -9n > "$out/$name.tar.gz"
ls -1 "$out"/*
