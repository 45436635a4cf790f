// What the small test images share: a value the compiler cannot see
// through, and a read of memory no program is given, which the memory
// watch names "outside". Compiled into the images only, with the phone
// image's options.
#pragma once

namespace dorvel::test_image {
namespace {

// Keeps the compiler from seeing through addresses and loops.
template <typename T>
T Opaque(T value) {
  __asm__ volatile("" : "+r"(value));
  return value;
}

// A word of the first page, which no phone gives a program.
__attribute__((noinline)) int ReadOutside() {
  return *Opaque(reinterpret_cast<volatile int*>(0x10));
}

}  // namespace
}  // namespace dorvel::test_image
