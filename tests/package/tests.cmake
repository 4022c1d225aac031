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
# An ARM cross-build (cmake/linux/toolchain.cmake) checks its architecture's
# packages, which scripts/package.sh builds the same way: built, built again
# from a copy (all three packages byte-identical), lintian and the file lists
# as above, and (check) the executables as packaged, the engine run under
# qemu-user. A foreign .deb cannot be installed here, so no install steps.
set(_package_extra "")
if(CMAKE_CROSSCOMPILING)
  if(NOT ENGINE_QEMU OR NOT ENGINE_LINUX_ARCH)
    return()
  endif()
  list(APPEND _package_test --arch ${ENGINE_LINUX_ARCH} --emulator ${ENGINE_QEMU}
       --sysroot ${ENGINE_SYSROOT})
  set(_package_steps build reproducible lintian contents check)
else()
  set(_package_steps build reproducible lintian contents hardening install mixed)
endif()
foreach(step IN LISTS _package_steps)
  set(_command ${step})
  if(CMAKE_CROSSCOMPILING AND step MATCHES "^(build|reproducible|check)$")
    set(_command cross-${step})
  endif()
  add_test(NAME package.${step} COMMAND ${_package_test} ${_command})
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
if(NOT CMAKE_CROSSCOMPILING)
  # A warning stops the package build: one object of the `package` preset,
  # compiled with a warning given on the command line.
  add_test(NAME package.warnings COMMAND ${_package_test} warnings)
  set_tests_properties(package.warnings PROPERTIES
    SKIP_RETURN_CODE 77 LABELS package RESOURCE_LOCK package TIMEOUT 300)
  set(_package_extra warnings)
endif()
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
foreach(step IN LISTS _package_steps _package_extra)
  set_property(TEST package.${step} APPEND PROPERTY FIXTURES_REQUIRED package_tmp)
  set_property(TEST package.${step} APPEND PROPERTY ENVIRONMENT TMPDIR=${_package_tmp})
endforeach()
