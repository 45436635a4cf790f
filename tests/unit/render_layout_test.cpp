// Text layout on the simulated phone: line breaks, wrapping at the
// effective limit, the marquee and its fixed prefix, the 511-character line,
// alignment, clearing the lines a shorter text no longer has, anchors off
// the screen, the old box repainted where it was drawn after a change of
// alignment, and drawing without memory for a record. Unless a case says
// otherwise every glyph is 6 pixels wide and the font height is 10.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_fixture.h"

namespace dorvel {
namespace {

using Seq = std::vector<std::string>;

class Layout : public test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    UniformFont();
  }
  // The characters drawn since the last look, in order, and nothing else.
  std::string Drawn() {
    std::string out;
    for (const std::string& e : Events())
      if (e.rfind("draw ", 0) == 0) out += e.substr(5, e.find(' ', 5) - 5);
    return out;
  }
};

// --------------------------------------------------- one text, fresh state

struct TextCase {
  const char* name;
  int x, y;
  std::string text;
  int align, spacing, linespace, marquee, limit;
  Seq events;
  int lines;  // the first line's record afterwards
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class PrintTextCase : public Layout, public ::testing::WithParamInterface<TextCase> {};

TEST_P(PrintTextCase, DrawsTheLinesWhereTheyBelong) {
  const TextCase& c = GetParam();
  PrintText(c.x, c.y, c.text.c_str(), c.align, 1, c.spacing, c.linespace, c.marquee, 0, c.limit);
  EXPECT_EQ(Events(), c.events);
  Dim* first = Record(c.x, c.y);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintTextCase,
    ::testing::Values(
        // Wrapping: the running width may reach the limit, not pass it.
        TextCase{"FitsExactly", 5, 75, "AB", 0, 0, 0, 0, 12, {"draw A 5 75", "draw B 11 75"}, 0},
        TextCase{"WrapsTheThird",
                 5, 75, "ABC", 0, 0, 0, 0, 12,
                 {"draw A 5 75", "draw B 11 75", "draw C 5 85"}, 1},
        TextCase{"SpacingWidensTheLimit", 5, 75, "AB", 0, 1, 0, 0, 13,
                 {"draw A 5 75", "draw B 12 75"}, 0},
        TextCase{"ContinuationCountsItsFirstCharacter",
                 5, 75, "ABCDE", 0, 0, 0, 0, 12,
                 {"draw A 5 75", "draw B 11 75", "draw C 5 85", "draw D 11 85", "draw E 5 95"},
                 2},
        TextCase{"LimitBelowOneGlyph", 5, 75, "AB", 0, 0, 0, 0, 4,
                 {"draw A 5 85", "draw B 5 95"}, 2},
        TextCase{"LineSpacingAddsToThePitch", 5, 75, "ABC", 0, 0, 3, 0, 12,
                 {"draw A 5 75", "draw B 11 75", "draw C 5 88"}, 1},
        // Line breaks; CR LF is one, LF CR two.
        TextCase{"CrLf", 5, 75, "A\r\nB", 0, 0, 0, 0, 100, {"draw A 5 75", "draw B 5 85"}, 1},
        TextCase{"Lf", 5, 75, "A\nB", 0, 0, 0, 0, 100, {"draw A 5 75", "draw B 5 85"}, 1},
        TextCase{"Cr", 5, 75, "A\rB", 0, 0, 0, 0, 100, {"draw A 5 75", "draw B 5 85"}, 1},
        TextCase{"LfCr", 5, 75, "A\n\rB", 0, 0, 0, 0, 100, {"draw A 5 75", "draw B 5 95"}, 2},
        TextCase{"CrCr", 5, 75, "A\r\rB", 0, 0, 0, 0, 100, {"draw A 5 75", "draw B 5 95"}, 2},
        TextCase{"LeadingLf", 5, 75, "\nA", 0, 0, 0, 0, 100, {"draw A 5 85"}, 1},
        TextCase{"TrailingCrLf", 5, 75, "A\r\n", 0, 0, 0, 0, 100, {"draw A 5 75"}, 1},
        TextCase{"BreaksInMarqueeMode", 5, 75, "A\r\nB", 0, 0, 0, 1, 100,
                 {"draw A 5 75", "draw B 5 85"}, 1},
        TextCase{"TabIsDropped", 5, 75, "A\tB", 0, 0, 0, 0, 100,
                 {"draw A 5 75", "draw B 11 75"}, 0},
        // Alignment of a 38-pixel line (five glyphs, spacing 2) at x 100.
        TextCase{"Right", 100, 50, "ABCDE", 2, 2, 0, 0, 200,
                 {"draw A 62 50", "draw B 70 50", "draw C 78 50", "draw D 86 50",
                  "draw E 94 50"}, 0},
        TextCase{"Centre", 100, 50, "ABCDE", 1, 2, 0, 0, 200,
                 {"draw A 81 50", "draw B 89 50", "draw C 97 50", "draw D 105 50",
                  "draw E 113 50"}, 0},
        TextCase{"OtherCodeStartsAtZero", 100, 50, "AB", 7, 0, 0, 0, 200,
                 {"draw A 0 50", "draw B 6 50"}, 0},
        // Anchors off the screen still count as lines.
        TextCase{"FirstLineOnTheLastRow", 5, 319, "A", 0, 0, 0, 0, 100, {"draw A 5 319"}, 0},
        TextCase{"ThirdLineBelowTheScreen", 5, 300, "A\nB\nC", 0, 0, 2, 0, 100,
                 {"draw A 5 300", "draw B 5 312"}, 2}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// A text measures each glyph once and uses that width wherever the glyph
// comes again in it; the next text measures anew, so a glyph file replaced
// in between moves what follows it, as do the functions called outside a
// text.
TEST_F(Layout, EachTextMeasuresItsGlyphsAnew) {
  Glyph('W', 9, 10);
  PrintText(5, 75, "AWAW", 0, 1, 1, 0, 0, 0, 100);
  EXPECT_EQ(Events(), (Seq{"draw A 5 75", "draw W 12 75", "draw A 22 75", "draw W 29 75"}));
  Glyph('A', 2, 10);
  phone_->NoteFilesChanged();
  PrintText(5, 75, "AWAW", 0, 1, 1, 0, 0, 0, 100);
  EXPECT_EQ(Events(), (Seq{"restore 5 75 37 84", "draw A 5 75", "draw W 8 75", "draw A 18 75",
                           "draw W 21 75"}));
  EXPECT_EQ(CalcChrWidth('A', 1, 1), 3);
  Glyph('A', 4, 10);
  phone_->NoteFilesChanged();
  EXPECT_EQ(CalcChrWidth('A', 1, 1), 5);
  EXPECT_EQ(CalcStrWidth("AA", 1, 1), 9);
}

TEST_F(Layout, NoTextDrawsAndClearsNothing) {
  PrintText(5, 75, "A\nB", 0, 1, 0, 0, 0, 0, 100);
  Events();
  PrintText(5, 75, nullptr, 0, 1, 0, 0, 0, 0, 100);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Record(5, 75)->lines, 1);
}

TEST_F(Layout, FirstLineBelowTheScreenLeavesNoRecord) {
  PrintText(5, 320, "A\nB", 0, 1, 0, 0, 0, 0, 100);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(RecordCount(), 0);
}

// A first line above the screen has no record to keep the break count, so
// its lines that did reach the screen are never cleared by a shorter text.
TEST_F(Layout, FirstLineAboveTheScreenKeepsNoBreakCount) {
  PrintText(5, -10, "A\nB\nC", 0, 1, 0, 0, 0, 0, 100);
  EXPECT_EQ(Events(), (Seq{"draw B 5 0", "draw C 5 10"}));
  PrintText(5, -10, "A", 0, 1, 0, 0, 0, 0, 100);
  EXPECT_TRUE(Events().empty());
}

// ------------------------------------------ what the last text left behind

TEST_F(Layout, FewerLinesClearTheRestFromTheTop) {
  PrintText(5, 75, "A\nB\nC", 0, 1, 0, 2, 0, 0, 100);
  EXPECT_EQ(Record(5, 75)->lines, 2);
  Events();
  PrintText(5, 75, "A", 0, 1, 0, 2, 0, 0, 100);
  EXPECT_EQ(Events(), (Seq{"restore 5 75 10 84", "draw A 5 75", "restore 5 87 10 96",
                              "restore 5 99 10 108"}));
  EXPECT_EQ(Record(5, 75)->lines, 0);
  EXPECT_EQ(Record(5, 87)->width, 0);
  EXPECT_EQ(Record(5, 99)->width, 0);

  // The cleared lines are not cleared again.
  PrintText(5, 75, "A", 0, 1, 0, 2, 0, 0, 100);
  EXPECT_EQ(Events(), (Seq{"restore 5 75 10 84", "draw A 5 75"}));
}

TEST_F(Layout, AnEmptyTextRepaintsItsAnchorAndClearsTheOldLines) {
  PrintText(5, 75, "AB\nC\nD", 0, 1, 0, 2, 0, 0, 100);
  Events();
  PrintText(5, 75, "", 0, 1, 0, 2, 0, 0, 100);
  EXPECT_EQ(Events(),
            (Seq{"restore 5 75 16 84", "restore 5 87 10 96", "restore 5 99 10 108"}));
  EXPECT_EQ(Record(5, 75)->lines, 0);
  EXPECT_EQ(Record(5, 75)->width, 0);
}

TEST_F(Layout, MoreLinesThanLastTimeClearNothingBelow) {
  PrintText(5, 75, "A", 0, 1, 0, 0, 0, 0, 100);
  Events();
  PrintText(5, 75, "B\nC", 0, 1, 0, 0, 0, 0, 100);
  EXPECT_EQ(Events(), (Seq{"restore 5 75 10 84", "draw B 5 75", "draw C 5 85"}));
  EXPECT_EQ(Record(5, 75)->lines, 1);
}

TEST_F(Layout, AWiderTextRepaintsTheOldBoxNotTheNewOne) {
  PrintText(5, 75, "A", 0, 1, 0, 0, 0, 0, 100);
  Events();
  PrintText(5, 75, "ABC", 0, 1, 0, 0, 0, 0, 100);
  EXPECT_EQ(Events(), (Seq{"restore 5 75 10 84", "draw A 5 75", "draw B 11 75",
                              "draw C 17 75"}));
  EXPECT_EQ(Record(5, 75)->width, 18);
  EXPECT_EQ(Record(5, 75)->height, 10);
}

// ----------------------------------------------------- the 511-byte line

TEST_F(Layout, ALineKeepsOnlyItsCharactersAfterThe511th) {
  PrintText(0, 0, (std::string(511, 'A') + "BC").c_str(), 0, 1, 0, 0, 0, 0, 100000);
  EXPECT_EQ(Drawn(), "BC");
  PrintText(0, 0, (std::string(511, 'A') + std::string(511, 'B') + "C").c_str(), 0, 1, 0, 0, 1,
            0, 100000);
  EXPECT_EQ(Drawn(), "C");
}

TEST_F(Layout, A511CharacterLineIsDrawnWhole) {
  const std::string text = std::string(255, 'A') + std::string(256, 'B');
  PrintText(0, 0, text.c_str(), 0, 1, 0, 0, 0, 0, 100000);
  EXPECT_EQ(Drawn(), text);
  EXPECT_EQ(Record(0, 0)->width, 511 * 6);
}

// Each line has its own buffer start: a break resets the write position.
TEST_F(Layout, EveryLineHasTheWholeBuffer) {
  const std::string long_line(300, 'A');
  PrintText(0, 0, (long_line + "\n" + long_line).c_str(), 0, 1, 0, 0, 0, 0, 100000);
  EXPECT_EQ(Drawn(), long_line + long_line);
}

// ------------------------------------------------------------- the marquee

TEST_F(Layout, MarqueeMovesByOneCharacterAndStartsAgain) {
  std::vector<std::string> shown;
  for (int call = 0; call < 9; ++call) {
    PrintText(5, 75, "ABCDEFGH\nAB", 0, 1, 0, 0, 1, 0, 12);
    shown.push_back(Drawn());
  }
  // The second line fits its window and is drawn whole every time.
  EXPECT_EQ(shown, (std::vector<std::string>{"ABAB", "BCAB", "CDAB", "DEAB", "EFAB", "FGAB",
                                             "GHAB", "ABAB", "BCAB"}));
}

TEST_F(Layout, MarqueeRepaintsTheOldWindowBeforeTheNext) {
  PrintText(5, 75, "ABCDEFGH", 0, 1, 0, 0, 1, 0, 12);
  Events();
  PrintText(5, 75, "ABCDEFGH", 0, 1, 0, 0, 1, 0, 12);
  EXPECT_EQ(Events(), (Seq{"restore 5 75 16 84", "draw B 5 75", "draw C 11 75"}));
  EXPECT_EQ(Record(5, 75)->scroll, 2);
}

// The window is one spacing wider than the wrap limit.
TEST_F(Layout, MarqueeWindowIsWiderThanTheWrapLimit) {
  PrintText(5, 75, "ABCDEFGH", 0, 1, 2, 0, 1, 0, 14);
  EXPECT_EQ(Events(), (Seq{"draw A 5 75", "draw B 13 75", "draw C 21 75"}));
  EXPECT_EQ(Record(5, 75)->width, 22);
  FontPathFree();
  FontPathInit(1, test::kGlyphFolder, 1, 1);
  PrintText(5, 75, "ABCDEFGH", 0, 1, 2, 0, 0, 0, 14);
  EXPECT_EQ(Drawn(), "ABCDEFGH");
  EXPECT_EQ(Record(5, 75)->width, 14);  // two glyphs on the first line
}

TEST_F(Layout, MarqueeKeepsTheFixedPrefixInPlace) {
  std::vector<std::string> shown;
  for (int call = 0; call < 5; ++call) {
    PrintText(5, 75, "12ABCDEF", 0, 1, 0, 0, 1, 2, 18);
    shown.push_back(Drawn());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"12ABC", "12BCD", "12CDE", "12DEF", "12ABC"}));
  PrintText(5, 75, "12ABCDEF", 0, 1, 0, 0, 1, 2, 18);
  EXPECT_EQ(Events(), (Seq{"restore 5 75 34 84", "draw 1 5 75", "draw 2 11 75",
                              "draw B 17 75", "draw C 23 75", "draw D 29 75"}));
}

