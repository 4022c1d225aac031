# The installer's registry key list, generated from the browser table
# (engine_keys.cc) into generated/engine_keys.nsh; scripts/package.sh hands
# it to makensis. The same rows go to generated/engine_rows.txt for the
# Windows tests. It is a program of the machine that builds, compiled with
# that machine's compiler also when the build is for Windows.
if(CMAKE_CROSSCOMPILING)
  find_program(ENGINE_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
else()
  set(ENGINE_HOST_CXX ${CMAKE_CXX_COMPILER})
endif()
set(_keys_tool ${CMAKE_BINARY_DIR}/engine_keys_tool)
set(ENGINE_KEYS_NSH ${CMAKE_BINARY_DIR}/generated/engine_keys.nsh)
set(ENGINE_ROWS_TXT ${CMAKE_BINARY_DIR}/generated/engine_rows.txt)
add_custom_command(
  OUTPUT ${ENGINE_KEYS_NSH} ${ENGINE_ROWS_TXT}
  COMMAND ${ENGINE_HOST_CXX} -std=c++20 -I${CMAKE_SOURCE_DIR}/src
          ${CMAKE_CURRENT_LIST_DIR}/engine_keys.cc ${CMAKE_SOURCE_DIR}/src/browser_table.cc
          -o ${_keys_tool}
  COMMAND ${_keys_tool} ${ENGINE_KEYS_NSH} ${ENGINE_ROWS_TXT}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/engine_keys.cc ${CMAKE_SOURCE_DIR}/src/browser_table.cc
          ${CMAKE_SOURCE_DIR}/src/browser_table.h
  COMMENT "Writing the installer's registry key list from the browser table"
  VERBATIM)
add_custom_target(engine_keys ALL DEPENDS ${ENGINE_KEYS_NSH} ${ENGINE_ROWS_TXT})
