# Writes a copy of the format engine with one planted fault, for the
# harness's own test (tests/diff/self_test.sh): the hexadecimal digit F
# comes out as a lower-case f, so %x and %X of some values print one byte
# differently, as a slip in a digit table would. Run with -P:
#   cmake -DIN=src/format/engine.cpp -DOUT=planted/engine.cpp -P plant_fault.cmake
# When the line it changes is gone, the copy is written unchanged with a
# note at its top, and the test, finding no difference, says to look here.
file(READ ${IN} text)
set(sound "'8', '9', 'A', 'B', 'C', 'D', 'E', 'F'}")
set(faulty "'8', '9', 'A', 'B', 'C', 'D', 'E', 'f'}")
string(REPLACE "${sound}" "${faulty}" planted "${text}")
if(planted STREQUAL text)
  message(WARNING "plant_fault.cmake: the digit table is no longer in ${IN}; the planted build is sound")
  set(planted "// qorn_planted: no fault planted (the digit table has moved)\n${text}")
endif()
file(WRITE ${OUT} "${planted}")
