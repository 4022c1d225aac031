# Cross-builds the engine for Linux on ARM with Debian's cross compilers and
# runs what it builds under qemu-user (no binfmt_misc set-up needed):
#   cmake -B build/linux-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/linux/toolchain.cmake -DENGINE_LINUX_ARCH=arm64
# ENGINE_LINUX_ARCH is arm64 (64-bit ARMv8, g++-aarch64-linux-gnu) or armhf
# (32-bit ARMv7 with the hard-float calling convention, g++-arm-linux-gnueabihf),
# named as Debian names the architectures. The executables are built as the
# x86-64 ones are (cmake/hardening.cmake picks the flags each architecture has).
set(ENGINE_LINUX_ARCH "arm64" CACHE STRING "Linux target architecture: arm64 or armhf")
if(NOT ENGINE_LINUX_ARCH MATCHES "^(arm64|armhf)$")
  message(FATAL_ERROR "ENGINE_LINUX_ARCH must be arm64 or armhf")
endif()
# try_compile() reads this file again in its own project: pass the choice on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ENGINE_LINUX_ARCH)

if(ENGINE_LINUX_ARCH STREQUAL "arm64")
  set(_triple aarch64-linux-gnu)
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(_qemu qemu-aarch64-static)
else()
  set(_triple arm-linux-gnueabihf)
  set(CMAKE_SYSTEM_PROCESSOR armv7l)
  set(_qemu qemu-arm-static)
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_triple}-g++)
# The static engine is linked by lld where the machine has it, as the native
# g++ on an ARM machine finds it (cmake/startup.cmake asks -fuse-ld=lld): the
# cross compilers find it only through this folder.
find_program(ENGINE_HOST_LLD ld.lld)
if(ENGINE_HOST_LLD)
  set(CMAKE_C_FLAGS_INIT "-B${CMAKE_CURRENT_LIST_DIR}/lld")
  set(CMAKE_CXX_FLAGS_INIT "-B${CMAKE_CURRENT_LIST_DIR}/lld")
endif()
set(ENGINE_SYSROOT /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH ${ENGINE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests and test discovery run the ARM programs through qemu-user (qemu-run).
# qemu's -L would look every absolute path up in the cross compiler's folder
# first, "/" included, and send what the tests write there; instead a dynamic
# program of a build that runs here names that folder's loader and libraries
# itself. A build for packages (ENGINE_CROSS_RUN_HERE off) names the system's
# own loader, as a native build would.
set(ENGINE_CROSS_RUN_HERE ON CACHE BOOL "Dynamic programs name the cross compiler's loader, so that qemu-user runs them")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ENGINE_CROSS_RUN_HERE)
if(ENGINE_CROSS_RUN_HERE)
  file(GLOB _loader ${ENGINE_SYSROOT}/lib/ld-linux-*.so.*)
  if(NOT _loader)
    message(FATAL_ERROR "no loader in ${ENGINE_SYSROOT}/lib: is ${CMAKE_CXX_COMPILER} installed?")
  endif()
  # An RPATH rather than a RUNPATH: it serves the libraries' own libraries
  # too (libstdc++ needs libm). Added to the dynamic executables by
  # cmake/hardening.cmake (not to the
  # static engine, nor to the build's checks of the linker).
  set(ENGINE_CROSS_LOADER_OPTIONS "-Wl,--dynamic-linker=${_loader}" "-Wl,-rpath,${ENGINE_SYSROOT}/lib" -Wl,--disable-new-dtags)
endif()
find_program(ENGINE_QEMU ${_qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-run ${ENGINE_QEMU})
