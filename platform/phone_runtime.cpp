// What the compiler's own output calls in the phone image, where there is no
// C library: memset and memcpy, which it emits for zero-initialised and
// copied records, and the division-by-zero hooks of the compiler's helper
// library (libgcc), whose own versions would pull in the C library's raise.
// A host build takes all of these from its C library, so this file is part
// of the phone image only.
#if defined(DORVEL_PHONE_IMAGE)

#include "platform/firmware.h"

extern "C" {

// The firmware has no memset. A plain loop: the compiler must not turn it
// back into a call to memset.
__attribute__((optimize("no-tree-loop-distribute-patterns")))
void* memset(void* dest, int value, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(dest);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(value);
  return dest;
}

// The firmware's memcpy is a service like any other, under its own name.
void* memcpy(void* dest, const void* src, std::size_t count) {
  return dorvel::memcpy(dest, src, count);
}

// libgcc's division helpers call these with the saturated quotient when the
// divisor is 0; returning it makes that the result. The program divides only
// by constants, so these are never reached, but libgcc's versions raise a
// signal, which the firmware cannot deliver.
int __aeabi_idiv0(int quotient) { return quotient; }
long long __aeabi_ldiv0(long long quotient) { return quotient; }

}  // extern "C"

#endif  // DORVEL_PHONE_IMAGE
