# The packages' time stamp when neither SOURCE_DATE_EPOCH nor git gives
# one: the date of the changelog's latest entry, in seconds since 1970,
# checked against dates worked out by date(1), across leap days, centuries
# and time zones on both sides of UTC. Run with cmake -P.
set(ENV{SOURCE_DATE_EPOCH} 0)  # cpack-config.cmake then sets nothing
include(${CMAKE_CURRENT_LIST_DIR}/../../packaging/cpack-config.cmake)

set(cases
  "Thu, 01 Jan 1970 00:00:00 +0000=0"
  "Mon, 29 Feb 2016 01:02:03 -0130=1456713123"
  "Wed, 01 Mar 2000 00:00:00 +0000=951868800"
  "Thu, 24 Dec 2026 12:00:00 +0000=1798113600"
  "Sat, 02 Jan 2027 23:59:59 +0530=1798914599"
  "Fri, 31 Dec 2100 12:34:56 -1200=4133982896")
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog-epoch-test)
foreach(entry IN LISTS cases)
  string(REGEX MATCH "^(.*)=(.*)$" matched "${entry}")
  set(date "${CMAKE_MATCH_1}")
  set(want "${CMAKE_MATCH_2}")
  file(WRITE ${changelog} "qorn (1.0.0) unstable; urgency=medium\n\n  * An entry.\n\n -- qorn developers <qorn@example.org>  ${date}\n\n -- an older trailer  Thu, 01 Jan 1998 00:00:00 +0000\n")
  qorn_changelog_epoch(${changelog} got)
  if(NOT got STREQUAL want)
    message(SEND_ERROR "${date}: want ${want}, got ${got}")
  endif()
endforeach()
file(REMOVE ${changelog})
qorn_changelog_epoch(${CMAKE_CURRENT_LIST_DIR}/../../packaging/changelog shipped)
message(STATUS "packaging/changelog's latest entry: ${shipped}")
