# Packages of the installed tree: a .deb, an .rpm and a .tar.gz, built by CPack
# (`cpack --preset package`, or scripts/package.sh, which also sets
# SOURCE_DATE_EPOCH and joins the macOS builds).
#
# With ENGINE_PACKAGE on, the install tree gains what a system package carries
# besides the executables: the copyright and changelog beside the documents
# that every install puts under share/doc, and the maintainer scripts that
# register the engine with the browsers when the package is installed and
# remove that registration when it is removed (packaging/postinst and
# packaging/prerm). CPack packs whatever the install rules install, so a new
# executable or man page needs only its install() rule.
option(ENGINE_PACKAGE "Install the documents and maintainer scripts of the packages, set up CPack" OFF)
if(NOT ENGINE_PACKAGE)
  return()
endif()
if(NOT ENGINE_MANIFEST_LAYOUT STREQUAL "linux")
  message(FATAL_ERROR "ENGINE_PACKAGE builds Linux packages: ENGINE_MANIFEST_LAYOUT must be linux")
endif()

set(ENGINE_PACKAGE_NAME "vaultquill-engine")
set(_pkg_dir "${CMAKE_BINARY_DIR}/packaging")
set(_doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/${ENGINE_PACKAGE_NAME}")

# ---- No build path in what is compiled ----------------------------------------
# Two builds of one commit in different folders give the same bytes.
get_property(_targets DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
foreach(_t IN LISTS _targets)
  get_target_property(_type ${_t} TYPE)
  if(_type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
    target_compile_options(${_t} PRIVATE
      "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
  endif()
endforeach()

# ---- Documents -----------------------------------------------------------------
# Each changelog's newest entry must name the version being packaged.
file(STRINGS "${CMAKE_SOURCE_DIR}/packaging/changelog" _changelog_top LIMIT_COUNT 1)
file(STRINGS "${CMAKE_SOURCE_DIR}/packaging/changelog.rpm" _rpm_changelog_top LIMIT_COUNT 1)
if(NOT _changelog_top MATCHES "^${ENGINE_PACKAGE_NAME} \\(${ENGINE_VERSION}\\) " OR
   NOT _rpm_changelog_top MATCHES " - ${ENGINE_VERSION}-[0-9]+$")
  message(FATAL_ERROR "packaging/changelog and packaging/changelog.rpm: "
                      "the newest entry must be for version ${ENGINE_VERSION}")
endif()
set(_changelog_gz "${_pkg_dir}/changelog.gz")
add_custom_command(OUTPUT "${_changelog_gz}"
  COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_SOURCE_DIR}/packaging/changelog" "${_pkg_dir}/changelog"
  # -n: no name or time stamp in the header, so the bytes depend on the text only.
  COMMAND gzip -9nf "${_pkg_dir}/changelog"
  DEPENDS "${CMAKE_SOURCE_DIR}/packaging/changelog"
  VERBATIM)
add_custom_target(engine_package_files ALL DEPENDS "${_changelog_gz}")

set(_read_only OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(_dir_perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${_dir_perms})
# Known exceptions to Debian's checks, each with its reason; removed from the
# other packages by packaging/prepare_tree.cmake.
install(FILES "${CMAKE_SOURCE_DIR}/packaging/lintian-overrides"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" RENAME "${ENGINE_PACKAGE_NAME}"
  PERMISSIONS ${_read_only})
install(FILES "${CMAKE_SOURCE_DIR}/packaging/copyright" "${_changelog_gz}"
  DESTINATION "${_doc_dir}" PERMISSIONS ${_read_only})

# ---- CPack -----------------------------------------------------------------------
set(CPACK_GENERATOR "DEB;RPM;TGZ")
set(CPACK_PACKAGE_NAME "${ENGINE_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${ENGINE_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vaultquill")
set(CPACK_PACKAGE_CONTACT "Vaultquill developers <packages@vaultquill.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "native messaging host of the Vaultquill browser extension")
set(CPACK_PACKAGE_DESCRIPTION
"Firefox, Chrome and Chromium start the engine when the Vaultquill extension
sends it a message: it searches credential files, lists volume folders,
stores and reads key files and creates SSH key pairs, then replies and exits.
The package registers it system-wide with the three browsers.")
set(CPACK_PACKAGE_FILE_NAME "${ENGINE_PACKAGE_NAME}-${ENGINE_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${_dir_perms})
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/packaging/prepare_tree.cmake")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_SOURCE_DIR}/packaging/cpack_project.cmake")
set(CPACK_ENGINE_SOURCE_DIR "${CMAKE_SOURCE_DIR}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The manifests are written by the engine's -i in postinst, not shipped: the
# same files are what scripts/install.sh or a root -i writes, so whichever
# install ran last is the one the browsers start, with no file that two
# installs would fight over (dpkg would ask about a configuration file that
# it finds already there, and stop without a terminal).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${CMAKE_SOURCE_DIR}/packaging/postinst;${CMAKE_SOURCE_DIR}/packaging/prerm")

# A cross-build (cmake/linux/toolchain.cmake) is packaged for the processor it
# was built for, named as each packaging system names it; a native build
# takes the names the machine's own dpkg and rpmbuild give.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    set(CPACK_RPM_PACKAGE_ARCHITECTURE aarch64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^armv7")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
    set(CPACK_RPM_PACKAGE_ARCHITECTURE armv7hl)
  else()
    message(FATAL_ERROR "ENGINE_PACKAGE: no package architecture for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  # Where the executables' libraries are, for the .deb's dependencies
  # (packaging/cpack_project.cmake).
  set(CPACK_ENGINE_CROSS_SYSROOT "${ENGINE_SYSROOT}")
  set(CPACK_ENGINE_EXECUTABLES "${CMAKE_BINARY_DIR}/vaultquill-engine;${CMAKE_BINARY_DIR}/vaultquillctl")
endif()

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_LICENSE "MIT")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Internet")
set(CPACK_RPM_CHANGELOG_FILE "${CMAKE_SOURCE_DIR}/packaging/changelog.rpm")
set(CPACK_RPM_POST_INSTALL_SCRIPT_FILE "${CMAKE_SOURCE_DIR}/packaging/postinst")
set(CPACK_RPM_PRE_UNINSTALL_SCRIPT_FILE "${CMAKE_SOURCE_DIR}/packaging/prerm")
# The executables are packed as built and stripped, the same bytes as in the
# .deb: no second strip, no debug-info package, no /usr/lib/.build-id links.
# Two builds of one commit give the same .rpm bytes: the build time and every
# file's time are SOURCE_DATE_EPOCH's (the time the files were installed into
# CPack's tree would differ), and the build host is a fixed name.
set(CPACK_RPM_SPEC_MORE_DEFINE "%global _build_id_links none
%global __os_install_post %{nil}
%global debug_package %{nil}
%global use_source_date_epoch_as_buildtime 1
%global clamp_mtime_to_source_date_epoch 1
%global _buildhost reproducible")
# Folders of the system are not ours to own.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/doc /usr/share/man /usr/share/man/man1 /usr/share/man/man5 /usr/share/man/man8)

include(CPack)
