# A cross-built engine under qemu-user against the machine's own engine
# (ENGINE_NATIVE_ENGINE, e.g. the dev preset's): the same replies, byte for
# byte. Registered in the Linux ARM cross-builds only.
if(NOT CMAKE_CROSSCOMPILING OR WIN32 OR NOT ENGINE_QEMU)
  return()
endif()
set(ENGINE_NATIVE_ENGINE "${CMAKE_SOURCE_DIR}/build/dev/vaultquill-engine" CACHE FILEPATH
    "The machine's own engine, whose replies the cross-built one's are compared with")
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME qemu.replies_match
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/replies_match.py
          --native ${ENGINE_NATIVE_ENGINE} --emulator ${ENGINE_QEMU}
          --engine $<TARGET_FILE:vaultquill-engine>)
set_tests_properties(qemu.replies_match PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
