# Writes build_revision.h with the seven-digit revision of the source tree.
# Run at build time by the engine_revision target.
set(rev "${OVERRIDE}")
if(rev STREQUAL "")
  execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
                  OUTPUT_VARIABLE full RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND full MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${full}" 0 7 rev)
  else()
    set(rev "0000000")
  endif()
endif()
set(content "// Generated at build time.\n#pragma once\n#define ENGINE_BUILD_REVISION \"${rev}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
