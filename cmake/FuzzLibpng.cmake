# libpng for the fuzz preset, built from Debian's own source package with
# the same instrumentation as the rest of the fuzz build (libFuzzer's edge
# counters, AddressSanitizer and UBSan), so that the PNG target's fuzzer
# sees and steers the decoder's branches and catches its faults inside the
# library. The system's libpng is uninstrumented: to the fuzzer it is a
# black box. Every other build keeps the system's libpng.
#
# scripts/libpng-source fetches and unpacks the package (through an apt
# state of its own) into DORVEL_LIBPNG_SOURCE_DIR; it keeps what it
# unpacked, so a reconfigure works offline. It defines PNG::PNG, as
# find_package(PNG) would.
enable_language(C)

set(DORVEL_LIBPNG_SOURCE_DIR "${CMAKE_SOURCE_DIR}/build-libpng-source"
    CACHE PATH "Where scripts/libpng-source unpacks Debian's libpng source")
execute_process(
  COMMAND "${CMAKE_SOURCE_DIR}/scripts/libpng-source" "${DORVEL_LIBPNG_SOURCE_DIR}"
  RESULT_VARIABLE libpng_fetched)
set(libpng_src "${DORVEL_LIBPNG_SOURCE_DIR}/src")
if(NOT libpng_fetched EQUAL 0 OR NOT EXISTS "${libpng_src}/png.h")
  message(FATAL_ERROR "No libpng source in ${libpng_src}: scripts/libpng-source "
                      "could not fetch it (configure with -DDORVEL_FUZZ_LIBPNG=OFF "
                      "to fuzz with the system's libpng)")
endif()
file(READ "${DORVEL_LIBPNG_SOURCE_DIR}/stamp" libpng_version)
string(STRIP "${libpng_version}" libpng_version)
message(STATUS "libpng for fuzzing: ${libpng_version}, instrumented, from ${libpng_src}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${DORVEL_LIBPNG_SOURCE_DIR}/stamp")

find_package(ZLIB REQUIRED)

# The library's own default options, as its build makes them without awk.
set(libpng_generated "${CMAKE_BINARY_DIR}/libpng")
configure_file("${libpng_src}/scripts/pnglibconf.h.prebuilt"
               "${libpng_generated}/pnglibconf.h" COPYONLY)

set(libpng_sources png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c
    pngrtran.c pngrutil.c pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c)
# The filters written for the processor, which the library turns on by
# itself where the compiler offers them (SSE2 on x86-64).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  list(APPEND libpng_sources intel/intel_init.c intel/filter_sse2_intrinsics.c)
endif()
list(TRANSFORM libpng_sources PREPEND "${libpng_src}/")

add_library(dorvel_fuzz_libpng STATIC ${libpng_sources})
target_include_directories(dorvel_fuzz_libpng PUBLIC "${libpng_generated}" "${libpng_src}")
target_link_libraries(dorvel_fuzz_libpng PUBLIC ZLIB::ZLIB m)
# Not our code: its warnings are not ours to mend.
target_compile_options(dorvel_fuzz_libpng PRIVATE -w)
add_library(PNG::PNG ALIAS dorvel_fuzz_libpng)
