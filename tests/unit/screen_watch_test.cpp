// The pieces of the screen watch that name what a redraw drew: a glyph's
// path split into its folder and code, a code spelled as the character the
// phone draws for it, on either code page, and a message that does what the
// last one did handing on the last summary.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/png_codec.h"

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

// A message whose draws and restores are the last message's, one for one,
// on the screen that message left, hands on the last summary (same serial);
// any difference, even in its last draw, or a draw more or fewer, makes a
// new one. The watch compares a message's events with the last one's as
// they come, so a difference at either end must not slip through.
TEST(ScreenWatch, AMessageLikeTheLastHandsOnItsSummaryAndNoOtherDoes) {
  sim::RgbaImage a{6, 10, std::vector<std::uint8_t>(6 * 10 * 4, 0xFF)};
  sim::RgbaImage b{8, 10, std::vector<std::uint8_t>(8 * 10 * 4, 0xFF)};
  struct Draw {
    int x, y;
    const sim::RgbaImage* image;
    const char* path;
  };
  const std::vector<Draw> base{{5, 20, &a, "4:\\G\\2113.png"},
                               {11, 20, &b, "4:\\G\\2114.png"},
                               {5, 30, &a, "4:\\G\\2113.png"}};
  struct Case {
    const char* name;
    std::vector<Draw> draws;
    bool restore_first;  // a restore of the box before the draws
    bool same;
  };
  std::vector<Case> cases{
      {"the same", base, false, true},
      {"the last glyph moved", base, false, false},
      {"the last glyph another image", base, false, false},
      {"the first glyph another image", base, false, false},
      {"one draw fewer", {base[0], base[1]}, false, false},
      {"one draw more", base, false, false},
      {"a restore first", base, true, false},
  };
  cases[1].draws[2].x = 6;
  cases[2].draws[2].image = &b;
  cases[3].draws[0].image = &b;
  cases[5].draws.push_back({20, 40, &b, "4:\\G\\2114.png"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long> serials;
    ScreenWatch watch([&](const RedrawSummary& r) { serials.push_back(r.serial); });
    const auto message = [&](const std::vector<Draw>& draws, bool restore_first) {
      watch.CanvasFetched();
      if (restore_first) watch.Restored(5, 20, 18, 29);
      for (const Draw& d : draws) watch.ImageDrawn(d.x, d.y, d.path, d.image);
      watch.CallbackReturned(sim::Callback::kMessage);
    };
    // The second message leaves the screen as the first did: from then on
    // a message like it changes nothing.
    message(base, false);
    message(base, false);
    message(base, false);
    message(c.draws, c.restore_first);
    ASSERT_EQ(serials.size(), 4u);
    EXPECT_NE(serials[1], serials[0]);
    EXPECT_EQ(serials[2], serials[1]);
    if (c.same) {
      EXPECT_EQ(serials[3], serials[2]);
    } else {
      EXPECT_NE(serials[3], serials[2]);
    }
  }
}

}  // namespace
}  // namespace dorvel::tools::check
