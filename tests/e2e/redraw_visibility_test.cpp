// When the redraw draws at all, and with which glyph folder: the keypad rule
// of "Show In", the idle screen covered or gone, the draw gate, the show
// toggle, and the reminder font on days with reminders. The checks that stop
// a redraw come before any file is read, so the cases run with real-time
// loading on and also look at the files opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redraw_fixture.h"

namespace dorvel::test::redraw {
namespace {

TEST(RedrawVisibility, ShowInAgainstTheKeypad) {
  struct Case {
    std::uint32_t show_in;
    bool locked;
    bool drawn;
  };
  const Case cases[] = {
      {0, true, true},  {0, false, false},  // "Locked"
      {1, true, false}, {1, false, true},   // "Unlocked"
      {2, true, true},  {2, false, true},   // "All"
      {3, true, true},  {3, false, true},   // any other value: always
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cfgShowIn " + std::to_string(c.show_in) +
                 (c.locked ? ", keypad locked" : ", keypad unlocked"));
    RedrawPhone phone;
    phone.WriteSettings([&](SettingsBlock& s) {
      s.cfgShowIn = c.show_in;
      s.rlLoad = 1;
    });
    phone.Write(kJmena, "5.3:Anna\n");
    const Played p = Play(phone, std::string("date 2024-03-05\nstart\nkeypad ") +
                                     (c.locked ? "locked" : "unlocked") + "\ntick\nclose\n");
    ASSERT_EQ(p.frames.size(), 1u);
    if (c.drawn) {
      EXPECT_EQ(p.frames[0].lines, (std::vector<Line>{{5, 75, "Anna "}}));
      EXPECT_EQ(p.frames[0].opened,
                (std::vector<std::string>{kSettings, kJmena, "4:\\ZBin\\etc\\remind.cfg"}));
    } else {
      EXPECT_TRUE(p.frames[0].drew_nothing());
      EXPECT_TRUE(p.frames[0].opened.empty());
    }
  }
}

// While the idle screen is covered or gone, or the gate is closed, a message
// draws nothing, clears nothing, reads no file and leaves the marquee where
// it was; afterwards the marquee goes on with its next window.
TEST(RedrawVisibility, NothingHappensWhileTheIdleScreenCannotBeDrawnOn) {
  struct Case {
    const char* off;
    const char* on;
  };
  const Case cases[] = {
      {"idle hidden", "idle top"},
      {"idle none", "idle top"},
      {"gate closed", "gate open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.off);
    RedrawPhone phone;
    phone.WriteSettings([](SettingsBlock& s) {
      s.enaScroll = 1;
      s.fontspace = 0;
      s.position = {4, 75, 8, 160};
      s.rlLoad = 1;
    });
    phone.Write(kJmena, "5.3:ABCDEFGH\n");
    const Played p = Play(phone, std::string("date 2024-03-05\nstart\ntick\n") + c.off +
                                     "\ntick 3\n" + c.on + "\ntick\nclose\n");
    ASSERT_EQ(p.frames.size(), 5u);
    EXPECT_EQ(Texts(p.frames[0]), std::vector<std::string>{"AB"});
    for (int i = 1; i <= 3; ++i) {
      EXPECT_TRUE(p.frames[i].drew_nothing()) << "message " << i;
      EXPECT_TRUE(p.frames[i].opened.empty()) << "message " << i;
    }
    EXPECT_EQ(p.frames[4].steps,
              (std::vector<std::string>{"restore 4 75 15 84", "line 4 75 BC"}));
  }
}

// The toggle hides the text without clearing it; the second toggle shows it
// again over the box remembered from before. A reload message after one
// toggle shows the text again too.
TEST(RedrawVisibility, ToggleTwiceAndReloadAfterOneToggle) {
  RedrawPhone phone;
  phone.WriteSettings();
  phone.Write(kJmena, "5.3:Anna\n");
  {
    const Played p = Play(phone,
                          "date 2024-03-05\nstart\ntick\n"
                          "toggle\nstate\ntick\n"
                          "toggle\nstate\ntick\nclose\n");
    ASSERT_EQ(p.frames.size(), 5u);
    ASSERT_EQ(p.states.size(), 2u);
    EXPECT_EQ(p.frames[0].lines, (std::vector<Line>{{5, 75, "Anna "}}));
    EXPECT_EQ(p.frames[1].code, 0xAAAC);
    EXPECT_TRUE(p.frames[1].drew_nothing());
    EXPECT_EQ(p.states[0]["showAll"], 0);
    EXPECT_TRUE(p.frames[2].drew_nothing());
    EXPECT_EQ(p.frames[3].code, 0xAAAC);
    EXPECT_EQ(p.states[1]["showAll"], 1);
    const std::vector<std::string> again{"restore 5 75 38 84", "line 5 75 Anna "};
    EXPECT_EQ(p.frames[3].steps, again);
    EXPECT_EQ(p.frames[4].steps, again);
  }
  {
    const Played p = Play(phone,
                          "date 2024-03-05\nstart\ntick\ntoggle\n"
                          "reconfig Dorvel_Refresher\nstate\nclose\n");
    ASSERT_EQ(p.frames.size(), 3u);
    ASSERT_EQ(p.states.size(), 1u);
    EXPECT_TRUE(p.frames[1].drew_nothing());
    EXPECT_EQ(p.states[0]["showAll"], 1);
    // The reload dropped the field records: the text is drawn afresh.
    EXPECT_EQ(p.frames[2].steps, std::vector<std::string>{"line 5 75 Anna "});
  }
}

// The reminder glyph folder takes over the whole text when reminders are
// shown and today has one; it is chosen at start-up and at a reload only.
TEST(RedrawVisibility, ReminderFontOnDaysWithReminders) {
  struct Case {
    const char* name;
    std::uint32_t show_reminders;
    std::string reminders;
    std::vector<Line> lines;
  };
  const Case cases[] = {
      {"a reminder today, shown", 1, "5.3:Meet\n",
       {{5, 75, "-Meet", kReminderFont}, {5, 86, "  *Anna", kReminderFont}}},
      {"a reminder today, not shown", 0, "5.3:Meet\n", {{5, 75, "Anna "}}},
      {"no reminder today", 1, "6.3:Meet\n", {{5, 75, "Anna "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RedrawPhone phone;
    phone.WriteSettings([&](SettingsBlock& s) { s.shwRmnd = c.show_reminders; });
    phone.Write(kJmena, "5.3:Anna\n");
    phone.Write(kRemind, c.reminders);
    const Played p = Play(phone, "date 2024-03-05\nstart\ntick\nclose\n");
    ASSERT_EQ(p.frames.size(), 1u);
    EXPECT_EQ(p.frames[0].lines, c.lines);
  }
}

TEST(RedrawVisibility, ANewDayWithRemindersKeepsTheFontUntilAReload) {
  RedrawPhone phone;
  phone.WriteSettings();
  phone.Write(kJmena, "4.3:Kaja\n5.3:Anna\n");
  phone.Write(kRemind, "5.3:Meet\n");
  const Played p = Play(phone,
                        "date 2024-03-04\nstart\ntick\n"
                        "date 2024-03-05\ntick\n"
                        "reconfig Dorvel_Refresher\nclose\n");
  ASSERT_EQ(p.frames.size(), 3u);
  EXPECT_EQ(p.frames[0].lines, (std::vector<Line>{{5, 75, "Kaja "}}));
  EXPECT_EQ(p.frames[1].lines, (std::vector<Line>{{5, 75, "-Meet"}, {5, 86, "  *Anna"}}));
  EXPECT_EQ(p.frames[2].lines, (std::vector<Line>{{5, 75, "-Meet", kReminderFont},
                                                  {5, 86, "  *Anna", kReminderFont}}));
}

}  // namespace
}  // namespace dorvel::test::redraw
