# The benchmark suite in quick mode (tiny data, one run of each measure), so
# that bench/ keeps working as the engine changes. It checks every reply but
# asserts no timing. Not run in sanitizer builds, which valgrind cannot run.
#
# Release builds link the engine statically. Where this build does not (the
# dev preset links dynamically, for valgrind's memcheck), a statically linked
# twin is built and the quick run serves its requests with that one, so the
# static form is tested too.
if(NOT ENGINE_SANITIZE)
  if(ENGINE_STATIC OR APPLE)
    set(_bench_engine $<TARGET_FILE:vaultquill-engine>)
  else()
    add_executable(vaultquill-engine-static ${CMAKE_SOURCE_DIR}/src/main.cc)
    target_link_libraries(vaultquill-engine-static PRIVATE engine_core)
    target_compile_options(vaultquill-engine-static PRIVATE ${ENGINE_CODE_OPTIONS})
    engine_link_executable(vaultquill-engine-static STATIC)
    set(_bench_engine $<TARGET_FILE:vaultquill-engine-static>)
  endif()
  # The black-box tests run the static form where it matters too (its own
  # allocation functions: src/static_runtime.cc).
  target_compile_definitions(engine_e2e_test PRIVATE ENGINE_STATIC_PATH="${_bench_engine}")
  if(TARGET vaultquill-engine-static)
    add_dependencies(engine_e2e_test vaultquill-engine-static)
  endif()
  add_test(NAME bench_quick
           COMMAND ${CMAKE_SOURCE_DIR}/bench/run.sh --quick --engine ${_bench_engine})
  set_tests_properties(bench_quick PROPERTIES TIMEOUT 240)
endif()
