// Character encoding: the two 8-bit code pages of the day files to UTF-16,
// UTF-8 back to the 8-bit drawing code of the glyph fonts, and the system's
// own case folding.
#pragma once

#include <cstdint>

#include "platform/firmware.h"

namespace dorvel {

// Halves: entries 0..127 RU/Int, 128..255 CZ/SK, each for codes 0x80..0xFF.
extern const std::uint16_t dos2unicode[256];
extern const std::uint8_t wintranslation[256];
// (code point, drawing code) pairs in ascending order, closed by {0, 0}.
extern const std::uint16_t unicode2char[101][2];

int char8to16(int code);
void ascii2ws(WideString* ws, const char* text);
// A new 8-bit drawing text (caller frees with free), or none after an error,
// which has been shown with ShowMessage.
char* convUTF8_to_ANSI_STR(const char* text);
int char16to8(std::uint32_t code);
int tolower(int ch);
int stricmp(const char* a, const char* b);

}  // namespace dorvel
