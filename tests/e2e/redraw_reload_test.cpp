// Reading again while resident: the reload message (by the settings path in
// any letter case or by "Dorvel_Refresher"), the settings file deleted
// under the program, a new day at midnight, and real-time loading that
// picks up edited day files, a new alignment and a new code page at the
// next message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redraw_fixture.h"
#include "support/alloc_sweep.h"

namespace dorvel::test::redraw {
namespace {

constexpr char kUpdated[] = "Dorvel config updated!";

// A reload message names the settings file or the refresher, in any letter
// case; anything else is ignored but still leads to a redraw.
TEST(RedrawReload, ReloadMessagesByPathOrRefresher) {
  struct Case {
    const char* reconfig;  // the script line
    bool accepted;
  };
  const Case cases[] = {
      {"reconfig 4:\\ZBin\\etc\\Dorvel_ex.bcfg", true},
      {"reconfig 4:\\zbin\\ETC\\dorvel_EX.BCFG", true},
      {"reconfig Dorvel_Refresher", true},
      {"reconfig dORVEL_rEFRESHER", true},
      {"reconfig 4:\\ZBin\\etc\\Other.bcfg", false},
      {"reconfig 0:\\ZBin\\etc\\Dorvel_ex.bcfg", false},
      {"reconfig Dorvel_Refresher2", false},
      {"reconfig", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reconfig);
    RedrawPhone phone;
    phone.WriteSettings([](SettingsBlock& s) { s.position = {10, 20, 130, 160}; });
    phone.WriteBeside("moved.bcfg",
                      SettingsBytes([](SettingsBlock& s) { s.position = {30, 100, 130, 160}; }));
    phone.Write(kJmena, "5.3:Anna\n");
    const Played p = Play(phone, std::string("date 2024-03-05\nstart\ntick\n") +
                                     "put 4:\\ZBin\\etc\\Dorvel_ex.bcfg moved.bcfg\n" +
                                     c.reconfig + "\nstate\nclose\n");
    ASSERT_EQ(p.frames.size(), 2u);
    ASSERT_EQ(p.states.size(), 1u);
    const Frame& f = p.frames[1];
    EXPECT_EQ(f.code, 0xDEAF);
    if (c.accepted) {
      EXPECT_EQ(f.messages, std::vector<std::string>{kUpdated});
      EXPECT_EQ(f.opened, (std::vector<std::string>{kSettings, kJmena, kRemind}));
      // The reload forgot every box drawn before: the new place is drawn
      // without repainting anything.
      EXPECT_EQ(f.steps, std::vector<std::string>{"line 30 100 Anna "});
    } else {
      EXPECT_TRUE(f.messages.empty());
      EXPECT_TRUE(f.opened.empty());
      EXPECT_EQ(f.steps, (std::vector<std::string>{"restore 10 20 43 29", "line 10 20 Anna "}));
    }
    EXPECT_EQ(p.states[0]["showAll"], 1);
  }
}

// A reload after the settings file was deleted writes the settings in force
// to it again and goes on with them.
TEST(RedrawReload, DeletedSettingsFileIsWrittenAnewWithTheSettingsInForce) {
  RedrawPhone phone;
  const std::string settings =
      SettingsBytes([](SettingsBlock& s) { s.position = {30, 40, 130, 160}; });
  phone.Write(kSettings, settings);
  phone.Write(kJmena, "5.3:Anna\n");
  const Played p = Play(phone,
                        "date 2024-03-05\nstart\ntick\n"
                        "delete 4:\\ZBin\\etc\\Dorvel_ex.bcfg\n"
                        "reconfig Dorvel_Refresher\nstate\nclose\n");
  ASSERT_EQ(p.frames.size(), 2u);
  EXPECT_EQ(p.frames[1].messages, std::vector<std::string>{kUpdated});
  EXPECT_EQ(p.frames[1].steps, std::vector<std::string>{"line 30 40 Anna "});
  EXPECT_EQ(TraceBytes(p.states.at(0)["successed_config_filename"]), kSettings);
  EXPECT_EQ(phone.Read(kSettings), settings);
}

// The first redraw of a new day reads the names of that day and draws them;
// later redraws of the same day read nothing. With the names hidden the
// day marker is never renewed, so the reminders are read at every redraw.
TEST(RedrawReload, ANewDayAtMidnight) {
  RedrawPhone phone;
  phone.WriteSettings();
  phone.Write(kJmena, "31.12:Silvestr\n1.1:Nov\xFD rok\n");  // CZ/SK: Nový rok
  const Played p = Play(phone,
                        "date 2024-12-31\nstart\ntick\n"
                        "date 2025-01-01\ntick\ntick\nstate\nclose\n");
  ASSERT_EQ(p.frames.size(), 3u);
  EXPECT_EQ(p.frames[0].lines, (std::vector<Line>{{5, 75, "Silvestr "}}));
  EXPECT_TRUE(p.frames[0].opened.empty());
  EXPECT_EQ(p.frames[1].opened, (std::vector<std::string>{kJmena, kRemind}));
  EXPECT_EQ(p.frames[1].steps,
            (std::vector<std::string>{"restore 5 75 66 84", "line 5 75 Nov\xFD rok "}));
  EXPECT_TRUE(p.frames[2].opened.empty());
  EXPECT_EQ(p.states.at(0)["load_den"], 1);
  EXPECT_EQ(p.states.at(0)["load_mesic"], 1);
}

TEST(RedrawReload, ANewDayWithNamesHiddenReadsRemindersAtEveryRedraw) {
  RedrawPhone phone;
  phone.WriteSettings([](SettingsBlock& s) { s.shwName = 0; });
  phone.Write(kJmena, "31.12:Silvestr\n1.1:Novy rok\n");
  phone.Write(kRemind, "1.1:Party\n");
  const Played p = Play(phone,
                        "date 2024-12-31\nstart\ntick\n"
                        "date 2025-01-01\ntick\ntick\nstate\nclose\n");
  ASSERT_EQ(p.frames.size(), 3u);
  EXPECT_EQ(Texts(p.frames[0]), std::vector<std::string>{" "});
  EXPECT_TRUE(p.frames[0].opened.empty());
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(p.frames[i].opened, std::vector<std::string>{kRemind}) << "message " << i;
    EXPECT_EQ(Texts(p.frames[i]), std::vector<std::string>{"-Party "}) << "message " << i;
  }
  EXPECT_EQ(p.states.at(0)["load_den"], 31);
}

// An edited names file is drawn at the next message with real-time loading,
// and not without it.
TEST(RedrawReload, RealTimeLoadingPicksUpAnEditedNamesFile) {
  for (const std::uint32_t rl_load : {1u, 0u}) {
    SCOPED_TRACE("rlLoad " + std::to_string(rl_load));
    RedrawPhone phone;
    phone.WriteSettings([&](SettingsBlock& s) { s.rlLoad = rl_load; });
    phone.Write(kJmena, "5.3:Anna\n");
    phone.WriteBeside("edited.cfg", "5.3:Bohdan\n");
    const Played p = Play(phone,
                          "date 2024-03-05\nstart\ntick\n"
                          "put 4:\\ZBin\\etc\\jmena.cfg edited.cfg\ntick\nclose\n");
    ASSERT_EQ(p.frames.size(), 2u);
    if (rl_load == 1) {
      EXPECT_EQ(p.frames[1].opened, (std::vector<std::string>{kSettings, kJmena, kRemind}));
      EXPECT_EQ(p.frames[1].steps,
                (std::vector<std::string>{"restore 5 75 38 84", "line 5 75 Bohdan "}));
    } else {
      EXPECT_TRUE(p.frames[1].opened.empty());
      EXPECT_EQ(p.frames[1].steps,
                (std::vector<std::string>{"restore 5 75 38 84", "line 5 75 Anna "}));
    }
  }
}

// Allocations failing one by one through a reload message and the redraw
// after it: every run ends cleanly with every block given back, and a
// reload after that brings the whole text back. (A "fail alloc" with a
// count never reached takes back a failure that has not fired yet.)
TEST(RedrawReload, FailedAllocationsDuringAReloadNeitherCrashNorLeak) {
  const long swept = SweepAllocationFailures([](long k) {
    RedrawPhone phone;
    phone.WriteSettings();
    phone.Write(kJmena, "5.3:Anna\n");
    phone.Write(kRemind, "5.3:Meet\n");
    const Played p = Play(phone, "date 2024-03-05\nstart\ntick\nfail alloc " +
                                     std::to_string(k) +
                                     "\nreconfig Dorvel_Refresher\ntick\n"
                                     "fail alloc 1000000\nreconfig Dorvel_Refresher\nclose\n");
    EXPECT_EQ(p.frames.size(), 4u);
    if (p.frames.size() == 4) {
      EXPECT_EQ(p.frames[3].lines, (std::vector<Line>{{5, 75, "-Meet", kReminderFont},
                                                      {5, 86, "  *Anna", kReminderFont}}));
    }
    return AllocationFailureFired(p.result.trace);
  });
  EXPECT_GE(swept, 20);
}

int AlignedLeft(int x, int width, int align) {
  switch (align) {
    case 0: return x;
    case 1: return x - width / 2;
    case 2: return x - width;
    default: return 0;
  }
}

std::string Restore(int left, int y, int width) {
  return "restore " + std::to_string(left) + " " + std::to_string(y) + " " +
         std::to_string(left + width - 1) + " " + std::to_string(y + kGlyphHeight - 1);
}

// A new alignment read by real-time loading: the old boxes are repainted
// where they were drawn, by the alignment they were drawn with, both the
// first line's and the left-over line's.
TEST(RedrawReload, ANewAlignmentRepaintsTheOldBoxesWhereTheyWere) {
  const int pairs[][2] = {{0, 2}, {2, 1}, {1, 0}, {2, 0}, {1, 3}};
  for (const auto& pair : pairs) {
    const int from = pair[0], to = pair[1];
    SCOPED_TRACE("alignment " + std::to_string(from) + " -> " + std::to_string(to));
    RedrawPhone phone;
    const auto at = [](int align) {
      return [align](SettingsBlock& s) {
        s.rlLoad = 1;
        s.position = {100, 75, 130, 160};
        s.fontalign = static_cast<std::uint32_t>(align);
      };
    };
    phone.WriteSettings(at(from));
    phone.Write(kJmena, "5.3:Ann\n5.3:Bo\n");  // "Ann" (20 px), "  *Bo " (41 px)
    phone.WriteBeside("aligned.bcfg", SettingsBytes(at(to)));
    phone.WriteBeside("one-line.cfg", "5.3:Ann\n");  // "Ann " (27 px)
    const Played p = Play(phone,
                          "date 2024-03-05\nstart\ntick\n"
                          "put 4:\\ZBin\\etc\\Dorvel_ex.bcfg aligned.bcfg\n"
                          "put 4:\\ZBin\\etc\\jmena.cfg one-line.cfg\n"
                          "tick\ntick\nclose\n");
    ASSERT_EQ(p.frames.size(), 3u);
    const int now = AlignedLeft(100, 27, to);
    EXPECT_EQ(p.frames[1].steps, (std::vector<std::string>{
                                     Restore(AlignedLeft(100, 20, from), 75, 20),
                                     "line " + std::to_string(now) + " 75 Ann ",
                                     Restore(AlignedLeft(100, 41, from), 86, 41),
                                 }));
    EXPECT_EQ(p.frames[2].steps,
              (std::vector<std::string>{Restore(now, 75, 27),
                                        "line " + std::to_string(now) + " 75 Ann "}));
  }
}

// A new code page read by real-time loading takes the other names file and
// decodes it with its own half of the tables at once.
TEST(RedrawReload, ANewCodePageDecodesTheOtherNamesFileAtOnce) {
  struct Case {
    std::uint32_t from, to;
    const char* file;       // the names file of the new code page
    std::string drawn;      // drawing code
    int lng_chngr;
  };
  const Case cases[] = {
      // Лев in code page 866, drawn at its Windows-1251 codes.
      {1, 0, kNamedays, "\xCB\xE5\xE2 ", 0},
      // Kazimír in Windows-1250, drawn as such.
      {0, 1, kJmena, "Kazim\xEDr ", 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cfgLngCodePage " + std::to_string(c.from) + " -> " + std::to_string(c.to));
    RedrawPhone phone;
    const auto page = [](std::uint32_t code_page) {
      return [code_page](SettingsBlock& s) {
        s.rlLoad = 1;
        s.cfgLngCodePage = code_page;
      };
    };
    phone.WriteSettings(page(c.from));
    phone.Write(kNamedays, "5.3:\x8B\xA5\xA2\n");
    phone.Write(kJmena, "5.3:Kazim\xEDr\n");
    phone.WriteBeside("page.bcfg", SettingsBytes(page(c.to)));
    const Played p = Play(phone,
                          "date 2024-03-05\nstart\ntick\n"
                          "put 4:\\ZBin\\etc\\Dorvel_ex.bcfg page.bcfg\n"
                          "tick\nstate\nclose\n");
    ASSERT_EQ(p.frames.size(), 2u);
    EXPECT_EQ(p.frames[1].opened, (std::vector<std::string>{kSettings, c.file, kRemind}));
    EXPECT_EQ(Texts(p.frames[1]), std::vector<std::string>{c.drawn});
    EXPECT_EQ(p.states.at(0)["LNG_chngr"], c.lng_chngr);
  }
}

}  // namespace
}  // namespace dorvel::test::redraw
