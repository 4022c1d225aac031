# Static analysis as CTest tests (label "lint"): clang-tidy with the
# repository's .clang-tidy and cppcheck, over src/ and tests/. Registered in
# the plain build only (the dev preset), so each runs once per test command.
if(ENGINE_SANITIZE OR ENGINE_FUZZ)
  return()
endif()
find_program(ENGINE_RUN_CLANG_TIDY NAMES run-clang-tidy-14 run-clang-tidy)
find_program(ENGINE_CLANG_TIDY NAMES clang-tidy-14 clang-tidy)
find_program(ENGINE_CPPCHECK NAMES cppcheck)

if(ENGINE_RUN_CLANG_TIDY AND ENGINE_CLANG_TIDY)
  add_test(NAME lint.clang-tidy
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/clang_tidy.sh ${ENGINE_RUN_CLANG_TIDY}
                   ${ENGINE_CLANG_TIDY} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(lint.clang-tidy PROPERTIES LABELS lint TIMEOUT 1200)
else()
  message(WARNING "clang-tidy not found: the lint.clang-tidy test is not registered")
endif()

if(ENGINE_CPPCHECK)
  add_test(NAME lint.cppcheck
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/cppcheck.sh ${ENGINE_CPPCHECK} ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR})
  set_tests_properties(lint.cppcheck PROPERTIES LABELS lint TIMEOUT 600)
else()
  message(WARNING "cppcheck not found: the lint.cppcheck test is not registered")
endif()
