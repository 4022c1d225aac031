# The report a failed reproducibility check prints (tests/reproducible/
# differences.py, used by the package and Windows tests): pairs of artefacts
# that differ in one known way, each of whose messages must name the member,
# the offset and the cause.
if(ENGINE_SANITIZE OR ENGINE_FUZZ OR ENGINE_PACKAGE)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter QUIET)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "python3 not found: the reproducibility report's test is not registered")
  return()
endif()
add_test(NAME reproducible.differences
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/differences_test.py
          --cxx ${CMAKE_CXX_COMPILER} --strip ${CMAKE_STRIP})
set_tests_properties(reproducible.differences PROPERTIES TIMEOUT 120 LABELS reproducible)
