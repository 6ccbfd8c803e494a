# The programs in examples/ and the manual page, checked by CTest.
# Included from tests/CMakeLists.txt, this file registers one test per
# example, one per further input of an example in tests/examples/, two
# lint tests of the manual page, and the --lint checks of the examples and
# of the programs in the manual and the README; run with -P, it checks one
# example over one set of inputs.

if(CMAKE_SCRIPT_MODE_FILE)
  # One example: NAME.act over NAME.txt, or over NAME-*.txt in order when
  # there is no NAME.txt, run inside examples/ so that FILENAME shows the
  # plain names, expecting NAME.out. With CASE set, NAME.act runs instead
  # over NAME-CASE.txt (or NAME-CASE-*.txt in order) inside CASES,
  # expecting NAME-CASE.out there.
  # Standard output must equal the expected file byte for byte, with
  # nothing on standard error and status 0. A cross-built qorn runs through
  # EMULATOR; with LINE_END crlf each newline expected stands for CR LF.
  # With WILDCARD set, the inputs are given as the one argument NAME-*.txt,
  # for a Windows qorn to expand as Windows programs do.
  set(inputs)
  set(dir ${EXAMPLES})
  set(program ${NAME}.act)
  set(expected_file ${NAME}.out)
  if(DEFINED CASE)
    set(dir ${CASES})
    set(program ${EXAMPLES}/${NAME}.act)
    if(EXISTS ${CASES}/${NAME}-${CASE}.txt)
      set(inputs ${NAME}-${CASE}.txt)
    else()
      file(GLOB inputs RELATIVE ${CASES} ${CASES}/${NAME}-${CASE}-*.txt)
      list(SORT inputs)
    endif()
    set(expected_file ${NAME}-${CASE}.out)
  elseif(EXISTS ${EXAMPLES}/${NAME}.txt)
    set(inputs ${NAME}.txt)
  elseif(WILDCARD)
    set(inputs ${NAME}-*.txt)
  else()
    file(GLOB inputs RELATIVE ${EXAMPLES} ${EXAMPLES}/${NAME}-*.txt)
    list(SORT inputs)
  endif()
  execute_process(COMMAND ${EMULATOR} ${QORN} ${program} ${inputs}
    WORKING_DIRECTORY ${dir}
    OUTPUT_FILE ${ACTUAL} ERROR_VARIABLE errors RESULT_VARIABLE status)
  # Compared as files: file(READ) drops the CR of a CR LF.
  file(READ ${dir}/${expected_file} expected)
  if(LINE_END STREQUAL "crlf")
    string(REPLACE "\n" "\r\n" expected "${expected}")
  endif()
  file(WRITE ${ACTUAL}.expected "${expected}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ACTUAL}.expected ${ACTUAL}
    RESULT_VARIABLE differs)
  if(NOT status STREQUAL "0" OR NOT errors STREQUAL "" OR NOT differs STREQUAL "0")
    # The first 8000 bytes of the differences: a large input can differ on
    # every one of its lines.
    execute_process(COMMAND diff -u --strip-trailing-cr ${dir}/${expected_file} ${ACTUAL}
      OUTPUT_VARIABLE differences)
    string(SUBSTRING "${differences}" 0 8000 shown)
    message("${shown}")
    message(FATAL_ERROR "example ${NAME} (qorn ${program} ${inputs}) ended with "
      "status ${status}; its output, in ${ACTUAL}, differs from ${expected_file} as shown "
      "above, where lines are compared without their line ends (${LINE_END} expected: no line "
      "shown means only the line ends differ); standard error said:\n${errors}")
  endif()
  return()
endif()

# How each check runs qorn: through a cross target's emulator, with its line end.
set(QORN_EXAMPLE_TARGET "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DLINE_END=${QORN_LINE_END})
file(GLOB QORN_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.act)
foreach(program ${QORN_EXAMPLES})
  get_filename_component(name ${program} NAME_WE)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/examples/${name}.out)
    continue()
  endif()
  add_test(NAME example.${name}
    COMMAND ${CMAKE_COMMAND} -DQORN=$<TARGET_FILE:qorn> -DNAME=${name}
      ${QORN_EXAMPLE_TARGET} -DEXAMPLES=${CMAKE_SOURCE_DIR}/examples
      -DACTUAL=${CMAKE_CURRENT_BINARY_DIR}/example-${name}.actual
      -P ${CMAKE_CURRENT_LIST_FILE})
  # On Windows the program itself expands a wildcard over the inputs of an
  # example that has several, in the order of their names.
  file(GLOB several ${CMAKE_SOURCE_DIR}/examples/${name}-*.txt)
  if(WIN32 AND several AND NOT EXISTS ${CMAKE_SOURCE_DIR}/examples/${name}.txt)
    add_test(NAME example.${name}.wildcard
      COMMAND ${CMAKE_COMMAND} -DQORN=$<TARGET_FILE:qorn> -DNAME=${name} -DWILDCARD=ON
        ${QORN_EXAMPLE_TARGET} -DEXAMPLES=${CMAKE_SOURCE_DIR}/examples
        -DACTUAL=${CMAKE_CURRENT_BINARY_DIR}/example-${name}-wildcard.actual
        -P ${CMAKE_CURRENT_LIST_FILE})
  endif()
endforeach()

