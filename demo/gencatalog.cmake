# SPDX-License-Identifier: MIT
# Writes a long, plain text (about 1.5 MB) to OUT, the same every time, so
# that the sample archive has a member large enough for the meter to move.
set(words alpha bravo charlie delta echo foxtrot golf hotel india juliett kilo lima mike
    november oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu)
set(text "")
set(seed 12345)
foreach(i RANGE 1 400)
  set(line "${i}:")
  foreach(j RANGE 1 12)
    math(EXPR seed "(${seed} * 1103515245 + 12345) % 2147483648")
    math(EXPR k "(${seed} / 65536) % 26")
    list(GET words ${k} w)
    string(APPEND line " ${w}")
  endforeach()
  string(APPEND text "${line}\r\n")
endforeach()
set(all "")
foreach(n RANGE 1 50)
  string(APPEND all "Part ${n} of the catalogue\r\n${text}")
endforeach()
file(WRITE ${OUT} "${all}")
