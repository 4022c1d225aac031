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
    list(APPEND ENGINE_HARDENING_COMPILE_OPTIONS -fstack-clash-protection -fcf-protection)
    list(APPEND ENGINE_HARDENING_LINK_OPTIONS -Wl,-z,relro -Wl,-z,now)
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

function(engine_link_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STATIC" "" "")
  target_link_options(${target} PRIVATE ${ENGINE_HARDENING_LINK_OPTIONS})
  if(arg_STATIC)
    target_link_options(${target} PRIVATE $<IF:$<BOOL:${ENGINE_HARDEN}>,-static-pie,-static>)
    engine_lay_out_static(${target})
  elseif(ENGINE_HARDEN AND NOT APPLE AND NOT WIN32)
    target_link_options(${target} PRIVATE -pie)
  endif()
endfunction()
