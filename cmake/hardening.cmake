# The hardening of both executables, in one place: Debian's set of compiler
# and linker flags, or what of it applies on macOS. Both programs hold
# credentials, and both may run as root.
#
#   ENGINE_HARDENING_COMPILE_OPTIONS  added to every target of this build
#   ENGINE_HARDENING_LINK_OPTIONS     added to every executable's link
#   engine_link_executable(TARGET [STATIC])
#                                     links TARGET position-independent: a
#                                     PIE, or with STATIC a static PIE (no
#                                     loader, its own relocation at start),
#                                     laid out by cmake/startup.cmake
#
# tests/package checks the packaged executables with readelf and
# hardening-check, and the package build's compile commands for this list.
include(CheckCXXCompilerFlag)
option(ENGINE_HARDEN "Build with the hardening flags (PIE, stack protector, fortified calls, full RELRO)" ON)

set(ENGINE_HARDENING_COMPILE_OPTIONS "")
set(ENGINE_HARDENING_LINK_OPTIONS "")
if(ENGINE_HARDEN AND WIN32)
  # PE executables: address space layout randomisation with a relocatable,
  # high-entropy image and no executable data (the linker's defaults, made
  # explicit), and the stack protector; ELF's RELRO and CET flags do not apply.
  list(APPEND ENGINE_HARDENING_COMPILE_OPTIONS -fstack-protector-strong)
  list(APPEND ENGINE_HARDENING_LINK_OPTIONS -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  # The protector's checks live in a library of their own there (libssp),
  # which every program built with them links.
  add_link_options(-fstack-protector-strong)
elseif(ENGINE_HARDEN)
  list(APPEND ENGINE_HARDENING_COMPILE_OPTIONS -fPIE -fstack-protector-strong)
  if(NOT APPLE)
    # macOS has no stack clash protection for Mach-O and no CET; its linker
    # makes every executable a PIE and binds no symbol lazily into writable
    # memory that RELRO would guard, so those flags are ELF's alone.
    list(APPEND ENGINE_HARDENING_COMPILE_OPTIONS -fstack-clash-protection)
    list(APPEND ENGINE_HARDENING_LINK_OPTIONS -Wl,-z,relro -Wl,-z,now)
    # Control-flow protection is each processor's own: x86's CET (indirect
    # branch targets and shadow stack), arm64's branch target identification
    # and return address signing. 32-bit ARM has neither, so its engine goes
    # without. Each is asked of the compiler rather than assumed from the
    # processor's name.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
      set(_cf_flag -fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
      set(_cf_flag -mbranch-protection=standard)
    else()
      set(_cf_flag "")
    endif()
    if(_cf_flag)
      string(MAKE_C_IDENTIFIER "ENGINE_CXX_HAS${_cf_flag}" _cf_var)
      check_cxx_compiler_flag(${_cf_flag} ${_cf_var})
      if(${_cf_var})
        list(APPEND ENGINE_HARDENING_COMPILE_OPTIONS ${_cf_flag})
      endif()
    endif()
  endif()
  # Fortified string and memory calls need the optimiser (glibc warns without
  # it) and would hide those calls from the sanitizers, which check them
  # themselves. A compiler that defines its own level gets this one.
  if(NOT ENGINE_SANITIZE)
    set(_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    list(APPEND ENGINE_HARDENING_COMPILE_OPTIONS
         "$<${_optimised}:-U_FORTIFY_SOURCE>" "$<${_optimised}:-D_FORTIFY_SOURCE=2>")
  endif()
endif()
add_compile_options(${ENGINE_HARDENING_COMPILE_OPTIONS})

# A static PIE needs the C library's self-relocating start file (rcrt1.o),
# which not every system's C library ships (Debian's armhf one has none).
# There the engine stays a PIE, as randomised as elsewhere, and links the C++
# run-time libraries statically: the loader maps the C library only.
if(ENGINE_HARDEN AND NOT APPLE AND NOT WIN32)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("int main() { return 0; }" ENGINE_HAVE_STATIC_PIE)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

function(engine_link_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STATIC" "" "")
  target_link_options(${target} PRIVATE ${ENGINE_HARDENING_LINK_OPTIONS})
  if(arg_STATIC AND ENGINE_HARDEN AND NOT ENGINE_HAVE_STATIC_PIE AND NOT APPLE AND NOT WIN32)
    target_link_options(${target} PRIVATE -pie -static-libstdc++ -static-libgcc)
    engine_lay_out_static(${target})
  elseif(arg_STATIC)
    target_link_options(${target} PRIVATE $<IF:$<BOOL:${ENGINE_HARDEN}>,-static-pie,-static>)
    set_property(TARGET ${target} PROPERTY ENGINE_LINKED_STATIC TRUE)
    engine_lay_out_static(${target})
  elseif(ENGINE_HARDEN AND NOT APPLE AND NOT WIN32)
    target_link_options(${target} PRIVATE -pie)
  endif()
endfunction()

# A cross-build that runs its programs under qemu-user: every dynamic
# executable names the cross compiler's loader and libraries
# (cmake/linux/toolchain.cmake).
if(ENGINE_CROSS_LOADER_OPTIONS)
  add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:ENGINE_LINKED_STATIC>>>:${ENGINE_CROSS_LOADER_OPTIONS}>")
endif()
