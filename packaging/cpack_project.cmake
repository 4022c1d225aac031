# Read by cpack once per generator, before it packs.

# Time stamps in the packages: the commit's time unless the caller set one, so
# that two builds of one commit give the same bytes.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_ENGINE_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE _engine_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _engine_rc ERROR_QUIET)
  if(_engine_rc EQUAL 0 AND _engine_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${_engine_epoch}")
  endif()
endif()
