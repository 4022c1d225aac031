# engine_files_for_this_system(OUT FILE...): the files of FILE... this
# system builds, by the suffix rule stated at the top of CMakeLists.txt:
# NAME_linux, NAME_macos, NAME_windows (each also with _test after it) are
# that system's alone, NAME_posix Linux's and macOS's; any other name is
# every system's.
function(engine_files_for_this_system out)
  set(files ${ARGN})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "_(linux|macos|posix)(_test)?\\.cc$")
  elseif(APPLE)
    list(FILTER files EXCLUDE REGEX "_(linux|windows)(_test)?\\.cc$")
  else()
    list(FILTER files EXCLUDE REGEX "_(macos|windows)(_test)?\\.cc$")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