# Further inputs of the examples, beyond what examples/ shows: each
# tests/examples/NAME-CASE.txt with its NAME-CASE.out.
set(QORN_EXAMPLE_CASES ${CMAKE_SOURCE_DIR}/tests/examples)
file(GLOB QORN_EXAMPLE_INPUTS CONFIGURE_DEPENDS ${QORN_EXAMPLE_CASES}/*.txt)
foreach(input ${QORN_EXAMPLE_INPUTS})
  get_filename_component(stem ${input} NAME_WE)
  string(REGEX MATCH "^([^-]+)-(.+)$" matched ${stem})
  if(NOT matched)
    message(FATAL_ERROR "${input}: name it NAME-CASE.txt after the example it runs")
  endif()
  add_test(NAME example.${CMAKE_MATCH_1}.${CMAKE_MATCH_2}
    COMMAND ${CMAKE_COMMAND} -DQORN=$<TARGET_FILE:qorn> -DNAME=${CMAKE_MATCH_1} -DCASE=${CMAKE_MATCH_2}
      ${QORN_EXAMPLE_TARGET} -DEXAMPLES=${CMAKE_SOURCE_DIR}/examples -DCASES=${QORN_EXAMPLE_CASES}
      -DACTUAL=${CMAKE_CURRENT_BINARY_DIR}/example-${stem}.actual
      -P ${CMAKE_CURRENT_LIST_FILE})
endforeach()

# Every example once more over a large input made from a fixed seed by
# tests/examples/large.py, which also works out the answer without qorn:
# long lines, many lines, big numbers; a new example needs its maker
# there. The inputs are made once per build, into the build tree; without
# Python 3 the tests are skipped, saying so.
find_package(Python3 COMPONENTS Interpreter)
set(QORN_LARGE_CASES ${CMAKE_CURRENT_BINARY_DIR}/large)
if(Python3_Interpreter_FOUND)
  add_custom_command(OUTPUT ${QORN_LARGE_CASES}/made
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/examples/large.py ${QORN_LARGE_CASES}
    COMMAND ${CMAKE_COMMAND} -E touch ${QORN_LARGE_CASES}/made
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/examples/large.py
    COMMENT "Making the large inputs of the examples")
  add_custom_target(large_example_inputs ALL DEPENDS ${QORN_LARGE_CASES}/made)
endif()
foreach(program ${QORN_EXAMPLES})
  get_filename_component(name ${program} NAME_WE)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/examples/${name}.out)
    continue()
  endif()
  if(Python3_Interpreter_FOUND)
    add_test(NAME example.${name}.large
      COMMAND ${CMAKE_COMMAND} -DQORN=$<TARGET_FILE:qorn> -DNAME=${name} -DCASE=large
        ${QORN_EXAMPLE_TARGET} -DEXAMPLES=${CMAKE_SOURCE_DIR}/examples -DCASES=${QORN_LARGE_CASES}
        -DACTUAL=${CMAKE_CURRENT_BINARY_DIR}/example-${name}-large.actual
        -P ${CMAKE_CURRENT_LIST_FILE})
  else()
    add_test(NAME example.${name}.large COMMAND sh -c "echo 'python3 not found: large input skipped'; exit 77")
    set_tests_properties(example.${name}.large PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endforeach()

# The manual page must lint clean with both formatters; a missing tool
# skips its test (status 77) with a message saying so.
set(QORN_MANPAGE ${CMAKE_SOURCE_DIR}/doc/qorn.1)
add_test(NAME doc.mandoc_lint
  COMMAND sh -c "command -v mandoc >/dev/null || { echo 'mandoc not found: lint skipped'; exit 77; }
out=$(mandoc -T lint \"$1\" 2>&1); status=$?
printf '%s' \"$out\"; [ -z \"$out\" ] && [ $status -eq 0 ]" sh ${QORN_MANPAGE})
add_test(NAME doc.groff_lint
  COMMAND sh -c "command -v groff >/dev/null || { echo 'groff not found: lint skipped'; exit 77; }
out=$(groff -ww -man -z \"$1\" 2>&1); status=$?
printf '%s' \"$out\"; [ -z \"$out\" ] && [ $status -eq 0 ]" sh ${QORN_MANPAGE})
set_tests_properties(doc.mandoc_lint doc.groff_lint PROPERTIES SKIP_RETURN_CODE 77)

# Every example, and every program that the manual page and the README
# show, must pass qorn --lint with nothing to say (status 0).
foreach(program ${QORN_EXAMPLES})
  get_filename_component(name ${program} NAME_WE)
  add_test(NAME lint.example.${name} COMMAND qorn --lint ${program})
endforeach()
add_test(NAME lint.docs
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/lint_docs.sh $<TARGET_FILE:qorn> ${QORN_MANPAGE}
    ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_CURRENT_BINARY_DIR}/lint-docs ${CMAKE_CROSSCOMPILING_EMULATOR})
# The check behind --lint meets the errors that runs meet, over generated
# actions (a fixed seed); fewer through an emulator, where each run is slow.
set(QORN_LINT_AGREE_COUNT 1000)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(QORN_LINT_AGREE_COUNT 100)
endif()
add_test(NAME lint.agrees_with_runs
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/lint_agrees.sh $<TARGET_FILE:qorn> ${CMAKE_CURRENT_BINARY_DIR}/lint-agrees
    ${QORN_LINT_AGREE_COUNT} 1 ${CMAKE_CROSSCOMPILING_EMULATOR})
