# How the statically linked engine is laid out, for the start-up a browser
# pays once per message. Most of that cost is not instructions but pages:
# every first touch of a page of code or of relocated data is a page fault,
# which on a virtual machine costs about as much as ten thousand instructions.
#
#   engine_lay_out_static(TARGET)  for a statically linked engine executable:
#     - links src/static_runtime.cc, so that no exception machinery is linked;
#     - drops unreferenced functions and data (--gc-sections; the engine's
#       code is compiled with one section per function, see CMakeLists.txt);
#     - packs the relative relocations (DT_RELR) where the C library applies
#       them in a static PIE (glibc 2.36 and later): less to read and apply
#       at every start;
#     - with lld, places the functions that a request runs next to each other
#       in the order listed in cmake/engine_functions.order (made by
#       bench/order_functions.py), so that a typical request touches a few
#       pages of code instead of one or two in each of a dozen places. Without
#       lld the engine is linked as usual and starts a little slower.
include(CheckCSourceCompiles)
include(CheckLinkerFlag)

option(ENGINE_ORDER_FUNCTIONS "Link the static engine with lld, its start-up functions placed together" ON)

set(ENGINE_FUNCTION_ORDER_FILE ${CMAKE_SOURCE_DIR}/cmake/engine_functions.order)

if(NOT APPLE)
  check_c_source_compiles([[
#include <features.h>
#if !defined(__GLIBC__) || !__GLIBC_PREREQ(2, 36)
#error "no packed relocations in a static PIE"
#endif
int main(void) { return 0; }]] ENGINE_LIBC_APPLIES_RELR)
  if(ENGINE_ORDER_FUNCTIONS)
    check_linker_flag(CXX "-fuse-ld=lld" ENGINE_HAVE_LLD)
  endif()
  if(NOT ENGINE_HAVE_LLD)
    # A linker that knows the option but not the packing for the processor
    # (binutils 2.40 on ARM) warns that it ignores it, and still succeeds,
    # --fatal-warnings or not: the warning is what fails the check.
    set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,-z,pack-relative-relocs -Wl,--fatal-warnings)
    check_c_source_compiles("int main(void) { return 0; }" ENGINE_LD_PACKS_RELR
                            FAIL_REGEX "pack-relative-relocs")
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
  endif()
endif()

function(engine_lay_out_static target)
  if(APPLE OR ENGINE_SANITIZE)
    return()  # no static engine there: the sanitizers bring their own allocator
  endif()
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/static_runtime.cc)
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  if(ENGINE_HAVE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
    # The order was measured on x86-64: other processors' C libraries have
    # other functions (and 32-bit ones other C++ names), so there the engine
    # is linked by lld in its usual order.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
      target_link_options(${target} PRIVATE
                          -Wl,--symbol-ordering-file=${ENGINE_FUNCTION_ORDER_FILE}
                          -Wl,--no-warn-symbol-ordering)
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ENGINE_FUNCTION_ORDER_FILE})
    endif()
    # Only in a static engine, which relocates itself: a dynamic one (armhf,
    # whose C library has no static PIE) is relocated by the loader, which
    # refuses packed relocations unless the executable asks for its
    # GLIBC_ABI_DT_RELR version, and lld 14 does not add that.
    get_target_property(_static ${target} ENGINE_LINKED_STATIC)
    if(ENGINE_LIBC_APPLIES_RELR AND _static)
      target_link_options(${target} PRIVATE -Wl,--pack-dyn-relocs=relr)
    endif()
  elseif(ENGINE_LD_PACKS_RELR AND ENGINE_LIBC_APPLIES_RELR)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
