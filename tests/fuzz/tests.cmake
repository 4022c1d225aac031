# libFuzzer targets, built only with -DENGINE_FUZZ=ON (the "fuzz" preset:
# clang, AddressSanitizer and UndefinedBehaviorSanitizer). Each target is also
# a CTest test (label "fuzz") that fuzzes for a bounded time, starting from
# its seed corpus in tests/fuzz/corpus/<target> (the JSON reader: the parser
# conformance files in tests/data/jsontestsuite), and fails on any finding.
if(NOT ENGINE_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ENGINE_FUZZ needs clang (libFuzzer)")
endif()

# Seconds each target runs under ctest (scripts/fuzz.sh runs them longer).
set(ENGINE_FUZZ_TARGET_SECONDS 60 CACHE STRING "Seconds each fuzz target runs under ctest")
math(EXPR _fuzz_timeout "${ENGINE_FUZZ_TARGET_SECONDS} + 120")

# Coverage feedback for the code under test.
target_compile_options(engine_core PRIVATE -fsanitize=fuzzer-no-link)

set(ENGINE_FUZZ_TARGETS json request credential reply options logger)
add_custom_target(engine_fuzzers)
foreach(name IN LISTS ENGINE_FUZZ_TARGETS)
  set(target ${name}_fuzz)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cc)
  target_link_libraries(${target} PRIVATE engine_core)
  target_compile_options(${target} PRIVATE ${ENGINE_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(engine_fuzzers ${target})
  set(seeds ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
  if(name STREQUAL "json")
    set(seeds ${CMAKE_SOURCE_DIR}/tests/data/jsontestsuite)
  endif()
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_fuzzer.sh $<TARGET_FILE:${target}>
                   ${seeds} ${CMAKE_BINARY_DIR}/fuzz/${name}
                   ${ENGINE_FUZZ_TARGET_SECONDS})
  # The run itself is bounded by -max_total_time; this only catches a wedge.
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${_fuzz_timeout})
endforeach()
