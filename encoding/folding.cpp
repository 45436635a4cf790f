// The system's own case folding and the case-insensitive comparison built on
// it, with which the message handler recognises the reload message's text.
#include "encoding/codepage.h"

namespace dorvel {

// Folds A..Z and the block 0x90..0xAF by adding 0x20; every other byte,
// 0x80..0x8F and 0xB0..0xFF included, is left alone. This is the program's
// own rule and matches no code page's case folding (in code page 866 it
// moves Р..Я and а..п alike into the line-drawing block). So 0x90 and 0xB0
// compare equal, 0x80 and 0xA0 do not. stricmp depends on exactly this rule.
int tolower(int ch) {
  if ((ch >= 0x41 && ch <= 0x5A) || (ch >= 0x90 && ch <= 0xAF)) return ch + 0x20;
  return ch;
}

int stricmp(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
  for (;; ++x, ++y) {
    const int fx = tolower(*x);
    const int fy = tolower(*y);
    if (fx != fy) return fx - fy;
    if (fy == 0) return 0;
  }
}

}  // namespace dorvel
