// Glyph-image fonts: the one path buffer per font and its four code digits,
// the capital rule, measuring and drawing glyph by glyph, and the slots that
// cannot name a glyph (no table, no path, a refused folder, no memory).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render_fixture.h"

namespace dorvel {
namespace {

using GlyphFonts = test::RenderTest;
using test::kGlyphFolder;

std::string Str(const char* p) { return p == nullptr ? "(none)" : std::string(p); }

TEST_F(GlyphFonts, SetUpWritesThePlaceholderPathOfExactlyFolderPlusNine) {
  FontPathInit(1, "4:\\", 1, 1);
  ASSERT_NE(fontPath, nullptr);
  EXPECT_EQ(maxFontNum, 1);
  EXPECT_EQ(Str(fontPath[1].path), "4:\\2080.png");
  EXPECT_EQ(std::strlen(fontPath[1].path) + 1, 12u);  // ASan bounds the block itself
  EXPECT_EQ(fontPath[1].codeOffset, 3);
  EXPECT_EQ(fontPath[1].fullfont, 1);
  EXPECT_EQ(fontPath[0].path, nullptr);
  EXPECT_EQ(phone_->live_blocks(), 2);  // table and path
}

struct DigitCase {
  int fullfont;
  int code;
  const char* digits;
};

void PrintTo(const DigitCase& c, std::ostream* out) {
  *out << "fullfont " << c.fullfont << " code " << c.code;
}

class Char2ImgDigits : public test::RenderTest, public ::testing::WithParamInterface<DigitCase> {};

TEST_P(Char2ImgDigits, NamesTheGlyphFile) {
  const DigitCase& c = GetParam();
  FontPathInit(1, "4:\\", c.fullfont, 1);
  EXPECT_EQ(Str(Char2Img(c.code, 1)), std::string("4:\\") + c.digits + ".png")
      << "fullfont " << c.fullfont << " code " << c.code;
}

INSTANTIATE_TEST_SUITE_P(
    CapitalRule, Char2ImgDigits,
    ::testing::Values(
        // Capitals only: small letters borrow their capital's image.
        DigitCase{0, 0x61, "2113"}, DigitCase{0, 0x7A, "2138"}, DigitCase{0, 0xE0, "2240"},
        DigitCase{0, 0xFF, "2271"}, DigitCase{0, 0xB8, "2216"},
        // Neighbours of the mapped ranges stay.
        DigitCase{0, 0x7B, "2171"}, DigitCase{0, 0x60, "2144"}, DigitCase{0, 0xDF, "2271"},
        DigitCase{0, 0x41, "2113"}, DigitCase{0, 0xA8, "2216"}, DigitCase{0, 0xB9, "2233"},
        // Only the low byte of the flag counts: 256 means capitals only.
        DigitCase{256, 0x61, "2113"},
        // Every code its own image.
        DigitCase{1, 0x61, "2145"}, DigitCase{1, 0xE0, "2272"}, DigitCase{1, 0xB8, "2232"},
        DigitCase{1, 0x00, "2048"}, DigitCase{1, 0xFF, "2303"}, DigitCase{0, 0x00, "2048"},
        // A code is one byte of the text; no fifth digit can appear.
        DigitCase{1, 0x141, "2113"}, DigitCase{1, -1, "2303"}));

TEST_F(GlyphFonts, OneBufferServesEveryGlyphAndNamesTheLastOnly) {
  FontPathInit(1, kGlyphFolder, 1, 1);
  char* first = Char2Img('A', 1);
  char* second = Char2Img('B', 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(Str(first), "4:\\F\\2114.png");
}

TEST_F(GlyphFonts, FontHeightIsThatOfTheDigitEight) {
  Glyph('8', 7, 13);
  Glyph('A', 7, 20);
  Glyph(0x20, 7, 30);
  for (int fullfont : {0, 1}) {
    FontPathInit(1, kGlyphFolder, fullfont, 1);
    EXPECT_EQ(FontH(1), 13) << "fullfont " << fullfont;
  }
}

// Glyph widths 7 (a) and 5 (b), spacing 2.
class Measuring : public test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Glyph('a', 7, 9);
    Glyph('b', 5, 9);
    FontPathInit(1, kGlyphFolder, 1, 1);
  }
};

TEST_F(Measuring, WidthsLeaveOutTheSpacingAfterTheLastGlyph) {
  EXPECT_EQ(CalcChrWidth('a', 1, 2), 9);
  EXPECT_EQ(CalcStrWidth("ab", 1, 2), 14);
  EXPECT_EQ(CalcStrWidth("a", 1, 2), 7);
  EXPECT_EQ(CalcStrWidth("", 1, 2), 0);
  EXPECT_EQ(CalcStrWidth("ab", 1, -1), 11);
}

TEST_F(Measuring, DrawsGlyphByGlyphAndSkipsControlBytes) {
  EXPECT_EQ(MyDrawString("ab", 10, 20, 1, 2), 14);
  EXPECT_EQ(Events(), (std::vector<std::string>{"draw a 10 20", "draw b 19 20"}));
  EXPECT_EQ(MyDrawString("", 10, 20, 1, 2), 0);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(MyDrawString("a\tb\x01", 10, 20, 1, 2), 14);
  EXPECT_EQ(Events(), (std::vector<std::string>{"draw a 10 20", "draw b 19 20"}));
}

TEST_F(Measuring, AMissingGlyphFileIsPassedOnAndMeasuresZero) {
  EXPECT_EQ(CalcChrWidth('z', 1, 2), 2);
  EXPECT_EQ(MyDrawString("azb", 10, 20, 1, 2), 16);
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"draw a 10 20", "draw z 19 20", "draw b 21 20"}));
}

