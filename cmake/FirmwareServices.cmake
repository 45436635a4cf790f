# The firmware's services as platform/firmware.h declares them, one
# DORVEL_SERVICE(number, name) on each declaration: the list the phone
# image's import stub and the README's table of C signatures are checked
# against. Sets OUT to a list of "number name" pairs, in the header's order.
function(dorvel_firmware_services header out)
  file(STRINGS "${header}" lines
    REGEX "DORVEL_SERVICE\\(0x[0-9A-Fa-f]+, [A-Za-z_][A-Za-z_0-9]*\\)")
  set(services "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "DORVEL_SERVICE\\((0x[0-9A-Fa-f]+), ([A-Za-z_][A-Za-z_0-9]*)\\)" _ "${line}")
    list(APPEND services "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  endforeach()
  list(LENGTH services count)
  if(count LESS 30)
    message(FATAL_ERROR "${header}: found only ${count} DORVEL_SERVICE lines")
  endif()
  set(${out} "${services}" PARENT_SCOPE)
endfunction()