TEST_F(Layout, AFixedPrefixCoveringTheLineStopsTheMarquee) {
  for (int call = 0; call < 3; ++call) {
    PrintText(5, 75, "12", 0, 1, 0, 0, 1, 2, 6);
    EXPECT_EQ(Drawn(), "12");
  }
  EXPECT_EQ(Record(5, 75)->scroll, 0);
}

// Only the low 16 bits of the prefix count: 65536 + 2 is a prefix of 2.
TEST_F(Layout, PrefixIsTakenAsSixteenBits) {
  PrintText(5, 75, "12ABCDEF", 0, 1, 0, 0, 1, 65536 + 2, 18);
  PrintText(5, 75, "12ABCDEF", 0, 1, 0, 0, 1, 65536 + 2, 18);
  EXPECT_EQ(Drawn(), "12ABC12BCD");
}

TEST_F(Layout, WrapModeLeavesTheMarqueePositionAlone) {
  PrintText(5, 75, "ABCDEFGH", 0, 1, 0, 0, 1, 0, 12);
  PrintText(5, 75, "ABCDEFGH", 0, 1, 0, 0, 1, 0, 12);
  PrintText(5, 75, "ABCDEFGH", 0, 1, 0, 0, 0, 0, 100);
  EXPECT_EQ(Record(5, 75)->scroll, 2);
}

