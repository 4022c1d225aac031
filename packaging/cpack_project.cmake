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

# The manifests under /etc
# are configuration files: dpkg's conffiles, rpm's %config(noreplace). Their
# paths come from the list that the manifest generator wrote at build time.
file(STRINGS "${CPACK_ENGINE_MANIFEST_LIST}" _engine_manifests)
set(_engine_etc "")
foreach(_m IN LISTS _engine_manifests)
  if(_m MATCHES "^/etc/")
    list(APPEND _engine_etc "${_m}")
  endif()
endforeach()
if(CPACK_GENERATOR STREQUAL "DEB")
  list(JOIN _engine_etc "\n" _engine_conffiles)
  file(WRITE "${CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA}" "${_engine_conffiles}\n")
elseif(CPACK_GENERATOR STREQUAL "RPM")
  list(TRANSFORM _engine_etc PREPEND "%config(noreplace) ")
  set(CPACK_RPM_USER_FILELIST ${_engine_etc})
endif()
