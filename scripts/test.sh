#!/bin/bash -p
# Builds the engine and runs every test suite, one stage after the other:
#   dev            g++ debug build, warnings as errors: unit and black-box tests,
#                  real-browser round trips, memcheck, clang-tidy and cppcheck,
#                  the protocol document, man pages and Linux packages;
#   asan           clang with AddressSanitizer + UndefinedBehaviorSanitizer:
#                  unit and black-box tests;
#   fuzz           the libFuzzer targets (same sanitizers), a bounded run of each;
#   macos-x86_64,  the engine cross-compiled for macOS with zig's clang,
#   macos-arm64    warnings as errors; each output must be a Mach-O executable
#                  of its architecture that loads only libSystem, for macOS
#                  11.7 and later, the arm64 one correctly signed
#                  (scripts/macho_check.py; nothing here can run it);
#   packages       the universal macOS archive joined from the two macOS builds,
#                  its executables checked as the macOS stages check theirs;
#   linux-arm64,   the engine cross-compiled for Linux on 64-bit and 32-bit ARM
#   linux-armhf    (release build, warnings as errors): its unit tests and a share
#                  of the black-box tests run under qemu-user (tests/qemu_skips.txt
#                  names the others and why), its replies compared with the
#                  machine's own engine's, its packages built and checked;
#   windows        the engine cross-compiled for Windows x86-64 with mingw-w64,
#                  warnings as errors, its unit tests and round trips run
#                  under wine (replies compared with the dev stage's engine).
#   release        scripts/release.sh on a throw-away tag, with throw-away keys,
#                  from the packages and builds of the stages before it: every
#                  signature, checksum and SBOM checked as docs/verifying.md
#                  tells users to.
# Every stage runs even when an earlier one failed; the summary at the end has
# one line per stage (a failed one with the reason in a few words), and the
# exit status is non-zero if any stage failed.
# JOBS (default: the number of cores) is how many compile and test jobs run
# at once: JOBS=2 scripts/test.sh.
# Run as a normal user, tests that need root skip ("needs root"; those that
# only hide the system's own manifests run in a user namespace where the
# kernel allows one); the summary counts them. Run as root, they run too.
#   scripts/test.sh [STAGE]...   runs only the stages named, in this order.
# -h or --help prints this text.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin IFS=$' \t\n'
umask 022
here="${BASH_SOURCE[0]%/*}"
[ "$here" != "${BASH_SOURCE[0]}" ] || here=.
# shellcheck source=scripts/lib/environment.sh
. "$here/lib/environment.sh"
vq_fixed_environment JOBS
set -uo pipefail
all_stages=(dev asan fuzz macos-x86_64 macos-arm64 packages linux-arm64 linux-armhf windows release)
wanted=()
for arg in "$@"; do
  case "$arg" in
    -h|--help) vq_usage "$here/test.sh"; exit 0 ;;
    -*) refuse_usage "unknown option $arg" ;;
    *) [[ " ${all_stages[*]} " == *" $arg "* ]] || refuse_usage "no stage $arg (the stages: ${all_stages[*]})"
       wanted+=("$arg") ;;
  esac
done
cd "$here/.."
JOBS=${JOBS:-$(nproc)}
case "$JOBS" in
  '' | *[!0-9]* | 0*) echo "JOBS must be a whole number above 0, not '$JOBS'" >&2; exit 2 ;;
esac
# Builds and CTest runs started from here (and by the tests) use as many.
export CMAKE_BUILD_PARALLEL_LEVEL=$JOBS CTEST_PARALLEL_LEVEL=$JOBS
# Every package that any stage needs, asked for at once: one apt line.
# Some nodejs packages bring npm with them; Debian's own is a package of its own.
npm_package=""
command -v npm >/dev/null || npm_package=npm
scripts/deps.sh cmake ninja-build g++ lld clang llvm llvm-14 libclang-rt-14-dev googletest libgtest-dev \
  openssh-client findutils git gzip hyperfine time valgrind file python3 chromium firefox-esr strace \
  unicode-data clang-tidy clang-format cppcheck groff-base mandoc nodejs $npm_package dpkg-dev rpm lintian devscripts \
  flatpak bubblewrap flatpak-xdg-utils dbus-daemon \
  g++-mingw-w64-x86-64-posix wine64 nsis zip \
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static \
  gnupg minisign debsigs debsig-verify osslsigncode openssl p7zip-full unzip perl || exit 1
