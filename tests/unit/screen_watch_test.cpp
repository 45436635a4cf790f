// The pieces of the screen watch that name what a redraw drew: a glyph's
// path split into its folder and code, and a code spelled as the character
// the phone draws for it, on either code page.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "tools/check/screen_watch.h"
#include "tools/days/drawn_chars.h"
#include "tools/font/drawing_codes.h"

namespace dorvel::tools::check {
namespace {

TEST(ScreenWatch, GlyphPathsSplitIntoFolderAndCode) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> folder;  // none: no glyph path
    int code = 0;
  };
  const Case cases[] = {
      {"4:\\ZBin\\font\\normal\\2113.png", "4:\\ZBin\\font\\normal\\", 65},
      {"2080.png", "", 32},
      {"x2303.png", "x", 255},
      {"0000.png", "", -2048},  // four digits, whatever their value
      {"9999.png", "", 9999 - 2048},
      {"208.png", std::nullopt},  // three digits
      {"2a80.png", std::nullopt},
      {"2/80.png", std::nullopt},  // '/' and ':' sit either side of the digits
      {"2:80.png", std::nullopt},
      {"2080.PNG", std::nullopt},  // the program writes ".png" itself
      {"2080xpng", std::nullopt},
      {"2080.pngx", std::nullopt},
      {"2080.pn", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<GlyphPath> split = SplitGlyphPath(c.path);
    ASSERT_EQ(split.has_value(), c.folder.has_value()) << c.path;
    if (!split) continue;
    EXPECT_EQ(split->folder, *c.folder) << c.path;
    EXPECT_EQ(split->code, c.code) << c.path;
    // A view of the path it came from, not a copy.
    EXPECT_EQ(split->folder.data(), c.path.data()) << c.path;
  }
}

TEST(ScreenWatch, GlyphNamesSpellEachCodeAsThePhoneDrawsIt) {
  for (FontCodePage page : {FontCodePage::kCzSk, FontCodePage::kRuInt}) {
    for (int code = -1; code <= 0x100; ++code) {
      const char32_t drawn =
          code >= 0x20 && code <= 0xFF ? DrawingCodeCharacter(page, static_cast<unsigned>(code)) : 0;
      std::string character;
      days::AppendUtf8(character, drawn != 0 ? drawn : U'?');
      EXPECT_EQ(GlyphName(code, page),
                std::to_string(code + 2048) + ".png ('" + character + "')")
          << "code " << code << " page " << static_cast<int>(page);
    }
  }
  EXPECT_EQ(GlyphName(0x41, FontCodePage::kCzSk), "2113.png ('A')");
}

}  // namespace
}  // namespace dorvel::tools::check
