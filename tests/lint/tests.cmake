# Static analysis as CTest tests (label "lint"): clang-tidy with the
# repository's .clang-tidy and cppcheck, over src/ and tests/. Registered in
# the plain build only (the dev preset), so each runs once per test command.
if(ENGINE_SANITIZE OR ENGINE_FUZZ)
  return()
endif()
find_program(ENGINE_CLANG_TIDY NAMES clang-tidy-14 clang-tidy)
find_program(ENGINE_CPPCHECK NAMES cppcheck)

# One clang-tidy test per translation unit, so that CTest spreads them over
# the cores alongside the other tests. The macOS and Windows files and the
# fuzz targets are not compiled in this build (the cross-builds and the fuzz
# preset compile them with warnings as errors); cppcheck reads them all.
if(ENGINE_CLANG_TIDY)
  file(GLOB_RECURSE _tidy_files CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/*.cc ${CMAKE_SOURCE_DIR}/tests/*.cc)
  list(FILTER _tidy_files EXCLUDE REGEX "_macos\\.cc$|_windows(_test)?\\.cc$|/tests/fuzz/|/tests/data/|/tests/windows/")
  if(APPLE)
    list(FILTER _tidy_files EXCLUDE REGEX "_linux\\.cc$")
  endif()
  foreach(f IN LISTS _tidy_files)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
    add_test(NAME lint.clang-tidy.${rel}
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/clang_tidy.sh ${ENGINE_CLANG_TIDY}
                     ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${f})
    set_tests_properties(lint.clang-tidy.${rel} PROPERTIES LABELS lint TIMEOUT 600)
  endforeach()
else()
  message(WARNING "clang-tidy not found: the lint.clang-tidy tests are not registered")
endif()

if(ENGINE_CPPCHECK)
  add_test(NAME lint.cppcheck
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/cppcheck.sh ${ENGINE_CPPCHECK} ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR})
  set_tests_properties(lint.cppcheck PROPERTIES LABELS lint TIMEOUT 600)
else()
  message(WARNING "cppcheck not found: the lint.cppcheck test is not registered")
endif()

find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  # Code that may run as root (vaultquillctl, the engine's -i and -u) reads,
  # lists, writes, removes and runs only through the API made for it; the
  # script names the API and what counts as acting by path.
  add_test(NAME lint.privileged-paths
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/privileged_paths.py
                   ${CMAKE_SOURCE_DIR})
  set_tests_properties(lint.privileged-paths PROPERTIES LABELS lint TIMEOUT 60)
  # The scripts that may run as root set their own PATH before they start any
  # program, and do not look their shell up in PATH.
  add_test(NAME lint.script-path
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/script_path.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(lint.script-path PROPERTIES LABELS lint TIMEOUT 60)
else()
  message(WARNING "python3 not found: the lint.privileged-paths and lint.script-path tests are not registered")
endif()

# The layout .clang-format describes, for every file not yet reformatted to
# it (tests/lint/clang_format_pending.txt).
find_program(ENGINE_CLANG_FORMAT NAMES clang-format-14 clang-format)
if(ENGINE_CLANG_FORMAT)
  add_test(NAME lint.clang-format
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/clang_format.sh ${ENGINE_CLANG_FORMAT}
                   ${CMAKE_SOURCE_DIR})
  set_tests_properties(lint.clang-format PROPERTIES LABELS lint TIMEOUT 300)
else()
  message(WARNING "clang-format not found: the lint.clang-format test is not registered")
endif()
