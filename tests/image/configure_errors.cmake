# A build without the cross compiler or without Unicorn stops at configure
# time with a message naming the Debian package to install, unless image
# mode is switched off; then it configures. Run by ctest:
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D CXX=... -D MAKE=... -D GENERATOR=...
#         -D PKG_CONFIG=... -P configure_errors.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
set(failures "")

# Configures the project in WORK_DIR/NAME with the environment and options
# given; sets STATUS and OUTPUT in the caller.
function(configure name environment)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_CXX_COMPILER_LAUNCHER ${environment}
            ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/${name}" -G "${GENERATOR}"
            "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_MAKE_PROGRAM=${MAKE}"
            "-DPKG_CONFIG_EXECUTABLE=${PKG_CONFIG}" -DDORVEL_WEBP=OFF -DDORVEL_VIEW=OFF ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(status "${status}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

function(expect_refusal name package environment)
  configure(${name} "${environment}")
  string(REPLACE "\n" " " flat "${output}")
  if(status EQUAL 0)
    set(failures "${failures}\n  ${name}: configured" PARENT_SCOPE)
  elseif(NOT flat MATCHES "install +the +Debian +package +${package}" OR
         NOT flat MATCHES "DORVEL_IMAGE_MODE=OFF")
    set(failures "${failures}\n  ${name}: the error does not name ${package}:\n${output}" PARENT_SCOPE)
  endif()
endfunction()

# No cross compiler on the PATH: a folder of the host's programs without it.
set(bin "${WORK_DIR}/bin")
file(MAKE_DIRECTORY "${bin}")
# (A shell lists them: some names, such as '[', do not survive a CMake list.)
execute_process(COMMAND sh -c [[
  for program in /usr/bin/*; do
    case "${program##*/}" in arm-linux-gnueabi*) ;; *) ln -s "$program" "$1/" ;; esac
  done]] sh "${bin}" RESULT_VARIABLE linked)
if(NOT linked EQUAL 0)
  message(FATAL_ERROR "cannot lay out ${bin}")
endif()
expect_refusal(no-cross-compiler g\\+\\+-arm-linux-gnueabi "PATH=${bin}")
# No Unicorn for pkg-config.
expect_refusal(no-unicorn libunicorn-dev "PKG_CONFIG_LIBDIR=/nonexistent")
# Neither, with image mode off: configures.
configure(image-mode-off "PATH=${bin};PKG_CONFIG_LIBDIR=/nonexistent" -DDORVEL_IMAGE_MODE=OFF)
if(NOT status EQUAL 0)
  set(failures "${failures}\n  image mode off: configure failed:\n${output}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
  message(FATAL_ERROR "configure errors:${failures}")
endif()
