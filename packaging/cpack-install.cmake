# Run by cpack as the last step of installing a package's files into its
# staging directory: the Debian package alone carries lintian's overrides
# (an installation under /usr/local has no use for them). file(INSTALL)
# puts the staging directory, DESTDIR, before the destination.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(INSTALL "${CPACK_QORN_SOURCE_DIR}/packaging/lintian-overrides"
    DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides"
    RENAME qorn
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
