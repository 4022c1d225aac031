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

# A cross-built .deb: dpkg-shlibdeps finds the libraries the executables link
# only in the cross compiler's folder, whose packages' shlibs name the target's
# packages with an architecture qualifier (libc6:arm64), which a Depends field
# of a package of that architecture goes without.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_ENGINE_CROSS_SYSROOT)
  set(_engine_work "${CPACK_PACKAGE_DIRECTORY}/shlibdeps")
  file(REMOVE_RECURSE "${_engine_work}")
  file(MAKE_DIRECTORY "${_engine_work}/debian")
  file(TOUCH "${_engine_work}/debian/control")
  execute_process(
    COMMAND dpkg-shlibdeps --ignore-missing-info -O "-l${CPACK_ENGINE_CROSS_SYSROOT}/lib"
            ${CPACK_ENGINE_EXECUTABLES}
    WORKING_DIRECTORY "${_engine_work}"
    OUTPUT_VARIABLE _engine_out ERROR_VARIABLE _engine_err RESULT_VARIABLE _engine_rc)
  file(REMOVE_RECURSE "${_engine_work}")
  if(NOT _engine_rc EQUAL 0 OR NOT _engine_out MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps: ${_engine_out}${_engine_err}")
  endif()
  string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "" CPACK_DEBIAN_PACKAGE_DEPENDS
         "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
