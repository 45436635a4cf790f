# Cross-compiling for the phone's processor: 32-bit little-endian ARM with
# Debian's arm-linux-gnueabi compilers (the armel ABI: ARMv5TE, soft float).
#
# The phone preset builds the phone image with it. The phone-tests preset
# builds the host program and its tests for the same processor, to run them
# under the user-mode emulator; DORVEL_ARMEL_SYSROOT then names the folder
# where scripts/setup unpacked the target's Debian libraries (C and C++
# run-time, libpng, FreeType, GoogleTest), and every program the build or
# ctest starts runs through qemu-arm-static with that folder as its root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)
# GCC notes on ARM that passing some C++ library types changed in GCC 7.1;
# everything here is built by one compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DORVEL_ARMEL_SYSROOT)
if(DORVEL_ARMEL_SYSROOT)
  set(CMAKE_FIND_ROOT_PATH "${DORVEL_ARMEL_SYSROOT}")
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  # The libraries' own dependencies (zlib under libpng, ...) are found there
  # too when linking.
  set(_libdirs "${DORVEL_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi:${DORVEL_ARMEL_SYSROOT}/lib/arm-linux-gnueabi")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_libdirs}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_libdirs}")
  # With -L the emulator looks every absolute path up under the sysroot
  # first: the dynamic loader, the libraries and the C library's iconv
  # modules come from there, everything else from the host.
  find_program(DORVEL_QEMU_ARM qemu-arm-static REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${DORVEL_QEMU_ARM}" -L "${DORVEL_ARMEL_SYSROOT}")
endif()
