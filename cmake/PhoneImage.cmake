# The phone image (the phone preset): the application alone, compiled
# freestanding for the phone's processor into dorvel.elf, a position-
# independent shared object that exports main and imports nothing but the
# firmware's services. Included by CMakeLists.txt instead of the host build;
# DORVEL_APP_SOURCES holds the application's sources.
#
# Checks (ctest --preset phone):
#   phone_image_imports          the image links with -z defs against a stub
#                                of exactly the firmware's services;
#   phone_image_imports_raise    ... and that check does catch an object that
#                                calls the C library's raise;
#   phone_image_layout           exports, ELF_BEGIN, one load segment, no text
#                                relocation, the settings defaults stored once;
#   phone_image_code_size        the application's own code stays below 8 KB;
#   phone_readme_services        the README lists every service a firmware
#                                binding provides.

if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "the phone image is built with the phone preset "
                      "(cmake --preset phone), which cross-compiles for the phone")
endif()

include(cmake/PhoneFlags.cmake)

# An object library: every object is linked, whatever refers to it. The
# division-by-zero hooks in platform/phone_runtime.cpp are only referred to
# by libgcc, which comes after the application on the link line.
add_library(dorvel_app OBJECT ${DORVEL_APP_SOURCES})
target_link_libraries(dorvel_app PUBLIC dorvel_firmware)
target_compile_definitions(dorvel_app PUBLIC DORVEL_PHONE_IMAGE)
target_compile_options(dorvel_app PRIVATE ${DORVEL_PHONE_COMPILE_OPTIONS})

# An image of the application: dorvel.elf itself, or one of the checks below.
function(dorvel_phone_image target)
  add_library(${target} SHARED ${ARGN})
  target_compile_options(${target} PRIVATE ${DORVEL_PHONE_COMPILE_OPTIONS})
  # libgcc: the division and switch-table helpers the compiler calls.
  target_link_libraries(${target} PRIVATE dorvel_app gcc)
  target_link_options(${target} PRIVATE ${DORVEL_PHONE_LINK_OPTIONS})
  set_target_properties(${target} PROPERTIES
    NO_SONAME ON PREFIX "" SUFFIX ".elf" LINK_DEPENDS "${DORVEL_PHONE_LINKER_SCRIPT}")
endfunction()

dorvel_phone_image(dorvel_phone)
set_target_properties(dorvel_phone PROPERTIES OUTPUT_NAME dorvel)
target_link_options(dorvel_phone PRIVATE "-Wl,-Map,${CMAKE_BINARY_DIR}/dorvel.map")

# The import check. The stub defines every service of platform/firmware.h,
# read from its DORVEL_SERVICE(number, name) lines, and nothing else; linked
# against it with -z defs, the image fails to link if it needs any other
# symbol from outside.
include(cmake/FirmwareServices.cmake)
set(_firmware_header "${CMAKE_SOURCE_DIR}/platform/firmware.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_firmware_header}")
dorvel_firmware_services("${_firmware_header}" _services)
set(_stub "// Generated from platform/firmware.h: one empty definition per firmware\n")
string(APPEND _stub "// service, for the phone image's import check.\n")
foreach(_service IN LISTS _services)
  string(REGEX REPLACE "^.* " "" _name "${_service}")
  string(APPEND _stub "extern \"C\" void fw_${_name}() {}\n")
endforeach()
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/firmware_stub.cpp" CONTENT "${_stub}")

add_library(dorvel_firmware_stub SHARED EXCLUDE_FROM_ALL "${CMAKE_BINARY_DIR}/firmware_stub.cpp")
target_link_options(dorvel_firmware_stub PRIVATE -nostdlib)

dorvel_phone_image(dorvel_phone_imports)
dorvel_phone_image(dorvel_phone_imports_raise "${CMAKE_SOURCE_DIR}/tests/phone/calls_raise.cpp")
foreach(_check dorvel_phone_imports dorvel_phone_imports_raise)
  set_target_properties(${_check} PROPERTIES EXCLUDE_FROM_ALL ON)
  target_link_libraries(${_check} PRIVATE dorvel_firmware_stub)
  target_link_options(${_check} PRIVATE -Wl,-z,defs)
endforeach()

enable_testing()
add_test(NAME phone_image_imports
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target dorvel_phone_imports)
add_test(NAME phone_image_imports_raise
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target dorvel_phone_imports_raise)
set_tests_properties(phone_image_imports_raise PROPERTIES
  PASS_REGULAR_EXPRESSION "undefined reference to `raise'")
# Both build in this tree; one at a time.
set_tests_properties(phone_image_imports phone_image_imports_raise PROPERTIES
  RESOURCE_LOCK phone_build_tree)

add_test(NAME phone_image_layout
  COMMAND ${CMAKE_COMMAND} -D "READELF=${CMAKE_READELF}" -D "IMAGE=$<TARGET_FILE:dorvel_phone>"
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckPhoneImage.cmake)
add_test(NAME phone_image_code_size
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/size --build-dir ${CMAKE_BINARY_DIR} --check)
add_test(NAME phone_readme_services
  COMMAND ${CMAKE_COMMAND} -D "SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckReadmeServices.cmake)