struct ScrollCase {
  std::int16_t position;
  const char* line;
  std::int16_t next;
};

TEST_F(Layout, CalcScrollCutsAndShiftsInPlace) {
  for (const ScrollCase& c : {ScrollCase{0, "12ABC", 1}, ScrollCase{1, "12BCD", 2},
                              ScrollCase{2, "12CDE", 3}, ScrollCase{3, "12DEF", 4},
                              ScrollCase{4, "12ABC", 1}, ScrollCase{-3, "12ABC", 1}}) {
    char line[] = "12ABCDEF";
    std::int16_t pos = c.position;
    char* shown = CalcScroll(1, line, &pos, 2, 18, 1, 0);
    EXPECT_EQ(shown, line);
    EXPECT_STREQ(shown, c.line) << "position " << c.position;
    EXPECT_EQ(pos, c.next) << "position " << c.position;
  }
  // Without a prefix the window is a pointer into the cut line.
  char line[] = "ABCDEFGH";
  std::int16_t pos = 3;
  char* shown = CalcScroll(1, line, &pos, 0, 12, 1, 0);
  EXPECT_EQ(shown, line + 3);
  EXPECT_STREQ(shown, "DE");
  EXPECT_EQ(pos, 4);
  // Not in marquee mode nothing changes.
  pos = 3;
  EXPECT_EQ(CalcScroll(0, line, &pos, 0, 12, 1, 0), line);
  EXPECT_EQ(pos, 3);
  // A negative prefix cannot reach before the line.
  char other[] = "ABCDEFGH";
  pos = 0;
  EXPECT_STREQ(CalcScroll(1, other, &pos, -4, 12, 1, 0), "AB");
}

