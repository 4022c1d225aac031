# Fuzzes the JSON reader for a short while in the clang sanitizer build, seeded
# with the conformance suite. ENGINE_FUZZ_SECONDS sets the time (0: build only).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (ENGINE_SANITIZE OR ENGINE_FUZZ))
  set(ENGINE_FUZZ_SECONDS 30 CACHE STRING "Seconds the JSON fuzz test runs")
  add_executable(json_fuzz
    ${CMAKE_SOURCE_DIR}/fuzz/json_fuzz.cc
    ${CMAKE_SOURCE_DIR}/src/json.cc
    ${CMAKE_SOURCE_DIR}/src/case_fold.cc
    ${CMAKE_SOURCE_DIR}/src/utf8.cc
    ${CMAKE_SOURCE_DIR}/src/status.cc)
  target_include_directories(json_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(json_fuzz PRIVATE ${ENGINE_WARNINGS} -fno-exceptions
                         -fsanitize=fuzzer,address,undefined)
  target_link_options(json_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  if(ENGINE_FUZZ_SECONDS GREATER 0)
    add_test(NAME JsonFuzz.NoCrash
      COMMAND sh -c "mkdir -p json-fuzz-corpus && exec \"$0\" -max_total_time=${ENGINE_FUZZ_SECONDS} -rss_limit_mb=2048 -print_final_stats=1 json-fuzz-corpus \"$1\""
              $<TARGET_FILE:json_fuzz> ${CMAKE_SOURCE_DIR}/../shared/testdata/jsontestsuite
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(JsonFuzz.NoCrash PROPERTIES TIMEOUT 300)
  endif()
endif()

# libFuzzer targets, built only with -DENGINE_FUZZ=ON (the "fuzz" preset:
# clang, AddressSanitizer and UndefinedBehaviorSanitizer). Each target is also
# a CTest test (label "fuzz") that fuzzes for a bounded time, starting from
# its seed corpus in tests/fuzz/corpus/<target>, and fails on any finding.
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

set(ENGINE_FUZZ_TARGETS request credential reply options logger)
add_custom_target(engine_fuzzers)
foreach(name IN LISTS ENGINE_FUZZ_TARGETS)
  set(target ${name}_fuzz)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cc)
  target_link_libraries(${target} PRIVATE engine_core)
  target_compile_options(${target} PRIVATE ${ENGINE_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(engine_fuzzers ${target})
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_fuzzer.sh $<TARGET_FILE:${target}>
                   ${CMAKE_CURRENT_LIST_DIR}/corpus/${name} ${CMAKE_BINARY_DIR}/fuzz/${name}
                   ${ENGINE_FUZZ_TARGET_SECONDS})
  # The run itself is bounded by -max_total_time; this only catches a wedge.
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${_fuzz_timeout})
endforeach()
