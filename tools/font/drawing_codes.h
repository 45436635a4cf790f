// Which character each 8-bit drawing code stands for, so that `dorvel font`
// can render the glyph a day file's byte becomes on screen: with CZ/SK the
// drawing code is Windows-1250, with RU/Int it is Windows-1251.
#pragma once

#include <optional>
#include <string_view>

namespace dorvel::tools {

enum class FontCodePage { kCzSk, kRuInt };

// "cz" / "ru" (any letter case) as on the command line; nothing for others.
std::optional<FontCodePage> ParseFontCodePage(std::string_view name);
std::string_view FontCodePageName(FontCodePage page);

// The Unicode character drawn for `code` (0..255), or 0 when the code has no
// printable character: the control codes 0x00-0x1F and 0x7F, and the codes
// the code page leaves undefined.
char32_t DrawingCodeCharacter(FontCodePage page, unsigned code);

// Codes the renderer never asks for when a font holds capitals only
// (fullfont 0): a-z, 0xE0-0xFF and 0xB8, which it draws with the images of
// 0x41-0x5A, 0xC0-0xDF and 0xA8.
bool MappedAwayByCapitalRule(unsigned code);

}  // namespace dorvel::tools
