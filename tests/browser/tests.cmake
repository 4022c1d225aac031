# Round trips through real browsers: the engine installed into a temporary
# prefix, registered by its own -i, and driven by a test extension in headless
# Chromium and Firefox. A missing browser skips the test (exit 77) unless
# ENGINE_REQUIRE_BROWSERS=1, which scripts/test.sh sets after installing them.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "python3 not found: the browser round-trip tests are not registered")
  return()
endif()
foreach(browser chromium firefox)
  add_test(NAME browser.${browser}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_browser_test.py
            --browser ${browser} --build-dir ${CMAKE_BINARY_DIR} --cmake ${CMAKE_COMMAND}
            --host ${ENGINE_HOST_IDENTIFIER} --timeout 90)
  # One browser at a time: each wants both cores while it starts.
  set_tests_properties(browser.${browser} PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 180 RESOURCE_LOCK browser LABELS browser)
endforeach()

# vaultquillctl doctor's predictions against what each real browser does, for
# a healthy registration and broken ones.
foreach(browser chromium firefox)
  add_test(NAME browser.doctor_agreement.${browser}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_doctor_agreement.py
            --browser ${browser} --build-dir ${CMAKE_BINARY_DIR} --cmake ${CMAKE_COMMAND}
            --host ${ENGINE_HOST_IDENTIFIER} --timeout 90)
  set_tests_properties(browser.doctor_agreement.${browser} PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 180 RESOURCE_LOCK browser LABELS browser)
endforeach()
