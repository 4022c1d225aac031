# The benchmark suite in quick mode (tiny data, one run of each measure), so
# that bench/ keeps working as the engine changes. It checks every reply but
# asserts no timing. Not run in sanitizer builds, which valgrind cannot run.
if(NOT ENGINE_SANITIZE)
  add_test(NAME bench_quick
           COMMAND ${CMAKE_SOURCE_DIR}/bench/run.sh --quick --engine $<TARGET_FILE:vaultquill-engine>)
  set_tests_properties(bench_quick PROPERTIES TIMEOUT 240)
endif()
