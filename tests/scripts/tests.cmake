# The set-up scripts run for real: deps.sh as a user without sudo, install.sh
# into temporary prefixes and uninstall.sh after it, and, as root, both against
# another local user (see scripts_test.py).
if(ENGINE_SANITIZE OR ENGINE_FUZZ OR ENGINE_PACKAGE)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter QUIET)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "python3 not found: the set-up script tests are not registered")
  return()
endif()
set(_scripts_test ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/scripts_test.py
    --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} --cmake ${CMAKE_COMMAND}
    --private-system ${CMAKE_SOURCE_DIR}/tests/ctl/private_system.sh)
add_test(NAME scripts.deps COMMAND ${_scripts_test} deps)
add_test(NAME scripts.uninstall COMMAND ${_scripts_test} uninstall)
# As root: install.sh and uninstall.sh against another local user (nobody).
add_test(NAME scripts.hostile COMMAND ${_scripts_test} hostile)
# As root: test.sh's first run, stages with a failed download, TMPDIR after.
add_test(NAME scripts.test-command COMMAND ${_scripts_test} testsh)
set_tests_properties(scripts.deps scripts.uninstall scripts.hostile scripts.test-command PROPERTIES
  SKIP_RETURN_CODE 77 LABELS scripts TIMEOUT 600)
# Root's install registers in the system-wide folders, hidden privately, but
# the browser and vaultquillctl tests look at the same folders.
set_tests_properties(scripts.uninstall scripts.hostile PROPERTIES
  RESOURCE_LOCK system_manifest_folders)
# The Mach-O checker of the macOS stages, on small files made by the test.
add_test(NAME scripts.macho_check COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/macho_check_test.py)
set_tests_properties(scripts.macho_check PROPERTIES LABELS scripts TIMEOUT 60)
