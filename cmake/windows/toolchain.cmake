# Cross-builds the engine for Windows x86-64 with mingw-w64 (its "posix"
# thread model: the standard library's threads and mutexes, which GoogleTest
# needs) and runs what it builds through wine (wine-run):
#   cmake -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows/toolchain.cmake
# Every executable is linked statically: it needs only the system's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The binary tools of the same target, named here: the "-posix" suffix of the
# compilers keeps CMake from deriving their prefix, and the host's own strip
# would stamp each installed .exe with the time of the install (mingw-w64's
# takes SOURCE_DATE_EPOCH, which scripts/package.sh sets).
set(CMAKE_STRIP x86_64-w64-mingw32-strip)
set(CMAKE_OBJCOPY x86_64-w64-mingw32-objcopy)
set(CMAKE_AR x86_64-w64-mingw32-ar)
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Wide-character Win32 calls (the W forms) everywhere; Windows 10 and later.
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# The C library's POSIX parts the engine's shared code uses: localtime_r, and
# the C99 printf formats (%zu) instead of the system C library's own.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L __USE_MINGW_ANSI_STDIO=1)
# GCC checks printf formats against the system C library's dialect here,
# which knows no %zu, although the formats are printed by mingw's own.
add_compile_options(-Wno-format)
add_link_options(-static)
# Tests and discovery run the Windows programs through wine, in a prefix of
# the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
