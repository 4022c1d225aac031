#!/bin/bash -p
# Builds the packages into build/package/packages/:
#   scripts/package.sh [--macos-only | --windows-only]
#   vaultquill-engine_VERSION_ARCH.deb, vaultquill-engine-VERSION-1.ARCH.rpm and
#   vaultquill-engine-VERSION-linux-ARCH.tar.gz, from the `package` preset,
#   and the same for 64-bit and 32-bit ARM (arm64/aarch64, armhf/armv7hl with
#   a linux-armv7l tarball), cross-built (build/package/linux-arm64 and -armhf);
#   vaultquill-engine-VERSION-macos-universal.tar.gz, when the two macOS
#   cross-builds exist (build/macos-x86_64 and build/macos-arm64, made by
#   scripts/test.sh; other folders through MACOS_X86_64_BUILD and
#   MACOS_ARM64_BUILD): their executables joined into universal ones by llvm-lipo;
#   vaultquill-engine-VERSION-windows-x86_64-setup.exe (the installer, NSIS) and
#   vaultquill-engine-VERSION-windows-x86_64.zip (the same files, registered by
#   hand), from a release cross-build with mingw-w64 in build/package/windows,
#   or from the build folder WINDOWS_BUILD names (the windows stage's tests
#   pack the build they test).
#
# --macos-only makes only the macOS archive (the test command's last stage,
# whose Linux packages the dev stage's tests have built and checked);
# --windows-only only the Windows installer and zip. PACKAGE_OUT names another
# output folder for the macOS, Windows and ARM files (CPack leaves the x86-64
# Linux ones in build/package/packages). SIGN_EXE names a program that signs one
# Windows executable in place (scripts/release.sh gives scripts/lib/sign_exe.sh):
# each .exe is signed before it is packed, and makensis signs the uninstaller
# it writes and the installer itself.
#
# Time stamps come from SOURCE_DATE_EPOCH, by default the time of the last
# commit, so two runs on one commit give the same bytes.
# -h or --help prints this text.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin IFS=$' \t\n'
umask 022
here="${BASH_SOURCE[0]%/*}"
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=scripts/lib/environment.sh
. "$here/lib/environment.sh"
vq_fixed_environment SOURCE_DATE_EPOCH PACKAGE_OUT WINDOWS_BUILD MACOS_X86_64_BUILD MACOS_ARM64_BUILD \
  SIGN_EXE RELEASE_CODESIGN_CERT RELEASE_CODESIGN_KEY RELEASE_TIMESTAMP_URL
set -euo pipefail
macos_only=0 windows_only=0
for arg in "$@"; do
  case "$arg" in
    -h|--help) vq_usage "$here/package.sh"; exit 0 ;;
    --macos-only) macos_only=1 ;;
    --windows-only) windows_only=1 ;;
    *) refuse_usage "unknown option $arg" ;;
  esac
done
[ $((macos_only + windows_only)) -le 1 ] || refuse_usage "--macos-only and --windows-only exclude each other"
cd "$here/.."
scripts/deps.sh cmake ninja-build g++ lld git gzip dpkg-dev rpm
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}"
export SOURCE_DATE_EPOCH