// ------------------------------------------------------------ alignment

TEST_F(Layout, PrintFieldAlignsAFortyPixelLineAtItsAnchor) {
  Glyph('W', 40, 10);
  FontPathFree();
  FontPathInit(1, test::kGlyphFolder, 1, 1);
  PrintField(100, 50, "W", 2, 1, 0);
  PrintField(100, 60, "W", 1, 1, 0);
  PrintField(100, 70, "W", 0, 1, 0);
  EXPECT_EQ(Events(), (Seq{"draw W 60 50", "draw W 80 60", "draw W 100 70"}));
  EXPECT_EQ(Record(100, 50)->width, 40);
  EXPECT_EQ(Record(100, 50)->align, 2);
}

// The old box is repainted where it was drawn, by the alignment recorded at
// that draw, whatever alignment the new draw uses.
TEST_F(Layout, ChangeOfAlignmentRepaintsTheOldBoxWhereItWas) {
  const struct {
    int align;
    int recorded;
    Seq events;
  } steps[] = {
      {0, 0, {"draw A 100 50", "draw B 106 50", "draw C 112 50"}},
      {2, 2, {"restore 100 50 117 59", "draw A 82 50", "draw B 88 50", "draw C 94 50"}},
      {1, 1, {"restore 82 50 99 59", "draw A 91 50", "draw B 97 50", "draw C 103 50"}},
      {258, 3, {"restore 91 50 108 59", "draw A 0 50", "draw B 6 50", "draw C 12 50"}},
      {-1, 3, {"restore 0 50 17 59", "draw A 0 50", "draw B 6 50", "draw C 12 50"}},
      {0, 0, {"restore 0 50 17 59", "draw A 100 50", "draw B 106 50", "draw C 112 50"}},
  };
  for (const auto& step : steps) {
    PrintText(100, 50, "ABC", step.align, 1, 0, 0, 0, 0, 200);
    EXPECT_EQ(Events(), step.events) << "align " << step.align;
    EXPECT_EQ(Record(100, 50)->align, step.recorded) << "align " << step.align;
  }
}

