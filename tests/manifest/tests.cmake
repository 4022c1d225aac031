# A second engine whose manifests use the macOS folder table, whatever the
# build's own ENGINE_MANIFEST_LAYOUT. Only main.cc and one tiny file are
# compiled again: the file's builtManifestLayout() is linked first, so the
# core library's definition is never pulled in.
add_executable(vaultquill-engine-macos-layout
  ${CMAKE_SOURCE_DIR}/src/main.cc ${CMAKE_CURRENT_LIST_DIR}/macos_layout.cc)
target_link_libraries(vaultquill-engine-macos-layout PRIVATE engine_core)
target_compile_options(vaultquill-engine-macos-layout PRIVATE ${ENGINE_WARNINGS} -fno-exceptions)

target_compile_definitions(engine_e2e_test PRIVATE
  ENGINE_MACOS_LAYOUT_PATH="$<TARGET_FILE:vaultquill-engine-macos-layout>")
add_dependencies(engine_e2e_test vaultquill-engine-macos-layout)
