# A browser in a real Flatpak sandbox (built offline from installed Debian
# packages) reaching the engine through what vaultquillctl registers. Needs
# root (skipped otherwise); not in sanitizer builds, whose browser stand-in
# would need the sanitizer's runtime inside the sandbox.
if(NOT ENGINE_SANITIZE AND NOT ENGINE_FUZZ)
add_executable(flatpak_fake_browser ${CMAKE_CURRENT_LIST_DIR}/fake_browser.cc)
target_compile_options(flatpak_fake_browser PRIVATE ${ENGINE_WARNINGS})
add_test(NAME flatpak.sandbox_round_trip
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_flatpak_test.sh
          $<TARGET_FILE:vaultquillctl> $<TARGET_FILE:vaultquill-engine>
          $<TARGET_FILE:flatpak_fake_browser> ${CMAKE_SOURCE_DIR}/tests/ctl/private_system.sh)
set_tests_properties(flatpak.sandbox_round_trip PROPERTIES
  LABELS flatpak SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