TEST_F(Layout, ChangeOfAlignmentClearsOldLinesWhereTheyWere) {
  PrintText(100, 50, "AB\nC", 0, 1, 0, 0, 0, 0, 200);
  Events();
  PrintText(100, 50, "AB", 2, 1, 0, 0, 0, 0, 200);
  EXPECT_EQ(Events(), (Seq{"restore 100 50 111 59", "draw A 88 50", "draw B 94 50",
                              "restore 100 60 105 69"}));
}

// ------------------------------------------------------ memory runs short

// The k-th record to be made cannot be allocated: that line is skipped
// (nothing drawn, nothing recorded) and the others are drawn as usual. The
// next redraw, with memory, makes the missing record and draws every line.
struct ShortCase {
  long failing;
  Seq events;
  bool count_kept;
};
void PrintTo(const ShortCase& c, std::ostream* out) { *out << "allocation " << c.failing; }

class RecordsRunShort : public Layout, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(RecordsRunShort, SkipsOnlyThatLine) {
  const ShortCase& c = GetParam();
  phone_->FailAllocation(c.failing);
  PrintText(5, 75, "A\nB\nC", 0, 1, 0, 0, 0, 0, 100);
  EXPECT_EQ(Events(), c.events);
  EXPECT_EQ(RecordCount(), 2);
  EXPECT_EQ(Record(5, 75) != nullptr && Record(5, 75)->lines == 2, c.count_kept);

