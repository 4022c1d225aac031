# docs/protocol.md cannot drift from the engine: each of its request/reply
# examples is sent to the built engine and the reply compared byte for byte.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME docs.protocol_examples
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_protocol_examples.py
            $<TARGET_FILE:vaultquill-engine> ${CMAKE_SOURCE_DIR}/docs/protocol.md
            ${CMAKE_SOURCE_DIR}/tests/fakes)
  set_tests_properties(docs.protocol_examples PROPERTIES TIMEOUT 120 LABELS docs)
endif()

# The README and docs/ hold together: each link resolves to a file and a
# section, and every document is linked from the README.
if(Python3_Interpreter_FOUND)
  add_test(NAME docs.links
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_links.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(docs.links PROPERTIES TIMEOUT 60 LABELS docs)
endif()