TEST_F(GlyphFonts, CapitalsOnlyFontDrawsSmallLettersWithCapitalImages) {
  Glyph('A', 6, 10);
  FontPathInit(1, kGlyphFolder, 0, 1);
  EXPECT_EQ(MyDrawString("aA", 0, 0, 1, 0), 12);
  EXPECT_EQ(Events(), (std::vector<std::string>{"draw A 0 0", "draw A 6 0"}));
}

TEST_F(GlyphFonts, ASecondSetUpReplacesThePathBuffer) {
  FontPathInit(1, kGlyphFolder, 1, 1);
  FontPathInit(1, "4:\\Reminder\\", 0, 1);
  EXPECT_EQ(Str(fontPath[1].path), "4:\\Reminder\\2080.png");
  EXPECT_EQ(fontPath[1].codeOffset, 12);
  EXPECT_EQ(fontPath[1].fullfont, 0);
  EXPECT_EQ(phone_->live_blocks(), 2);  // the table and the one path
}

TEST_F(GlyphFonts, SetUpWithoutFolderKeepsThePathAndTakesTheFlag) {
  FontPathInit(1, kGlyphFolder, 1, 1);
  FontPathInit(1, nullptr, 0, 1);
  EXPECT_EQ(Str(fontPath[1].path), "4:\\F\\2080.png");
  EXPECT_EQ(fontPath[1].fullfont, 0);
}

TEST_F(GlyphFonts, FontPathFreeReleasesRecordsPathsAndTable) {
  // Without a table only the records go.
  Dim* d = nullptr;
  ASSERT_EQ(FindDim(1, 1, &d), 0);
  FontPathFree();
  EXPECT_EQ(fontPath, nullptr);
  EXPECT_EQ(phone_->live_blocks(), 0);

  FontPathInit(1, kGlyphFolder, 1, 1);
  ASSERT_EQ(FindDim(1, 1, &d), 0);
  FontPathFree();
  EXPECT_EQ(fontPath, nullptr);
  EXPECT_EQ(phone_->live_blocks(), 0);
  Dim* gone = nullptr;
  GetDim(1, 1, &gone);
  EXPECT_EQ(gone, nullptr);
}

TEST_F(GlyphFonts, FontAboveTheHighestNumberHasNoGlyphs) {
  FontPathInit(2, kGlyphFolder, 1, 1);
  EXPECT_EQ(maxFontNum, 1);
  EXPECT_EQ(fontPath, nullptr);  // nothing else happened
  FontPathInit(1, kGlyphFolder, 1, 1);
  EXPECT_EQ(Char2Img('A', 2), nullptr);
  EXPECT_EQ(Char2Img('A', -1), nullptr);
  FontPathInit(-1, kGlyphFolder, 1, 1);
  EXPECT_EQ(Str(fontPath[1].path), "4:\\F\\2080.png");
}