out="${PACKAGE_OUT:-$PWD/build/package/packages}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# The Windows installer and zip. Both hold the executables (stripped, as
# cmake --install leaves them), README.txt, windows.txt, vaultquillctl.txt and
# protocol.txt (README.md and docs/windows.md, docs/vaultquillctl.md and
# docs/protocol.md with Windows line ends, which every Windows editor shows);
# the zip adds REGISTER.txt, the commands that register and unregister by
# hand. Every file carries the time SOURCE_DATE_EPOCH and the files go in
# name order, so that one build gives the same installer and zip bytes.
windows_packages() {
  scripts/deps.sh g++-mingw-w64-x86-64-posix nsis zip
  local build="${WINDOWS_BUILD:-}"
  if [ -z "$build" ]; then
    build=build/package/windows
    cmake -B "$build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/windows/toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DENGINE_WERROR=ON -DENGINE_TESTS=OFF
    cmake --build "$build"
  fi
  local version name stage tree
  version="$(sed -n 's/^ENGINE_VERSION:STRING=//p' "$build/CMakeCache.txt")"
  name="vaultquill-engine-$version-windows-x86_64"
  stage="$(mktemp -d)"
  trap 'rm -rf "$stage"' RETURN
  tree="$stage/$name"
  cmake --install "$build" --prefix "$stage/install" >/dev/null
  mkdir "$tree"
  cp "$stage"/install/bin/*.exe "$tree/"
  [ -f "$tree/vaultquill-engine.exe" ] || { echo "$build: no vaultquill-engine.exe installed" >&2; return 1; }
  sed 's/$/\r/' README.md >"$tree/README.txt"
  sed 's/$/\r/' docs/windows.md >"$tree/windows.txt"
  sed 's/$/\r/' docs/vaultquillctl.md >"$tree/vaultquillctl.txt"
  sed 's/$/\r/' docs/protocol.md >"$tree/protocol.txt"
  [ -f "$tree/vaultquillctl.exe" ] || { echo "$build: no vaultquillctl.exe installed" >&2; return 1; }
  sed -e "s/@VERSION@/$version/" packaging/windows/REGISTER.txt |
    sed 's/$/\r/' >"$stage/REGISTER.txt"
  chmod 0755 "$tree"/*.exe
  chmod 0644 "$tree"/*.txt "$stage/REGISTER.txt"
  local sign=() exe
  if [ -n "${SIGN_EXE:-}" ]; then
    for exe in "$tree"/*.exe; do "$SIGN_EXE" "$exe"; done
    sign=(-DSIGN_EXE="$SIGN_EXE")
  fi
  touch -h -d "@$SOURCE_DATE_EPOCH" "$tree"/* "$stage/REGISTER.txt"
  # The registry keys the installer may remove: the build writes their list
  # from the browser table.
  local keys
  keys="$(cd "$build" && pwd)/generated/engine_keys.nsh"
  [ -f "$keys" ] || { echo "$build: no generated/engine_keys.nsh" >&2; return 1; }
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$tree" -DKEYS="$keys" "${sign[@]}" \
    -DOUTFILE="$out/$name-setup.exe" packaging/windows/vaultquill.nsi
  cp -p "$stage/REGISTER.txt" "$tree/REGISTER.txt"
  touch -h -d "@$SOURCE_DATE_EPOCH" "$tree"
  rm -f "$out/$name.zip"
  (cd "$stage" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$out/$name.zip")
  echo "$out/$name-setup.exe"
  echo "$out/$name.zip"
}
# The Linux packages for 64-bit and 32-bit ARM: the `package` preset
# (release, no tests) cross-built with cmake/linux/toolchain.cmake in
# build/package/linux-arm64 and build/package/linux-armhf. Its
# executables name the system's own loader, as a native build's do (not the
# cross compiler's, as the test command's ARM builds do so that qemu-user runs
# them here), so those builds cannot be packed.
linux_arm_packages() {
  scripts/deps.sh g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static
  local arch build
  for arch in arm64 armhf; do
    build="build/package/linux-$arch"
    # --fresh: a cache left by an earlier toolchain file would keep its checks.
    cmake --fresh --preset package -B "$build" -Wno-dev \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/linux/toolchain.cmake" -DENGINE_LINUX_ARCH="$arch" \
      -DENGINE_CROSS_RUN_HERE=OFF
    cmake --build "$build"
    rm -f "$build"/packages/*.deb "$build"/packages/*.rpm "$build"/packages/*.tar.gz
    (cd "$build" && cpack --config CPackConfig.cmake)
    cp -p "$build"/packages/*.deb "$build"/packages/*.rpm "$build"/packages/*.tar.gz "$out/"
  done
}
if [ "$windows_only" -eq 1 ]; then
  windows_packages
  exit 0
fi

if [ "$macos_only" -eq 0 ]; then
  cmake --workflow --preset package
  linux_arm_packages
  windows_packages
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
