// Character encoding: the two 8-bit code pages of the day files to UTF-16,
// UTF-8 back to the 8-bit drawing code of the glyph fonts, and the system's
// own case folding.
//
// The program's own entry points (char8to16, convUTF8_to_ANSI_STR, ...) take
// the code page from the program state (LNG_chngr, cfgLngCodePage). Each of
// them is a thin wrapper over a core that takes the code page as an argument
// and touches no program state, so host tools (the day-file tools) go through
// exactly the same tables and steps as the phone, without a second copy.
#pragma once

#include <cstdint>

#include "platform/firmware.h"

namespace dorvel {

// Code pages as cfgLngCodePage stores them. Any value but 0 is CZ/SK.
inline constexpr int kCodePageRuInt = 0;  // file: CP866 variant; drawing: Windows-1251
inline constexpr int kCodePageCzSk = 1;   // file: Windows-1250 variant; drawing: Windows-1250

// Halves: entries 0..127 RU/Int, 128..255 CZ/SK, each for codes 0x80..0xFF.
extern const std::uint16_t dos2unicode[256];
extern const std::uint8_t wintranslation[256];
// (code point, drawing code) pairs in ascending order, closed by {0, 0}.
extern const std::uint16_t unicode2char[101][2];

int char8to16(int code);
void ascii2ws(WideString* ws, const char* text);
// A new 8-bit drawing text (caller frees with free), or none after an error,
// which has been shown with ShowMessage. None also when the output cannot be
// allocated (nothing is shown then).
char* convUTF8_to_ANSI_STR(const char* text);
int char16to8(std::uint32_t code);
int tolower(int ch);
int stricmp(const char* a, const char* b);

// ------------------------------------------------------------ the cores ----

// The UTF-16 unit of an 8-bit file code through the half of `codepage`
// (0 RU/Int, anything else CZ/SK); codes below 0x80 are returned unchanged.
// char8to16 is this with the half that LNG_chngr selects.
int DecodeFileCode(int code, int codepage);

// The drawing code (0..255) of one character, by the rule of `codepage`:
// RU/Int writes the character's Windows-1251 code, '?' when Windows-1251 has
// none; CZ/SK writes the low 8 bits of char16to8. Below 0x80 the character
// itself under both rules.
int DrawingCodeOf(std::uint32_t code_point, int codepage);

// The Windows-1251 code of a character, or -1 when Windows-1251 lacks it.
int Windows1251CodeOf(std::uint32_t code_point);

// Outcome of the UTF-8 step. The nonzero values are the numbers of its three
// messages.
enum Utf8StepResult {
  kUtf8Ok = 0,
  kUtf8BadLead = 1,       // a byte 0x80..0xBF where a character must begin
  kUtf8BadSecond = 2,     // the byte after a lead byte 0xC0..0xFF is below 0x80
  kUtf8BadThird = 3,      // the third byte of a three-byte sequence is below 0x80
};

// The UTF-8 step without allocation or message: walks the n bytes of `text`
// (text[n] must be readable and 0) and writes the drawing codes to `out`,
// which must hold n + 1 bytes and is terminated at the end of what was
// written (also on failure, then holding the part converted so far).
// Returns a Utf8StepResult; *failed_at (may be none) receives the input
// offset of the character that failed.
int Utf8ToDrawingCodes(const char* text, int n, char* out, int codepage, int* failed_at);

// The text of message `result` (1..3), or none for kUtf8Ok.
const char* Utf8StepMessage(int result);

// The drawing code that a byte of a day file ends as on the phone, through
// the program's own steps: decoding by the file's half, the platform's UTF-8
// form of the unit, and the UTF-8 step with the same code page. Bytes below
// 0x80 stay as they are.
int DrawingCodeOfFileCode(int code, int codepage);

}  // namespace dorvel