// A later set-up that names a higher number than the table was made for
// must not write past the table.
TEST_F(GlyphFonts, ATableIsNeverIndexedPastWhatWasAllocated) {
  FontPathInit(1, kGlyphFolder, 1, 1);
  FontPathInit(3, "4:\\G\\", 1, 3);
  EXPECT_EQ(Char2Img('A', 3), nullptr);
  EXPECT_EQ(Str(Char2Img('A', 1)), "4:\\F\\2113.png");
  EXPECT_EQ(phone_->live_blocks(), 2);
}

// The ways a slot can end up unable to name a glyph. Each such font
// measures 0 (spacing included) and draws nothing; no image service ever
// sees a missing path.
enum class NoGlyphs { kNoFolder, kFolderTooLong, kNoMemoryForPath, kNoMemoryForTable };

class SlotWithoutPath : public test::RenderTest,
                        public ::testing::WithParamInterface<NoGlyphs> {};

TEST_P(SlotWithoutPath, MeasuresZeroAndDrawsNothing) {
  Glyphs("AB8", 6, 10);
  switch (GetParam()) {
    case NoGlyphs::kNoFolder:
      FontPathInit(1, nullptr, 1, 1);
      break;
    case NoGlyphs::kFolderTooLong:
      FontPathInit(1, kGlyphFolder, 1, 1);  // a working folder first: it must go
      FontPathInit(1, ("4:\\" + std::string(253, 'x') + "\\").c_str(), 1, 1);
      ASSERT_NE(fontPath, nullptr);
      EXPECT_EQ(fontPath[1].codeOffset, 0);
      break;
    case NoGlyphs::kNoMemoryForPath:
      FontPathInit(1, kGlyphFolder, 1, 1);
      phone_->FailAllocation(1);
      FontPathInit(1, kGlyphFolder, 1, 1);
      ASSERT_NE(fontPath, nullptr);
      break;
    case NoGlyphs::kNoMemoryForTable:
      phone_->FailAllocation(1);
      FontPathInit(1, kGlyphFolder, 1, 1);
      EXPECT_EQ(fontPath, nullptr);
      break;
  }
  if (fontPath != nullptr) {
    EXPECT_EQ(fontPath[1].path, nullptr);
  }
  EXPECT_EQ(Char2Img('A', 1), nullptr);
  EXPECT_EQ(FontH(1), 0);
  EXPECT_EQ(CalcChrWidth('A', 1, 2), 0);
  EXPECT_EQ(CalcStrWidth("AB", 1, 2), 0);
  EXPECT_EQ(MyDrawString("AB", 5, 5, 1, 2), 0);
  PrintText(5, 5, "AB\nA", 0, 1, 2, 1, 0, 0, 100);
  PrintText(5, 5, "AB\nA", 0, 1, 2, 1, 1, 0, 100);
  EXPECT_TRUE(Events().empty());
}

INSTANTIATE_TEST_SUITE_P(Causes, SlotWithoutPath,
                         ::testing::Values(NoGlyphs::kNoFolder, NoGlyphs::kFolderTooLong,
                                           NoGlyphs::kNoMemoryForPath,
                                           NoGlyphs::kNoMemoryForTable));

TEST_F(GlyphFonts, TheLongestFolderThatFitsTheOffsetIsKept) {
  const std::string folder = "4:\\" + std::string(251, 'x') + "\\";
  ASSERT_EQ(folder.size(), 255u);
  FontPathInit(1, folder.c_str(), 1, 1);
  ASSERT_NE(fontPath[1].path, nullptr);
  EXPECT_EQ(fontPath[1].codeOffset, 255);
  EXPECT_EQ(Str(Char2Img('A', 1)), folder + "2113.png");
}

TEST_F(GlyphFonts, AfterATableFailureTheNextSetUpTriesAgain) {
  Glyphs("A8", 6, 10);
  phone_->FailAllocation(1);
  FontPathInit(1, kGlyphFolder, 1, 1);
  EXPECT_EQ(fontPath, nullptr);
  FontPathInit(1, kGlyphFolder, 1, 1);
  ASSERT_NE(fontPath, nullptr);
  EXPECT_EQ(FontH(1), 10);
}

}  // namespace
}  // namespace dorvel
