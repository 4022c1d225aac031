# vaultquillctl: a second thin main over engine_core. Its command files form
# their own small library so that their unit tests link them too.
file(GLOB CTL_ALL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ctl/*.cc)
set(CTL_SOURCES ${CTL_ALL_SOURCES})
list(FILTER CTL_SOURCES EXCLUDE REGEX "(_test|/main)\\.cc$")
set(CTL_UNIT_TEST_SOURCES ${CTL_ALL_SOURCES})
list(FILTER CTL_UNIT_TEST_SOURCES INCLUDE REGEX "_test\\.cc$")

add_library(ctl_core STATIC ${CTL_SOURCES})
target_link_libraries(ctl_core PUBLIC engine_core)
target_compile_options(ctl_core PRIVATE ${ENGINE_WARNINGS} -fno-exceptions)

add_executable(vaultquillctl ${CMAKE_SOURCE_DIR}/src/ctl/main.cc)
target_link_libraries(vaultquillctl PRIVATE ctl_core)
target_compile_options(vaultquillctl PRIVATE ${ENGINE_WARNINGS} -fno-exceptions)
engine_link_executable(vaultquillctl)
install(TARGETS vaultquillctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages of both executables.
install(FILES ${CMAKE_SOURCE_DIR}/man/vaultquill-engine.1 ${CMAKE_SOURCE_DIR}/man/vaultquillctl.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