# The browser round trips must run here, not skip for want of a browser.
export ENGINE_REQUIRE_BROWSERS=1
# The package tests (CTest label package, dev stage) must run here too.
export ENGINE_REQUIRE_PACKAGING=1
# So must the real Flatpak sandbox test (CTest label flatpak, dev stage).
export ENGINE_REQUIRE_FLATPAK=1

# What the tests leave in the temporary folder (theirs and their tools': a
# valgrind or lintian scratch file, a wine folder) goes with the run, also
# when a test fails or the run is stopped: every stage's TMPDIR is a folder
# of this run's own.
# Sticky and open to all, as /tmp is: the tests that run the engine as
# another user make their folders there too.
run_tmp="$(mktemp -d)"
chmod 1777 "$run_tmp"
export TMPDIR="$run_tmp"
trap 'rm -rf "$run_tmp"' EXIT

# zig, pinned, for the macOS cross-builds (from the npm registry; kept in build/tools).
. scripts/lib/zig.sh

# because WORDS: why the running stage failed, for the summary line.
because() {
  printf '%s' "$*" >"$stage_reason"
}

# ctest_stage PRESET: the preset's tests, with a JUnit report that the summary
# reads for the tests that were skipped and why (and the stage for those that
# failed).
ctest_stage() {
  local report="$PWD/build/$1/ctest-junit.xml"
  rm -f "$report"
  ctest --preset "$1" --parallel "$JOBS" --output-junit "$report" && return 0
  because "$(python3 scripts/test_skips.py --failed "$report")"
  return 1
}
# preset_stage PRESET: configure, build and test one preset.
preset_stage() {
  cmake --preset "$1" || { because "configure failed"; return 1; }
  cmake --build --preset "$1" -j "$JOBS" || { because "build failed"; return 1; }
  ctest_stage "$1"
}
stage_dev() { preset_stage dev; }
stage_asan() { preset_stage asan; }
stage_fuzz() { preset_stage fuzz; }
# fetch_zig: zig for both macOS stages, fetched once per run: a failed
# fetch is not tried again by the other stage, whose summary line and the
# packages stage's give the reason kept in $zig_failed.
zig_failed="$run_tmp/zig-failed"
fetch_zig() {
  [ ! -f "$zig_failed" ] || return 1
  local log npm_status=0
  log="$run_tmp/npm.log"
  zig_fetch "$log" || npm_status=$?
  [ "$npm_status" -ne 0 ] || [ ! -x "$ZIG" ] || return 0
  if grep -qiE "cert|SSL|TLS" "$log"; then echo "npm could not fetch zig: certificate problem"
  elif grep -qE "ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ETIMEDOUT|ENETUNREACH" "$log"; then
    echo "npm could not fetch zig: network unreachable"
  else echo "npm could not fetch zig"
  fi >"$zig_failed"
  return 1
}
# stage_macos ARCH: ARCH is x86_64 or aarch64.
stage_macos() {
  local arch=$1 dir want log
  case "$arch" in x86_64) want="x86_64" ;; aarch64) want="arm64" ;; esac
  dir=build/macos-$want
  fetch_zig || { because "$(cat "$zig_failed")"; return 1; }
  cmake --preset "macos-$want" || { because "configure failed"; return 1; }
  log=$(mktemp)
  local status=0
  cmake --build "$dir" -j "$JOBS" 2>&1 | tee "$log" || status=$?
  [ "$status" -eq 0 ] || because "build failed"
  # -Werror covers the compiler; the linker's warnings are caught here.
  if grep -i "warning" "$log"; then
    echo "macOS $arch: the build printed warnings"
    [ "$status" -ne 0 ] || because "the build printed warnings"
    status=1
  fi
  rm -f "$log"
  [ "$status" -eq 0 ] || return 1
  local found=0 f kind
  for f in "$dir"/*; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    kind=$(file -b "$f")
    echo "$f: $kind"
    case "$kind" in
      "Mach-O 64-bit $want executable"*) found=$((found + 1)) ;;
      *) echo "macOS $arch: $f is not a Mach-O $want executable"
         because "$(basename "$f") is not a Mach-O $want executable"; return 1 ;;
    esac
  done
  [ -f "$dir/vaultquill-engine" ] || {
    echo "macOS $arch: no vaultquill-engine"; because "no vaultquill-engine built"; return 1; }
  echo "macOS $arch: $found Mach-O $want executables"
  macho_check "$want" "$dir"/vaultquill-engine "$dir"/vaultquillctl
}
# macho_check ARCH FILE...: what the macOS loader checks (scripts/macho_check.py),
# against what docs/macos.md promises: libSystem only, macOS 11.7 or later.
macho_check() {
  local arch=$1
  shift
  python3 scripts/macho_check.py --arch "$arch" --min-os 11.7 \
    --allow /usr/lib/libSystem.B.dylib "$@" || { because "Mach-O check failed"; return 1; }
}

# native_engine: the machine's own engine, whose replies the ARM engines'
# must match (qemu.replies_match): the dev build's, brought up to date where
# that build exists and builds, or else a release engine alone (no tests) in
# build/linux-native. Built once per run, for both stages; its path printed.
native_engine_built="$run_tmp/native-engine"
native_engine() {
  if [ ! -f "$native_engine_built" ]; then
    if [ -f build/dev/build.ninja ] &&
        cmake --build build/dev -j "$JOBS" --target vaultquill-engine >&2; then
      echo "$PWD/build/dev/vaultquill-engine" >"$native_engine_built"
    else
      cmake -B build/linux-native -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
        -DENGINE_TESTS=OFF -DENGINE_WERROR=ON >&2 &&
        cmake --build build/linux-native -j "$JOBS" --target vaultquill-engine >&2 &&
        echo "$PWD/build/linux-native/vaultquill-engine" >"$native_engine_built" || return 1
    fi
  fi
  cat "$native_engine_built"
}
# stage_linux_arm ARCH: ARCH is arm64 or armhf. The release build, as packaged,
# with its tests; the black-box tests that cannot run under qemu-user are
# left out (tests/qemu_skips.txt, listed in the log with their reasons).
stage_linux_arm() {
  local arch=$1 dir=build/linux-$1 skip="" line native
  native="$(native_engine)" || { because "the machine's own engine did not build"; return 1; }
  cmake -B "$dir" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE=cmake/linux/toolchain.cmake \
    -DENGINE_LINUX_ARCH="$arch" -DCMAKE_BUILD_TYPE=Release -DENGINE_WERROR=ON \
    -DENGINE_NATIVE_ENGINE="$native" ||
    { because "configure failed"; return 1; }
  cmake --build "$dir" -j "$JOBS" || { because "build failed"; return 1; }
  while read -r line; do
    case "$line" in '#'* | '') continue ;; esac
    echo "left out under qemu-user: $line"
    skip="${skip:+$skip|}${line%%  *}"
  done <tests/qemu_skips.txt
  local report="$PWD/$dir/ctest-junit.xml"
  rm -f "$report"
  ctest --test-dir "$dir" --output-on-failure --timeout 300 --parallel "$JOBS" -E "$skip" \
    --output-junit "$report" && return 0
  because "$(python3 scripts/test_skips.py --failed "$report")"
  return 1
}

# The macOS archive, its universal executables joined from the two macOS
# stages' builds (the dev stage's package tests build and check the others).
stage_packages() {
  if [ -f "$zig_failed" ]; then because "no macOS builds ($(cat "$zig_failed"))"; return 1; fi
  scripts/package.sh --macos-only || { because "package.sh failed"; return 1; }
  ls build/package/packages/*-macos-universal.tar.gz || { because "no universal archive"; return 1; }
  local unpacked
  unpacked=$(mktemp -d)
  tar -xzf build/package/packages/*-macos-universal.tar.gz -C "$unpacked" &&
    macho_check universal "$unpacked"/*/bin/*
  local status=$?
  rm -rf "$unpacked"
  return "$status"
}

# The Windows build: the engine and its unit tests, run through wine in a
# prefix of the build folder (cmake/windows/wine-run), and the round trips
# of tests/windows, whose replies are compared with the Linux engine's when
# the dev stage built one, the installer and zip that scripts/package.sh
# makes from this build (installed and uninstalled silently), and a second
# build of the executables from another folder (the same bytes). The wine
# server started for the prefix is stopped at the end.
stage_windows() {
  local dir=build/windows linux_engine=""
  [ -x build/dev/vaultquill-engine ] && linux_engine="$PWD/build/dev/vaultquill-engine"
  export WINEPREFIX="$PWD/$dir/wine-prefix"
  # Wine maps Unix file names through the locale: without a UTF-8 one (a
  # login shell with LANG unset), a name such as "aé" cannot be made.
  export LC_ALL=C.UTF-8
  trap 'cmake/windows/wine-run --wineserver -k 2>/dev/null || true' EXIT
  cmake --preset windows -DENGINE_LINUX_ENGINE="$linux_engine" ||
    { because "configure failed"; return 1; }
  cmake --build "$dir" -j "$JOBS" || { because "build failed"; return 1; }
  local report="$PWD/$dir/ctest-junit.xml"
  rm -f "$report"
  ctest --test-dir "$dir" --output-on-failure --timeout 300 --parallel "$JOBS" --output-junit "$report" &&
    return 0
  because "$(python3 scripts/test_skips.py --failed "$report")"
  return 1
}

# The release command (tests/release) on a throw-away tag of a copy of this
# tree, signed with throw-away keys and a throw-away code-signing CA, checked
# with the commands of docs/verifying.md. It builds nothing: it takes the
# Linux packages that the dev stage's package tests built, the macOS archive
# of the packages stage, and packs the Windows installer and zip from the
# windows stage's build.
stage_release() {
  local packages=() folder log status=0
  for folder in build/package/packages build/dev/package-test/a/packages; do
    [ -d "$folder" ] && packages+=(--packages "$folder")
  done
  [ ${#packages[@]} -gt 0 ] || { because "no packages built (dev and packages stages)"; return 1; }
  [ -f build/windows/CMakeCache.txt ] || { because "no Windows build (windows stage)"; return 1; }
  log=$(mktemp)
  ENGINE_REQUIRE_RELEASE=1 python3 tests/release/release_test.py --source . \
    --windows-build build/windows "${packages[@]}" 2>&1 | tee "$log" || status=$?
  [ "$status" -eq 0 ] ||
    because "release tests failed: $(sed -n 's/^\(FAIL\|ERROR\): \(test_[a-z_]*\).*/\2/p' "$log" | sort -u | xargs)"
  rm -f "$log"
  return "$status"
}

