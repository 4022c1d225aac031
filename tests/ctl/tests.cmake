# Black-box tests of vaultquillctl: the real executable against the real
# engine, fake engines and fixture registrations in temporary folders (and,
# for system-wide rows, in a private mount namespace).
# Every .cc here belongs to it, with the engine runner it shares.
file(GLOB CTL_E2E_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cc)
add_executable(ctl_e2e_test ${CTL_E2E_SOURCES} ${CMAKE_SOURCE_DIR}/tests/engine_runner.cc)
target_include_directories(ctl_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(ctl_e2e_test PRIVATE engine_core GTest::gtest_main)
target_compile_options(ctl_e2e_test PRIVATE ${ENGINE_WARNINGS})
target_compile_definitions(ctl_e2e_test PRIVATE
  ENGINE_PATH="$<TARGET_FILE:vaultquill-engine>"
  CTL_PATH="$<TARGET_FILE:vaultquillctl>"
  CTL_PRIVATE_SYSTEM="${CMAKE_CURRENT_LIST_DIR}/private_system.sh")
add_dependencies(ctl_e2e_test vaultquill-engine vaultquillctl)
# The namespace tests mount over /etc and /usr/lib folders (privately, but
# the browser tests read the same folders): one at a time with them.
gtest_discover_tests(ctl_e2e_test DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK system_manifest_folders)

# The command files' unit tests.
if(CTL_UNIT_TEST_SOURCES)
  add_executable(ctl_test ${CTL_UNIT_TEST_SOURCES})
  target_link_libraries(ctl_test PRIVATE ctl_core GTest::gtest_main)
  target_compile_options(ctl_test PRIVATE ${ENGINE_WARNINGS})
  gtest_discover_tests(ctl_test DISCOVERY_TIMEOUT 60)
endif()
