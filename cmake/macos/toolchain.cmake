# Cross-builds the engine for macOS with zig's clang (see zig-cc, zig-c++):
#   cmake -B build/macos-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/macos/toolchain.cmake -DENGINE_MACOS_ARCH=aarch64
# ENGINE_MACOS_ARCH is x86_64 or aarch64. The executables are Mach-O files;
# nothing here can run them.
set(ENGINE_MACOS_ARCH "x86_64" CACHE STRING "macOS target architecture: x86_64 or aarch64")
if(NOT ENGINE_MACOS_ARCH MATCHES "^(x86_64|aarch64)$")
  message(FATAL_ERROR "ENGINE_MACOS_ARCH must be x86_64 or aarch64")
endif()
# try_compile() reads this file again in its own project: pass the choice on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ENGINE_MACOS_ARCH)

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${ENGINE_MACOS_ARCH})
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-c++)
set(CMAKE_C_COMPILER_TARGET ${ENGINE_MACOS_ARCH}-macos)
set(CMAKE_CXX_COMPILER_TARGET ${ENGINE_MACOS_ARCH}-macos)
# zig reads Mach-O archives written by LLVM's archiver; GNU ar cannot index them.
find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)
# No Apple SDK: zig supplies the headers and libraries, so no sysroot is set.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# No build path in what is built, so that two builds of one commit in
# different folders give the same bytes (the universal archive): source paths
# relative to the source and build folders, and no debug map in the
# executables (-S), which would name every object file by its full path.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
add_link_options(-Wl,-S)
