// Which character each 8-bit drawing code stands for, so that `dorvel font`
// can render the glyph a day file's byte becomes on screen: with CZ/SK the
// drawing code is Windows-1250, with RU/Int it is Windows-1251.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dorvel::tools {

enum class FontCodePage { kCzSk, kRuInt };

// A code page by its name on the command line, letter case ignored: cz, sk,
// cs or cz/sk for CZ/SK; ru, int or ru/int for RU/Int. Nothing for others.
std::optional<FontCodePage> ParseFontCodePage(std::string_view name);
// Every name ParseFontCodePage takes, for help and suggestions.
std::span<const std::string> FontCodePageNames();
// "cz" / "ru": the short name, as the tools print it.
std::string_view FontCodePageName(FontCodePage page);
// "CZ/SK" / "RU/Int": the settings' "Code Page" choice.
std::string_view FontCodePageSetting(FontCodePage page);

// The Unicode character drawn for `code` (0..255), or 0 when the code has no
// printable character: the control codes 0x00-0x1F and 0x7F, and the codes
// the code page leaves undefined.
char32_t DrawingCodeCharacter(FontCodePage page, unsigned code);

// Codes the renderer never asks for when a font holds capitals only
// (fullfont 0): a-z, 0xE0-0xFF and 0xB8, which it draws with the images of
// 0x41-0x5A, 0xC0-0xDF and 0xA8.
bool MappedAwayByCapitalRule(unsigned code);

}  // namespace dorvel::tools
