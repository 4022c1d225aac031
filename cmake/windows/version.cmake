# The Windows executables' version resources and what makes them the same
# bytes from any folder.
#
#   engine_windows_version(TARGET DESCRIPTION)
#       gives TARGET a version resource (FileVersion and ProductVersion from
#       ENGINE_VERSION, its file name, DESCRIPTION), compiled by windres.
#
# Reproducible: no source or build folder in what is compiled (debug
# information included), and no link time in the PE header (the linker
# writes 0 instead), so two builds of one commit in different folders give
# the same bytes.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
add_link_options(-Wl,--no-insert-timestamp)

function(engine_windows_version target description)
  if(NOT ENGINE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "ENGINE_VERSION must be MAJOR.MINOR.PATCH for the version resource")
  endif()
  set(VQ_RC_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
  get_target_property(_name ${target} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${target})
  endif()
  set(VQ_RC_NAME "${_name}")
  set(VQ_RC_FILE "${_name}.exe")
  set(VQ_RC_DESCRIPTION "${description}")
  set(_rc "${CMAKE_BINARY_DIR}/generated/${target}_version.rc")
  set(_obj "${CMAKE_BINARY_DIR}/generated/${target}_version.o")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/windows/version.rc.in" "${_rc}" @ONLY)
  # windres run by hand rather than as CMake's RC language, which would hand
  # it every compile option of the C++ code.
  add_custom_command(OUTPUT "${_obj}"
    COMMAND "${CMAKE_RC_COMPILER}" --input-format=rc --output-format=coff -c 65001
            -i "${_rc}" -o "${_obj}"
    DEPENDS "${_rc}"
    VERBATIM)
  set_source_files_properties("${_obj}" PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE "${_obj}")
endfunction()
