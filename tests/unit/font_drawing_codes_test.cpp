// The drawing-code tables of `dorvel font` against the host's iconv, an
// independent source for Windows-1250 and Windows-1251, and the capital rule.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>

#include "tools/font/drawing_codes.h"

namespace dorvel::tools {
namespace {

// The character iconv gives for one byte, or 0 when it refuses the byte.
char32_t IconvCharacter(iconv_t cd, unsigned code) {
  char in[1] = {static_cast<char>(code)};
  char out[8] = {};
  char* in_ptr = in;
  char* out_ptr = out;
  std::size_t in_left = 1, out_left = sizeof out;
  // Resets the converter's shift state, so each byte is converted from the initial state whatever
  // the previous call left behind.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // A byte the code page does not define makes iconv return (size_t)-1; it is reported as 0, the
  // same value DrawingCodeCharacter gives for no character.
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) return 0;
  // One character in UTF-32BE takes exactly four bytes, so any other output length is treated as
  // no character.
  if (sizeof out - out_left != 4) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(out);
  // The bytes are read big-endian, so 00 00 04 10 gives U+0410.
  return (char32_t{b[0]} << 24) | (char32_t{b[1]} << 16) | (char32_t{b[2]} << 8) | b[3];
}

TEST(FontDrawingCodes, MatchWindowsCodePages) {
  const struct {
    FontCodePage page;
    const char* iconv_name;
  } cases[] = {{FontCodePage::kCzSk, "CP1250"}, {FontCodePage::kRuInt, "CP1251"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iconv_name);
    iconv_t cd = iconv_open("UTF-32BE", c.iconv_name);
    // A host whose iconv lacks the page skips the test rather than failing it.
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv lacks " << c.iconv_name;
    for (unsigned code = 0x20; code <= 0xFF; ++code) {
      // Only 0x7F is skipped here; the control codes below 0x20 are left out by the loop's start,
      // and ControlCodesHaveNoCharacter covers them.
      if (code == 0x7F) continue;
      EXPECT_EQ(DrawingCodeCharacter(c.page, code), IconvCharacter(cd, code)) << "code " << code;
    }
    iconv_close(cd);
  }
}

TEST(FontDrawingCodes, ControlCodesHaveNoCharacter) {
  for (auto page : {FontCodePage::kCzSk, FontCodePage::kRuInt}) {
    // 0x100 lies past one byte and must also give no character.
    for (unsigned code : {0x00u, 0x0Au, 0x0Du, 0x1Fu, 0x7Fu, 0x100u}) {
      EXPECT_EQ(DrawingCodeCharacter(page, code), 0u) << code;
    }
  }
}

TEST(FontDrawingCodes, CapitalRuleCodes) {
  int count = 0;
  for (unsigned code = 0; code <= 0xFF; ++code) count += MappedAwayByCapitalRule(code);
  // 26 + 32 + 1 is the size of 0x61..0x7A, 0xE0..0xFF and the single 0xB8, whose edges the next
  // two lines check.
  EXPECT_EQ(count, 26 + 32 + 1);
  for (unsigned code : {0x61u, 0x7Au, 0xE0u, 0xFFu, 0xB8u}) EXPECT_TRUE(MappedAwayByCapitalRule(code));
  for (unsigned code : {0x41u, 0x60u, 0x7Bu, 0xA8u, 0xDFu}) EXPECT_FALSE(MappedAwayByCapitalRule(code));
}

TEST(FontDrawingCodes, CodePageNames) {
  EXPECT_EQ(ParseFontCodePage("cz"), FontCodePage::kCzSk);
  EXPECT_EQ(ParseFontCodePage("RU"), FontCodePage::kRuInt);
  // The settings' choice names and the usual short names.
  for (const char* name : {"sk", "cs", "cz/sk", "CZ/SK"})
    EXPECT_EQ(ParseFontCodePage(name), FontCodePage::kCzSk) << name;
  for (const char* name : {"int", "ru/int", "RU/Int"})
    EXPECT_EQ(ParseFontCodePage(name), FontCodePage::kRuInt) << name;
  // Only the listed names are accepted: the empty name, other separators, code page numbers and a
  // leading space all give none.
  for (const char* name : {"", "cz-sk", "ru/cz", "cp1250", " cz"})
    EXPECT_EQ(ParseFontCodePage(name), std::nullopt) << name;
}

}  // namespace
}  // namespace dorvel::tools
