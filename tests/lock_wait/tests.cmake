# GenerateSSH against a holder of the SSH folder's lock that never lets go.
# The engine waits 20 minutes for that lock; these tests run a build of the
# same engine linked with a wait of two seconds (short_lock_wait.cc takes the
# place of src/handlers/ssh_lock_wait.cc), named and started like the real one.
add_executable(engine_short_lock_wait ${CMAKE_SOURCE_DIR}/src/main.cc
  ${CMAKE_CURRENT_LIST_DIR}/short_lock_wait.cc)
target_link_libraries(engine_short_lock_wait PRIVATE engine_core)
target_compile_options(engine_short_lock_wait PRIVATE ${ENGINE_WARNINGS} -fno-exceptions)
set_target_properties(engine_short_lock_wait PROPERTIES
  OUTPUT_NAME vaultquill-engine
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/short-lock-wait)

add_executable(lock_wait_e2e_test ${CMAKE_CURRENT_LIST_DIR}/lock_wait_e2e_test.cc
  ${CMAKE_SOURCE_DIR}/tests/engine_runner.cc)
target_include_directories(lock_wait_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(lock_wait_e2e_test PRIVATE engine_core GTest::gtest_main)
target_compile_options(lock_wait_e2e_test PRIVATE ${ENGINE_WARNINGS})
target_compile_definitions(lock_wait_e2e_test PRIVATE
  ENGINE_PATH="$<TARGET_FILE:engine_short_lock_wait>"
  ENGINE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(lock_wait_e2e_test engine_short_lock_wait)
gtest_discover_tests(lock_wait_e2e_test DISCOVERY_TIMEOUT 60)
