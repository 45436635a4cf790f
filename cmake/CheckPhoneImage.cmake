# Checks the finished phone image (ctest's phone_image_layout):
#   cmake -D READELF=... -D IMAGE=dorvel.elf -P CheckPhoneImage.cmake
# - it exports main and nothing else, and every symbol it imports is a
#   firmware service (fw_*);
# - ELF_BEGIN is the first byte of its one load segment, at address 0 and
#   relative to the image, so it moves with the image;
# - its relocations are of the three kinds a loader of it must know, and
#   none of them changes its code (no TEXTREL);
# - the 1460 bytes of the settings defaults are stored once.

cmake_minimum_required(VERSION 3.25)

set(failures "")
function(fail text)
  set(failures "${failures}\n  ${text}" PARENT_SCOPE)
endfunction()

function(readelf out)
  execute_process(COMMAND "${READELF}" -W ${ARGN} "${IMAGE}"
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} ${ARGN} ${IMAGE} failed")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Dynamic symbols: "Num: Value Size Type Bind Vis Ndx Name".
readelf(lines --dyn-syms)
set(exports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ +[A-Z]+ +(GLOBAL|WEAK) +[A-Z]+ +([A-Z0-9]+) +([^ ]+)")
    set(ndx "${CMAKE_MATCH_2}")
    set(name "${CMAKE_MATCH_3}")
    if(ndx STREQUAL "UND")
      if(NOT name MATCHES "^fw_")
        fail("imports ${name}, which is not a firmware service")
      endif()
    else()
      list(APPEND exports "${name}")
    endif()
  endif()
endforeach()
if(NOT exports STREQUAL "main")
  fail("exports '${exports}' instead of main alone")
endif()

# ELF_BEGIN in the full symbol table: value 0, in a section (not ABS).
readelf(lines --syms)
set(elf_begin "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9]+: ([0-9a-f]+) +[0-9]+ +[A-Z]+ +[A-Z]+ +[A-Z]+ +([A-Z0-9]+) +ELF_BEGIN$")
    set(elf_begin "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT elf_begin MATCHES "^0+ [0-9]+$")
  fail("ELF_BEGIN is '${elf_begin}' (value and section), not the image's first byte")
endif()

readelf(lines --program-headers)
set(loads 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^ *LOAD +0x[0-9a-f]+ +(0x[0-9a-f]+)")
    math(EXPR loads "${loads} + 1")
    if(NOT CMAKE_MATCH_1 MATCHES "^0x0+$")
      fail("a load segment at ${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
if(NOT loads EQUAL 1)
  fail("${loads} load segments instead of one block")
endif()

# Relocations a loader applies: the block's address added, or a service's
# address stored.
readelf(lines --relocs)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ +[0-9a-f]+ +(R_[A-Z0-9_]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^R_ARM_(RELATIVE|JUMP_SLOT|GLOB_DAT)$")
      fail("a relocation of type ${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()

readelf(lines --dynamic)
foreach(line IN LISTS lines)
  if(line MATCHES "TEXTREL")
    fail("the code needs relocating (${line})")
  endif()
endforeach()

# The labels of the settings record's headers are unique in the image.
file(READ "${IMAGE}" bytes HEX)
string(HEX "Numbers of Next Namedays" label)
string(REGEX MATCHALL "${label}" copies "${bytes}")
list(LENGTH copies count)
if(NOT count EQUAL 1)
  fail("the settings defaults are stored ${count} times")
endif()

if(failures)
  message(FATAL_ERROR "${IMAGE}:${failures}")
endif()
message(STATUS "${IMAGE}: exports main, imports only firmware services, one block from ELF_BEGIN")