  PrintText(5, 75, "A\nB\nC", 0, 1, 0, 0, 0, 0, 100);
  EXPECT_EQ(Drawn(), "ABC");
  EXPECT_EQ(RecordCount(), 3);
  EXPECT_EQ(Record(5, 75)->lines, 2);
}

INSTANTIATE_TEST_SUITE_P(Records, RecordsRunShort,
                         ::testing::Values(ShortCase{1, {"draw B 5 85", "draw C 5 95"}, false},
                                           ShortCase{2, {"draw A 5 75", "draw C 5 95"}, true},
                                           ShortCase{3, {"draw A 5 75", "draw B 5 85"}, true}));

TEST_F(Layout, MarqueeWithoutMemoryForARecordDrawsNothingThere) {
  phone_->FailAllocation(1);
  PrintText(5, 75, "ABCDEFGH", 0, 1, 0, 0, 1, 0, 12);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(RecordCount(), 0);
}

// Drawing allocates nothing but a record for an anchor drawn the first time.
TEST_F(Layout, RedrawAllocatesNothing) {
  PrintText(5, 75, "ABCDEFGH\nAB\nC", 0, 1, 0, 0, 1, 0, 12);
  const long held = phone_->live_blocks();
  phone_->FailAllocation(1);
  for (int call = 0; call < 10; ++call) PrintText(5, 75, "ABCDEFGH\nAB\nC", 0, 1, 0, 0, 1, 0, 12);
  EXPECT_EQ(phone_->live_blocks(), held);
  Dim* d = nullptr;
  EXPECT_EQ(FindDim(5, 200, &d), -1) << "the pending failure should still be waiting";
}

// Settings arrive unchecked: spacings at the ends of the 32-bit range must
// not overflow anything (the lines merely land off the screen).
TEST_F(Layout, ExtremeSpacingsStayDefined) {
  for (int spacing : {INT32_MAX, INT32_MIN, -6}) {
    for (int marquee : {0, 1}) {
      PrintText(5, 75, "ABC\nDEF\nGH", 1, 1, spacing, spacing, marquee, 0, 135);
      PrintText(5, 75, "A", 2, 1, spacing, spacing, marquee, 0, 135);
    }
  }
  Events();
  SUCCEED();
}

}  // namespace
}  // namespace dorvel
