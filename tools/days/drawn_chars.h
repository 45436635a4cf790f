// What the phone draws for each byte of a day file, and the way back. A byte
// goes through the program's own steps (decoding by the file's half, the
// UTF-8 form, the UTF-8 step) to its drawing code, and the drawing code is a
// character of the glyph fonts' code page: Windows-1250 with CZ/SK,
// Windows-1251 with RU/Int. The day-file tools see every byte this way, so
// what they print is what the idle screen would show.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tools/font/drawing_codes.h"

namespace dorvel::tools::days {

struct CodePageView {
  FontCodePage page;
  int program_codepage;  // as cfgLngCodePage stores it: 0 RU/Int, 1 CZ/SK
  const char* file_charset;  // the code page a day file is written in: CP1250 or CP866
  // The character the phone draws for each byte 0x20..0xFF (0: the glyph
  // fonts' code page has no character for the drawing code it becomes);
  // bytes below 0x20 stand for themselves.
  std::array<char32_t, 256> drawn{};
  // The drawing code (0..255) each byte ends as.
  std::array<unsigned char, 256> drawing_code{};
  // What each byte means in the file's code page (Windows-1250 / code page
  // 866) as the host's converter knows it; 0 when it knows none.
  std::array<char32_t, 256> meaning{};
  // For every character the phone can draw, the byte a file should hold for
  // it: the byte that means it in the file's code page when that byte draws
  // it, else the lowest byte that does.
  std::map<char32_t, unsigned char> encode;
};

const CodePageView& View(FontCodePage page);

// "CZ/SK" or "RU/Int", as the settings' "Code Page" names it, for messages.
const char* PageName(FontCodePage page);

// The byte --replace writes for a character the phone cannot draw: none
// without --replace. False (with the message printed) when the replacement
// is itself a character the phone cannot draw.
bool ReplacementByte(const CodePageView& view, std::optional<char32_t> replacement,
                     std::optional<unsigned char>& byte);

// U+XXXX and the character itself, for messages: "U+0151 'ő'".
std::string Describe(char32_t ch);

// Strict UTF-8 decoding of the character at `pos` (advanced past it); none
// for a malformed sequence (pos then moves past its first byte).
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace dorvel::tools::days
