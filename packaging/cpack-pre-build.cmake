# Run by cpack once a package's files are installed, before they are
# packed: the build's install_manifest.txt goes back to what it was before
# cpack (cpack-install.cmake), so that it still lists what `cmake
# --install` put in place and no package's paths.
set(manifest "${CPACK_QORN_BINARY_DIR}/install_manifest.txt")
set(kept "${CPACK_TOPLEVEL_DIRECTORY}/install_manifest.kept")
if(EXISTS "${kept}")
  file(RENAME "${kept}" "${manifest}")
else()
  file(REMOVE "${manifest}")
endif()
