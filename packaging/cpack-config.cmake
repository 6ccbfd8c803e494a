# Read by cpack before it makes each package. Every time stamp in the
# packages is SOURCE_DATE_EPOCH: the caller's when set, else the date of
# the last commit, else (a source tree without git) the date of the
# latest entry of packaging/changelog; so the same sources give the same
# packages, byte for byte.

# Seconds since 1970 of a changelog trailer's date, "Thu, 24 Dec 2026
# 12:00:00 +0000" (the days from the civil date by the usual count of
# 400-year eras, each of 146097 days).
function(qorn_changelog_epoch changelog out)
  file(STRINGS "${changelog}" trailer REGEX "^ -- .*  [A-Z][a-z][a-z], " LIMIT_COUNT 1)
  string(REGEX MATCH ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])"
    matched "${trailer}")
  if(NOT matched)
    message(FATAL_ERROR "${changelog}: no date in the latest entry's trailer")
  endif()
  set(d ${CMAKE_MATCH_1})
  set(y ${CMAKE_MATCH_3})
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${CMAKE_MATCH_2} m)
  if(m EQUAL -1)
    message(FATAL_ERROR "${changelog}: no month ${CMAKE_MATCH_2}")
  endif()
  math(EXPR m "${m} + 1")
  math(EXPR offset "${CMAKE_MATCH_7}(1${CMAKE_MATCH_8} - 100) * 3600 + ${CMAKE_MATCH_7}(1${CMAKE_MATCH_9} - 100) * 60")
  math(EXPR seconds "(1${CMAKE_MATCH_4} - 100) * 3600 + (1${CMAKE_MATCH_5} - 100) * 60 + (1${CMAKE_MATCH_6} - 100)")
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 9")
  else()
    math(EXPR m "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + (153 * ${m} + 2) / 5 + ${d} - 1")
  math(EXPR epoch "(${era} * 146097 + ${doe} - 719468) * 86400 + ${seconds} - ${offset}")
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_QORN_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    qorn_changelog_epoch("${CPACK_QORN_SOURCE_DIR}/packaging/changelog" epoch)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
