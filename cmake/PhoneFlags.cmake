# How the phone image is compiled and linked: Thumb code for the phone's
# ARMv5TE core, no C++ run-time, no C library, one block laid out by
# platform/phone_image.ld. Shared by the phone preset (PhoneImage.cmake)
# and the test images and layout table of the host builds (ImageMode.cmake).
set(DORVEL_PHONE_COMPILE_OPTIONS
  -Os -mthumb -march=armv5te -fno-exceptions -fno-rtti -ffreestanding -nostdlib
  -fPIC -fvisibility=hidden -fstack-usage -Wcast-align=strict)
set(DORVEL_PHONE_LINKER_SCRIPT "${CMAKE_SOURCE_DIR}/platform/phone_image.ld")
set(DORVEL_PHONE_LINK_OPTIONS
  -shared -nostdlib -mthumb -march=armv5te
  "-Wl,-T,${DORVEL_PHONE_LINKER_SCRIPT}"
  -Wl,-z,text -Wl,--hash-style=sysv -Wl,--build-id=none -Wl,--no-warn-rwx-segments)
