// Where the redraw puts the day's text: alignment at the configured x,
// wrapping at the limit the position gives, the lines a shorter text leaves
// behind, the marquee's windows, and first lines at the screen's last rows.
// Every case runs the real program on a phone folder made here and reads
// the draw and restore records of the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "redraw_fixture.h"
#include "support/alloc_sweep.h"

namespace dorvel::test::redraw {
namespace {

struct LayoutCase {
  const char* name;
  SettingsChange change;
  std::string names;         // jmena.cfg
  std::vector<Line> lines;   // drawn by the first message
};

// The first message draws the lines; the second draws them again, each
// after the background has been repainted over exactly its own old box.
TEST(RedrawLayout, LinesAreAlignedWrappedAndKeptOnTheScreen) {
  const std::string ann = "5.3:Ann\n";
  const std::string letters = "5.3:ABCDEFGHIJ\n";  // drawn as "ABCDEFGHIJ "
  const std::string three = "5.3:Anna\n5.3:Bob\n5.3:Cyril\n";
  const LayoutCase cases[] = {
      // "Ann " is 4 glyphs, 27 pixels with spacing 1.
      {"left", [](SettingsBlock& s) { s.position = {100, 50, 130, 160}; }, ann,
       {{100, 50, "Ann "}}},
      {"centre: the half width truncated",
       [](SettingsBlock& s) {
         s.position = {100, 50, 130, 160};
         s.fontalign = 1;
       },
       ann, {{87, 50, "Ann "}}},
      {"right: the line ends just left of x",
       [](SettingsBlock& s) {
         s.position = {100, 50, 130, 160};
         s.fontalign = 2;
       },
       ann, {{73, 50, "Ann "}}},
      {"an alignment code outside 0..2 draws from the left edge",
       [](SettingsBlock& s) {
         s.position = {100, 50, 130, 160};
         s.fontalign = 3;
       },
       ann, {{0, 50, "Ann "}}},

      // The limit is x1 + x2, widened by one spacing: 10 + 17 + 1 = 28
      // holds four advances of 7 exactly.
      {"wrap at x1 + x2 + spacing, four to a line",
       [](SettingsBlock& s) { s.position = {10, 75, 17, 160}; }, letters,
       {{10, 75, "ABCD"}, {10, 86, "EFGH"}, {10, 97, "IJ "}}},
      {"one pixel less, three to a line",
       [](SettingsBlock& s) { s.position = {10, 75, 16, 160}; }, letters,
       {{10, 75, "ABC"}, {10, 86, "DEF"}, {10, 97, "GHI"}, {10, 108, "J "}}},
      {"spacing 0: two glyphs fill a limit of 12",
       [](SettingsBlock& s) {
         s.position = {0, 75, 12, 160};
         s.fontspace = 0;
       },
       letters,
       {{0, 75, "AB"}, {0, 86, "CD"}, {0, 97, "EF"}, {0, 108, "GH"}, {0, 119, "IJ"},
        {0, 130, " "}}},
      {"spacing 2 and line spacing 3",
       [](SettingsBlock& s) {
         s.position = {20, 75, 20, 160};
         s.fontspace = 2;
         s.linespace = 3;
       },
       letters, {{20, 75, "ABCDE"}, {20, 88, "FGHIJ"}, {20, 101, " "}}},
      {"every wrapped line aligned on its own",
       [](SettingsBlock& s) {
         s.position = {30, 75, 0, 160};
         s.fontalign = 2;
       },
       letters, {{3, 75, "ABCD"}, {3, 86, "EFGH"}, {10, 97, "IJ "}}},
      // A glyph wider than the limit: the first line is empty (nothing to
      // draw) but still takes its row.
      {"a limit narrower than one glyph",
       [](SettingsBlock& s) {
         s.position = {2, 75, 2, 160};
         s.fontspace = 0;
       },
       "5.3:AB\n", {{2, 86, "A"}, {2, 97, "B"}, {2, 108, " "}}},
      {"line breaks of the day text",
       [](SettingsBlock& s) { s.position = {5, 75, 130, 160}; }, three,
       {{5, 75, "Anna"}, {5, 86, "  *Bob"}, {5, 97, "  *Cyril "}}},

      {"first line at y 319: drawn, the next row is off the table",
       [](SettingsBlock& s) { s.position = {5, 319, 130, 160}; }, three,
       {{5, 319, "Anna"}}},
      {"first line at y 320: nothing", [](SettingsBlock& s) { s.position = {5, 320, 130, 160}; },
       three, {}},
      {"a third line at y 322 is neither drawn nor kept",
       [](SettingsBlock& s) { s.position = {5, 300, 130, 160}; }, three,
       {{5, 300, "Anna"}, {5, 311, "  *Bob"}}},
      {"a first line above the screen still takes its row",
       [](SettingsBlock& s) { s.position = {5, -11, 130, 160}; }, three,
       {{5, 0, "  *Bob"}, {5, 11, "  *Cyril "}}},
  };

  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    RedrawPhone phone;
    phone.WriteSettings(c.change);
    phone.Write(kJmena, c.names);
    const Played p = Play(phone, "date 2024-03-05\nstart\ntick\ntick\nclose\n");
    ASSERT_EQ(p.frames.size(), 2u);
    EXPECT_EQ(p.frames[0].lines, c.lines);
    EXPECT_TRUE(p.frames[0].restores.empty());

    SettingsBlock s = BaseSettings();
    c.change(s);
    const int spacing = static_cast<int>(s.fontspace);
    std::vector<std::string> again;
    for (const Line& l : c.lines) {
      const Box b = BoxOf(l.x, l.y, static_cast<int>(l.text.size()), spacing);
      again.push_back("restore " + std::to_string(b.x1) + " " + std::to_string(b.y1) + " " +
                      std::to_string(b.x2) + " " + std::to_string(b.y2));
      again.push_back("line " + std::to_string(l.x) + " " + std::to_string(l.y) + " " + l.text);
    }
    EXPECT_EQ(p.frames[1].steps, again);
  }
}

// A day with fewer lines than the day before clears the rows left over from
// the top, each by the box drawn there; a day with more lines draws its new
// rows without repainting anything under them.
TEST(RedrawLayout, FewerLinesClearTheRestFromTheTop) {
  RedrawPhone phone;
  phone.WriteSettings();
  phone.Write(kJmena, "5.3:Anna\n5.3:Bob\n5.3:Cyril\n6.3:Dan\n7.3:Eva\n7.3:Filip\n");
  const Played p = Play(phone,
                        "date 2024-03-05\nstart\ntick\n"
                        "date 2024-03-06\ntick\ntick\n"
                        "date 2024-03-07\ntick\nclose\n");
  ASSERT_EQ(p.frames.size(), 4u);
  EXPECT_EQ(p.frames[0].lines,
            (std::vector<Line>{{5, 75, "Anna"}, {5, 86, "  *Bob"}, {5, 97, "  *Cyril "}}));
  EXPECT_EQ(p.frames[1].steps, (std::vector<std::string>{
                                   "restore 5 75 31 84",   // Anna
                                   "line 5 75 Dan ",
                                   "restore 5 86 45 95",   // "  *Bob"
                                   "restore 5 97 66 106",  // "  *Cyril "
                               }));
  // Cleared once; the same one-line text again clears nothing more.
  EXPECT_EQ(p.frames[2].steps,
            (std::vector<std::string>{"restore 5 75 31 84", "line 5 75 Dan "}));
  EXPECT_EQ(p.frames[3].steps, (std::vector<std::string>{
                                   "restore 5 75 31 84",
                                   "line 5 75 Eva",
                                   "line 5 86   *Filip ",
                               }));
}

// An allocation that fails while a message is handled (the drawing text, a
// line's field record) costs at most what that message would have drawn:
// nothing crashes, nothing leaks, and a later message draws the whole text.
TEST(RedrawLayout, AFailedAllocationWhileDrawingCostsOnlyThatMessage) {
  const std::vector<Line> all{{5, 75, "Anna"}, {5, 86, "  *Bob"}, {5, 97, "  *Cyril "}};
  // The allocations of the first two messages fail one at a time; a later
  // "fail alloc" with a count never reached takes back one that has not
  // fired, so the third message always has all it asks for.
  const long swept = SweepAllocationFailures([&](long k) {
    RedrawPhone phone;
    phone.WriteSettings();
    phone.Write(kJmena, "5.3:Anna\n5.3:Bob\n5.3:Cyril\n");
    const Played p = Play(phone, "date 2024-03-05\nstart\nfail alloc " + std::to_string(k) +
                                     "\ntick 2\nfail alloc 1000000\ntick\nclose\n");
    EXPECT_EQ(p.frames.size(), 3u);
    if (p.frames.size() == 3) {
      for (int i = 0; i < 2; ++i) {
        for (const Line& l : p.frames[i].lines)
          EXPECT_NE(std::find(all.begin(), all.end(), l), all.end()) << l.text;
      }
      EXPECT_EQ(p.frames[2].lines, all);
    }
    return AllocationFailureFired(p.result.trace);
  });
  EXPECT_GE(swept, 4);
}

struct MarqueeCase {
  const char* name;
  SettingsChange change;
  std::string names;
  std::string script;                             // after start
  std::vector<std::vector<std::string>> frames;   // the texts drawn by each message
};

// In marquee mode every line is a window that moves on by one character
// at every message, whatever its code, and starts again after it has shown
// the line's end; a line that fits its window is drawn whole.
TEST(RedrawLayout, MarqueeWindowsMoveOnePerMessageAndStartAgain) {
  const MarqueeCase cases[] = {
      // Window = x1 + x2 + 2 x spacing = 12: two glyphs of 6.
      {"window of two glyphs",
       [](SettingsBlock& s) {
         s.enaScroll = 1;
         s.fontspace = 0;
         s.position = {4, 75, 8, 160};
       },
       "5.3:ABCDEFGH\n", "tick 3\nmessage 0x1234\ntick 6\n",
       {{"AB"}, {"BC"}, {"CD"}, {"DE"}, {"EF"}, {"FG"}, {"GH"}, {"H "}, {"AB"}, {"BC"}}},
      // Window = 4 + 10 + 2 + 2 = 18: the glyph that reaches it still counts,
      // so three glyphs (22 pixels) where wrapping would put two on a line.
      {"the glyph that reaches the window is part of it",
       [](SettingsBlock& s) {
         s.enaScroll = 1;
         s.fontspace = 2;
         s.position = {4, 75, 10, 160};
       },
       "5.3:ABCDEFGH\n", "tick 9\n",
       {{"ABC"}, {"BCD"}, {"CDE"}, {"DEF"}, {"EFG"}, {"FGH"}, {"GH "}, {"ABC"}, {"BCD"}}},
      {"each line on its own; a short one stays whole",
       [](SettingsBlock& s) {
         s.enaScroll = 1;
         s.fontspace = 0;
         s.position = {4, 75, 8, 160};
       },
       "5.3:AB\n5.3:XYZW\n", "tick 9\n",
       {{"AB", "  "},
        {"AB", " *"},
        {"AB", "*X"},
        {"AB", "XY"},
        {"AB", "YZ"},
        {"AB", "ZW"},
        {"AB", "W "},
        {"AB", "  "},
        {"AB", " *"}}},
  };
  for (const MarqueeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RedrawPhone phone;
    phone.WriteSettings(c.change);
    phone.Write(kJmena, c.names);
    const Played p = Play(phone, "date 2024-03-05\nstart\n" + c.script + "close\n");
    ASSERT_EQ(p.frames.size(), c.frames.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(Texts(p.frames[i]), c.frames[i]) << "message " << i;
      // Every window starts at the anchor x; from the second message on,
      // each line first repaints the window drawn before it.
      for (const Line& l : p.frames[i].lines) EXPECT_EQ(l.x, 4) << "message " << i;
      if (i == 0) continue;
      std::vector<Box> expected;
      for (std::size_t k = 0; k < c.frames[i - 1].size(); ++k) {
        SettingsBlock s = BaseSettings();
        c.change(s);
        expected.push_back(BoxOf(4, 75 + static_cast<int>(k) * 11,
                                 static_cast<int>(c.frames[i - 1][k].size()),
                                 static_cast<int>(s.fontspace)));
      }
      EXPECT_EQ(p.frames[i].restores, expected) << "message " << i;
    }
  }
}

// A message measures each glyph anew: a glyph file replaced between two
// messages (as the user does while `dorvel view` shows the phone) wraps the
// text and sets the marquee window by its new width at the very next
// message. Here 'A' goes from 6 to 2 pixels, so a line of 14 pixels takes
// "ABC" and a window of 12 pixels (measured from the line's start) three
// glyphs.
TEST(RedrawLayout, AGlyphReplacedBetweenMessagesCountsAtTheNextOne) {
  struct Case {
    const char* name;
    SettingsChange change;
    std::vector<std::vector<std::string>> frames;  // the texts drawn by each message
  };
  const Case cases[] = {
      {"wrapped",
       [](SettingsBlock& s) {
         s.fontspace = 0;
         s.position = {4, 75, 10, 160};
       },
       {{"AB", "CD", " "}, {"ABC", "D "}}},
      {"marquee",
       [](SettingsBlock& s) {
         s.enaScroll = 1;
         s.fontspace = 0;
         s.position = {4, 75, 8, 160};
       },
       {{"AB"}, {"BCD"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RedrawPhone phone;
    phone.WriteSettings(c.change);
    phone.Write(kJmena, "5.3:ABCD\n");
    phone.WriteBeside("narrow.png", SolidPngBytes(2, kGlyphHeight, 255, 255, 255));
    const Played p = Play(phone,
                          "date 2024-03-05\nstart\ntick\n"
                          "put 4:\\G\\2113.png narrow.png\ntick\nclose\n");
    ASSERT_EQ(p.frames.size(), c.frames.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i)
      EXPECT_EQ(Texts(p.frames[i]), c.frames[i]) << "message " << i;
  }
}

}  // namespace
}  // namespace dorvel::test::redraw
