// Placeholders until the encoding subsystem is built; delete when it lands.
#include "encoding/codepage.h"
namespace dorvel {
const std::uint16_t dos2unicode[256] = {};
const std::uint8_t wintranslation[256] = {};
const std::uint16_t unicode2char[101][2] = {};
int char8to16(int code) { return code; }
void ascii2ws(WideString*, const char*) {}
char* convUTF8_to_ANSI_STR(const char*) { return nullptr; }
int char16to8(std::uint32_t code) { return static_cast<int>(code); }
int tolower(int ch) { return ch; }
int stricmp(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}
}  // namespace dorvel
