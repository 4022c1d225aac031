#!/usr/bin/env bash
# Builds the engine and runs every test suite:
#   1. g++ debug build, warnings as errors, all tests, clang-tidy and cppcheck;
#   2. clang build with AddressSanitizer + UndefinedBehaviorSanitizer, all tests;
#   3. the libFuzzer targets (same sanitizers), a bounded run of each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev \
  openssh-client findutils git hyperfine time valgrind file python3 chromium firefox-esr \
  unicode-data clang-tidy cppcheck dpkg-dev rpm lintian llvm-14
# The browser round trips must run here, not skip for want of a browser.
export ENGINE_REQUIRE_BROWSERS=1
# The package tests (CTest label package) must run here too.
export ENGINE_REQUIRE_PACKAGING=1

cmake --preset dev
cmake --build --preset dev
ctest --preset dev

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz

# ---- Packages: to be fitted into the stage runner ----
# The .deb, .rpm and .tar.gz from the package preset, and, once the macOS
# cross-builds exist in build/macos-x86_64 and build/macos-arm64, the macOS
# archive with universal executables (llvm-lipo). The package tests themselves
# run in the dev stage (CTest label package).
scripts/package.sh
