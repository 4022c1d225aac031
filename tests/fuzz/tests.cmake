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
