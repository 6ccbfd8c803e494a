# Run by cpack on each package it has made, before the package is copied
# out and its checksum written. cpack packs a zip's files in the order the
# file system lists them, which differs from one machine to the next; the
# zip is made again here with its files in the order of their names (and,
# as before, every time stamp SOURCE_DATE_EPOCH), so that equal sources
# give equal zips. A zip keeps its times in local time, so the packer's
# is UTC. The Debian package's files are in order already.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(ENV{TZ} UTC0)
  foreach(package ${CPACK_PACKAGE_FILES})
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}"
      "${CPACK_TEMPORARY_DIRECTORY}/*")
    list(SORT files)
    string(REPLACE ";" "\n" listing "${files}")
    file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/zip-files.txt" "${listing}\n")
    file(REMOVE "${package}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${package}" --format=zip
        "--files-from=zip-files.txt"
      WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not pack ${package} again in order")
    endif()
  endforeach()
endif()
