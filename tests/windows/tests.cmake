# The Windows build's own suites, run through wine (cmake/windows/wine-run).
#
# roundtrip: the engine under wine answers one framed request per command
# (tests/windows/roundtrip_test.py), ssh-keygen being the stand-in built
# here (fakebin/ssh-keygen.exe, found on WINEPATH); with ENGINE_LINUX_ENGINE
# set to a Linux build of the engine, each reply is compared with that
# engine's reply to the same request, paths aside.
add_executable(fake_ssh_keygen ${CMAKE_CURRENT_LIST_DIR}/fake_ssh_keygen.cc)
target_compile_options(fake_ssh_keygen PRIVATE ${ENGINE_WARNINGS})
target_link_options(fake_ssh_keygen PRIVATE -municode)
set_target_properties(fake_ssh_keygen PROPERTIES OUTPUT_NAME ssh-keygen
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fakebin)
# Starts a program with the limited token of this user (wine starts every
# program elevated): the per-user -i and -u.
add_executable(run_unelevated ${CMAKE_CURRENT_LIST_DIR}/run_unelevated.cc)
target_compile_options(run_unelevated PRIVATE ${ENGINE_WARNINGS})
target_link_options(run_unelevated PRIVATE -municode)
set_target_properties(run_unelevated PROPERTIES OUTPUT_NAME run-unelevated
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testbin)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ENGINE_LINUX_ENGINE "" CACHE FILEPATH "A Linux engine whose replies the Windows ones are compared with")
add_test(NAME windows_roundtrip
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/roundtrip_test.py
                 --wine-run ${CMAKE_CROSSCOMPILING_EMULATOR}
                 --engine $<TARGET_FILE:vaultquill-engine>
                 --fakebin ${CMAKE_BINARY_DIR}/fakebin
                 --linux-engine "${ENGINE_LINUX_ENGINE}")
# It restarts the wine server to add drives: alone.
set_tests_properties(windows_roundtrip PROPERTIES LABELS windows TIMEOUT 300 RUN_SERIAL ON)
add_dependencies(engine_test fake_ssh_keygen run_unelevated)

# What another user plants in a folder an installer is pointed at: a
# program named as the engine that leaves a marker beside itself when run.
add_executable(planted_engine ${CMAKE_CURRENT_LIST_DIR}/planted.cc)
target_compile_options(planted_engine PRIVATE ${ENGINE_WARNINGS})
target_link_options(planted_engine PRIVATE -municode)
set_target_properties(planted_engine PROPERTIES OUTPUT_NAME vaultquill-engine
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/planted)
add_dependencies(engine_test planted_engine)

# -i and -u: the manifest files and the registry keys pointing at them, per
# user (through run-unelevated) and elevated, and the elevated refusals wine
# can show (an engine or a manifest folder another user could change).
add_test(NAME windows_register
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/register_test.py
                 --wine-run ${CMAKE_CROSSCOMPILING_EMULATOR}
                 --engine $<TARGET_FILE:vaultquill-engine>
                 --unelevated $<TARGET_FILE:run_unelevated>
                 --host ${ENGINE_HOST_IDENTIFIER}
                 --rows ${ENGINE_ROWS_TXT})
set_tests_properties(windows_register PROPERTIES LABELS windows TIMEOUT 300)

# One real browser round trip: Debian's Chromium starts the Windows engine
# under wine through its manifest.
add_test(NAME windows_chromium
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/chromium_roundtrip.py
                 --wine-run ${CMAKE_CROSSCOMPILING_EMULATOR}
                 --engine $<TARGET_FILE:vaultquill-engine>
                 --host ${ENGINE_HOST_IDENTIFIER})
set_tests_properties(windows_chromium PROPERTIES LABELS "windows;browser" TIMEOUT 240
                     SKIP_RETURN_CODE 77 RESOURCE_LOCK browser)

# vaultquillctl's unit tests (their Linux build is in tests/ctl/tests.cmake).
if(CTL_UNIT_TEST_SOURCES)
  add_executable(ctl_test ${CTL_UNIT_TEST_SOURCES})
  target_link_libraries(ctl_test PRIVATE ctl_core GTest::gtest_main)
  target_compile_options(ctl_test PRIVATE ${ENGINE_WARNINGS})
  gtest_discover_tests(ctl_test DISCOVERY_TIMEOUT 60)
endif()

# A host that hangs (with a child holding its output open) or floods its
# output, as its file name says: vaultquillctl's bounds on time and output.
add_executable(hostile_host ${CMAKE_CURRENT_LIST_DIR}/hostile_host.cc)
target_compile_options(hostile_host PRIVATE ${ENGINE_WARNINGS})
target_link_options(hostile_host PRIVATE -municode)
set_target_properties(hostile_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testbin)
add_dependencies(engine_test hostile_host)

# vaultquillctl register, doctor and unregister for the four browsers, and
# doctor's findings for broken registrations written by hand.
add_test(NAME windows_ctl
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/ctl_test.py
                 --wine-run ${CMAKE_CROSSCOMPILING_EMULATOR}
                 --ctl $<TARGET_FILE:vaultquillctl>
                 --engine $<TARGET_FILE:vaultquill-engine>
                 --unelevated $<TARGET_FILE:run_unelevated>
                 --hostile $<TARGET_FILE:hostile_host>
                 --host ${ENGINE_HOST_IDENTIFIER}
                 --rows ${ENGINE_ROWS_TXT})
# It writes the registry keys windows_register also looks at: not beside it.
set_tests_properties(windows_ctl PROPERTIES LABELS windows TIMEOUT 600 RESOURCE_LOCK windows_registry
                     SKIP_RETURN_CODE 77)
set_tests_properties(windows_register PROPERTIES RESOURCE_LOCK windows_registry)

# The installer and zip that scripts/package.sh builds from this build,
# installed and uninstalled silently per user (through run-unelevated) and
# for all users: the files, the keys, doctor, and a diff of the registry and
# the folders before and after that must be empty.
add_test(NAME windows_installer
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/installer_test.py
                 --wine-run ${CMAKE_CROSSCOMPILING_EMULATOR}
                 --source ${CMAKE_SOURCE_DIR}
                 --build ${CMAKE_BINARY_DIR}
                 --unelevated $<TARGET_FILE:run_unelevated>
                 --planted $<TARGET_FILE:planted_engine>
                 --host ${ENGINE_HOST_IDENTIFIER})
# Alone: its diff of the prefix's registry and folders would see what any
# other test does meanwhile.
set_tests_properties(windows_installer PROPERTIES LABELS windows TIMEOUT 300 RUN_SERIAL ON)

# The executables built again from a copy of the sources in another folder:
# the same bytes (a second build of the executables alone, both cores).
add_test(NAME windows_reproducible
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/reproducible_test.py
                 --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} --cmake ${CMAKE_COMMAND})
set_tests_properties(windows_reproducible PROPERTIES LABELS windows TIMEOUT 600 PROCESSORS 2)

# What the executables import must be the system's known DLLs only, which
# Windows maps from its own copies, never from the program's folder (where
# users may add files): bcrypt.dll, for one, is loaded at run time from the
# system folder instead.
add_test(NAME windows_imports
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/imports_test.py
                 $<TARGET_FILE:vaultquill-engine> $<TARGET_FILE:vaultquillctl>)
set_tests_properties(windows_imports PROPERTIES LABELS windows)
