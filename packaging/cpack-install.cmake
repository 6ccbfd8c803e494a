# Run by cpack before it installs the project into a package's staging
# directory, CPACK_TEMPORARY_DIRECTORY. Directories made on the way get
# the usual permissions, whatever the packager's umask, as the install
# rules' own do (CMakeLists.txt).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The Debian package alone carries lintian's overrides (an installation
# under /usr/local has no use for them). file(INSTALL) puts the staging
# directory, DESTDIR, before the destination.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(INSTALL "${CPACK_QORN_SOURCE_DIR}/packaging/lintian-overrides"
    DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides"
    RENAME qorn
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The project's install rewrites the build's install_manifest.txt with the
# package's paths (/usr/bin/qorn...), where it lists what `cmake --install`
# put in place, for an uninstall to remove; it is kept here and put back
# by cpack-pre-build.cmake.
set(manifest "${CPACK_QORN_BINARY_DIR}/install_manifest.txt")
set(kept "${CPACK_TOPLEVEL_DIRECTORY}/install_manifest.kept")
file(REMOVE "${kept}")
if(EXISTS "${manifest}")
  configure_file("${manifest}" "${kept}" COPYONLY)
endif()
