# The manual pages: lint clean (groff -ww, and mandoc where present) and
# installed by cmake --install with both executables.
find_program(ENGINE_GROFF groff)
if(ENGINE_GROFF)
  add_test(NAME man.lint_and_install
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_man.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR}/man/vaultquill-engine.1 ${CMAKE_SOURCE_DIR}/man/vaultquillctl.1)
  set_tests_properties(man.lint_and_install PROPERTIES TIMEOUT 120 LABELS docs)
else()
  message(STATUS "groff not found: the manual page test is not registered")
endif()
# What the pages and the document on installing (which holds the engine's
# command line) say agrees with an install and with the engine's options (the
# engine's page is the first).
add_test(NAME man.docs_agree
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_docs_agree.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
          ${CMAKE_SOURCE_DIR}/docs/installing.md
          ${CMAKE_SOURCE_DIR}/man/vaultquill-engine.1 ${CMAKE_SOURCE_DIR}/man/vaultquillctl.1)
set_tests_properties(man.docs_agree PROPERTIES TIMEOUT 120 LABELS docs)
