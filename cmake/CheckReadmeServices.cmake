# Checks that the README's table of the services a firmware binding
# provides lists every service of platform/firmware.h, with its number, and
# no other (ctest's phone_readme_services):
#   cmake -D SOURCE_DIR=... -P CheckReadmeServices.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/FirmwareServices.cmake")
dorvel_firmware_services("${SOURCE_DIR}/platform/firmware.h" services)

file(STRINGS "${SOURCE_DIR}/README.md" rows REGEX "^\\| 0x[0-9A-Fa-f]+ \\| `[^`]*fw_")
set(listed "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\\| (0x[0-9A-Fa-f]+) \\| `[^`]*fw_([A-Za-z_0-9]+)\\(" _ "${row}")
  list(APPEND listed "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
endforeach()

set(failures "")
foreach(service IN LISTS services)
  if(NOT service IN_LIST listed)
    string(APPEND failures "\n  missing: ${service}")
  endif()
endforeach()
foreach(row IN LISTS listed)
  if(NOT row IN_LIST services)
    string(APPEND failures "\n  not a service of platform/firmware.h: ${row}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "README.md, the table of firmware services:${failures}")
endif()
