# Run by cpack on its staging tree, after installing and before packing.

# Man pages are stored compressed (gzip -9n: no name or time in the header),
# as the distributions expect.
file(GLOB_RECURSE _engine_man_pages LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*")
foreach(_page IN LISTS _engine_man_pages)
  if(NOT _page MATCHES "\\.gz$")
    execute_process(COMMAND gzip -9nf "${_page}" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "gzip ${_page} failed")
    endif()
  endif()
endforeach()

# lintian's overrides concern the .deb only.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB _engine_lintian_dirs LIST_DIRECTORIES true
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/lintian")
  file(REMOVE_RECURSE ${_engine_lintian_dirs})
endif()

# Every file and folder gets the time SOURCE_DATE_EPOCH (cpack_project.cmake
# sets it): the install copies each file's own time, which is when that
# checkout wrote it. The .deb and .tar.gz writers set their times themselves;
# the .rpm takes them from here.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" -mindepth 1
                          -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not set the time stamps in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  endif()
endif()
