# The packages, checked for real: built from the `package` preset in a folder
# of their own, built again from a copy of the sources (byte-identical .deb),
# checked by lintian, their file lists compared, and the .deb installed and
# removed with dpkg in a private mount namespace over a throw-away overlay of
# /, and there too met with scripts/install.sh in every order (mixed). Each builds a release tree of its own, so only the dev build runs them.
# A step whose tools are missing, or that needs root, is skipped (exit 77).
if(ENGINE_SANITIZE OR ENGINE_FUZZ OR ENGINE_PACKAGE)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter QUIET)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "python3 not found: the package tests are not registered")
  return()
endif()
set(_package_test ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/package_test.py
    --source ${CMAKE_SOURCE_DIR} --work ${CMAKE_BINARY_DIR}/package-test
    --cmake ${CMAKE_COMMAND} --cpack ${CMAKE_CPACK_COMMAND} --build ${CMAKE_BINARY_DIR})
foreach(step build reproducible lintian contents hardening install mixed)
  add_test(NAME package.${step} COMMAND ${_package_test} ${step})
  set_tests_properties(package.${step} PROPERTIES
    SKIP_RETURN_CODE 77 LABELS package RESOURCE_LOCK package TIMEOUT 600)
  if(step STREQUAL "build")
    set_tests_properties(package.${step} PROPERTIES FIXTURES_SETUP package PROCESSORS 2)
  else()
    set_tests_properties(package.${step} PROPERTIES FIXTURES_REQUIRED package)
  endif()
endforeach()
# A second release build from scratch.
set_tests_properties(package.reproducible PROPERTIES PROCESSORS 2)
# A warning stops the package build: one object of the `package` preset,
# compiled with a warning given on the command line.
add_test(NAME package.warnings COMMAND ${_package_test} warnings)
set_tests_properties(package.warnings PROPERTIES
  SKIP_RETURN_CODE 77 LABELS package RESOURCE_LOCK package TIMEOUT 300)
# What the package tests and their tools leave in the temporary folder (a
# lintian scratch file, say) fails package.temporary-folder: they are given
# one of their own, made empty before the first and checked after the last.
set(_package_tmp ${CMAKE_BINARY_DIR}/package-test-tmp)
set(_temporary_folder ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/temporary_folder.py)
add_test(NAME package.temporary-folder-made COMMAND ${_temporary_folder} make ${_package_tmp})
add_test(NAME package.temporary-folder COMMAND ${_temporary_folder} check ${_package_tmp})
set_tests_properties(package.temporary-folder-made PROPERTIES
  LABELS package FIXTURES_SETUP package_tmp TIMEOUT 60)
set_tests_properties(package.temporary-folder PROPERTIES
  LABELS package FIXTURES_CLEANUP package_tmp TIMEOUT 60)
foreach(step build reproducible lintian contents hardening install mixed warnings)
  set_property(TEST package.${step} APPEND PROPERTY FIXTURES_REQUIRED package_tmp)
  set_property(TEST package.${step} APPEND PROPERTY ENVIRONMENT TMPDIR=${_package_tmp})
endforeach()