names=() results=()
stage_reason="$run_tmp/stage-reason"
run_stage() {
  local name=$1 start status reason
  shift
  echo "==== stage $name ===="
  : >"$stage_reason"
  start=$(date +%s)
  ( set -e; "$@" )
  status=$?
  local took=$(( $(date +%s) - start ))
  names+=("$name")
  if [ "$status" -eq 0 ]; then
    results+=("passed   ${took}s")
  else
    reason=$(cat "$stage_reason")
    results+=("FAILED   ${took}s: ${reason:-exit status $status}")
  fi
}

total_start=$(date +%s)
[ "${#wanted[@]}" -gt 0 ] || wanted=("${all_stages[@]}")
for name in "${wanted[@]}"; do
  case "$name" in
    macos-x86_64) run_stage "$name" stage_macos x86_64 ;;
    macos-arm64) run_stage "$name" stage_macos aarch64 ;;
    linux-arm64) run_stage "$name" stage_linux_arm arm64 ;;
    linux-armhf) run_stage "$name" stage_linux_arm armhf ;;
    *) run_stage "$name" "stage_$name" ;;
  esac
done
echo "==== summary ($(( $(date +%s) - total_start ))s) ===="
failed=0
for i in "${!names[@]}"; do
  printf '%-14s %s\n' "${names[$i]}" "${results[$i]}"
  case "${results[$i]}" in FAILED*) failed=1 ;; esac
done
# Tests that need root skip for a normal user ("needs root"): how many, per
# stage. Any other skip is listed with its reason.
python3 scripts/test_skips.py dev=build/dev/ctest-junit.xml asan=build/asan/ctest-junit.xml \
  fuzz=build/fuzz/ctest-junit.xml linux-arm64=build/linux-arm64/ctest-junit.xml \
  linux-armhf=build/linux-armhf/ctest-junit.xml windows=build/windows/ctest-junit.xml
exit "$failed"
