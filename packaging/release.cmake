# Included before include(CPack) by every build that makes a package (the
# Debian package, the Windows zip, the web zip): cpack writes NAME.sha256
# beside each package, and equal sources make equal packages byte for
# byte. The scripts beside this file, run by cpack, set every time stamp
# (cpack-config.cmake), the directories' permissions and the Debian
# package's lintian overrides (cpack-install.cmake), and a zip's order
# (cpack-post-build.cmake), and keep the build's install manifest as
# `cmake --install` left it (cpack-install.cmake, cpack-pre-build.cmake).
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_QORN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_QORN_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-config.cmake)
set(CPACK_INSTALL_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack-install.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack-pre-build.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack-post-build.cmake)
