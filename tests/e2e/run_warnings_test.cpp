// The warnings of `dorvel run` on standard error about a screen that stays
// blank or loses lines: text but nothing drawn, glyph images missing (how
// many, which, from which folder), lines off the screen. They change
// neither the trace nor the exit status, and a good run prints none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/small_phone.h"

namespace dorvel::test {
namespace {

// Each of `warnings` is said, in this order.
void ExpectInOrder(const std::string& err, const std::vector<std::string>& warnings,
                   const char* what) {
  std::size_t at = 0;
  for (const std::string& w : warnings) {
    const std::size_t found = err.find(w, at);
    EXPECT_NE(found, std::string::npos) << what << ": no\n" << w << "in\n" << err;
    if (found != std::string::npos) at = found + w.size();
  }
}

RunResult RunOn(SmallPhone& p, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--date", kDay, "--trace", "-"};
  args.insert(args.end(), extra.begin(), extra.end());
  return p.Dorvel("run", args);
}

TEST(RunWarnings, AGoodRunPrintsNone) {
  SmallPhone p;
  RunResult r = RunOn(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(OpsNamed(ParseTrace(r.out), "draw").empty());
}

TEST(RunWarnings, EachBrokenScreenIsNamed) {
  struct Case {
    const char* what;
    void (*make)(SmallPhone&);
    std::vector<std::string> warnings;  // pieces of standard error, in order
    std::vector<std::string> unsaid = {};  // pieces it does not hold
  };
  const std::vector<Case> cases = {
      {"no trailing backslash",
       [](SmallPhone& p) {
         SetText(p.settings.fontpath, "4:\\font");
         SetText(p.settings.fontpath_rmd, "4:\\font");
       },
       {"dorvel run: warning: the display text is not empty, but nothing was drawn: the glyph "
        "images are missing from the folder '4:\\font'\n",
        "dorvel run: warning: 11 glyph images are missing from the folder '4:\\font': 2080.png (' '), "
        "2090.png ('*'), 2093.png ('-'), 2113.png ('A'), 2114.png ('B'), 2115.png ('C'), ... (the "
        "first path asked for: 4:\\font2093.png)\n",
        "dorvel run: to see why and how to fix it, run: dorvel check --root "}},
      {"shown only while locked",
       [](SmallPhone& p) { p.settings.cfgShowIn = 0; },
       {"dorvel run: warning: the display text is not empty, but nothing was drawn: no message got "
        "as far as drawing, since Show In is Locked and the keypad was unlocked ('keypad locked' "
        "locks it)\n"}},
      {"one glyph missing",
       [](SmallPhone& p) { p.RemoveGlyph(kFont, 'B'); },
       {"dorvel run: warning: 1 glyph image is missing from the folder '4:\\font\\': 2114.png ('B') "
        "(the first path asked for: 4:\\font\\2114.png)\n"}},
      {"past the right edge",
       [](SmallPhone& p) { p.settings.position = {200, 75, 30, 160}; },
       {"dorvel run: warning: lines run off the screen: the line \"-Call Bob\" at y 75 spans x 200 "
        "to 261, past the right edge (239)\n"}},
      {"one glyph broken",
       [](SmallPhone& p) { p.phone.Write("4:\\font\\2114.png", "not a PNG at all"); },
       {"dorvel run: warning: 1 glyph image in the folder '4:\\font\\' cannot be decoded and draws "
        "nothing: 2114.png ('B') (the first path asked for: 4:\\font\\2114.png); make the folder "
        "again from a font that has them: dorvel font --ttf FONT.ttf --codepage cz --out ",
        "/4/font --force\n"},
       {"missing"}},
      {"every glyph broken",
       [](SmallPhone& p) {
         for (unsigned char c : Ascii())
           p.phone.Write("4:\\font\\" + std::to_string(c + 2048) + ".png", "\x89PNG\r\n\x1a\n cut");
       },
       {"dorvel run: warning: the display text is not empty, but nothing was drawn: the glyph "
        "images in the folder '4:\\font\\' cannot be decoded\n",
        "glyph images in the folder '4:\\font\\' cannot be decoded and draw nothing: 2080.png "
        "(' '), "},
       {"missing"}},
      {"below the screen",
       [](SmallPhone& p) {
         p.settings.position = {5, 300, 130, 160};
         p.settings.linespace = 10;
       },
       {"dorvel run: warning: 1 line starts below the screen (the first at y 320) and is not "
        "drawn: \"  *Anna\"\n"}},
  };
  for (const Case& c : cases) {
    SmallPhone p;
    c.make(p);
    RunResult r = RunOn(p);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    ExpectInOrder(r.err, c.warnings, c.what);
    for (const std::string& w : c.unsaid)
      EXPECT_EQ(r.err.find(w), std::string::npos) << c.what << ": says " << w << " in\n" << r.err;
    // Standard output holds the trace and nothing else.
    for (const auto& record : ParseTrace(r.out)) EXPECT_TRUE(record.contains("op"));
  }
}

TEST(RunWarnings, AreCountedOverTheRedrawsAndLeaveTheTraceAlone) {
  SmallPhone p;
  SetText(p.settings.fontpath, "4:\\nothing\\");
  SetText(p.settings.fontpath_rmd, "4:\\nothing\\");
  const std::string script = "date 2026-03-05\nstart\ntick 3\nidle hidden\ntick\nclose\n";
  WriteHostFile(p.phone.dir() / "script.txt", script);
  RunResult r = p.Dorvel("run", {"--script", "script.txt", "--trace", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The hidden idle screen's message draws nothing and is no redraw.
  EXPECT_NE(r.err.find("nothing was drawn in 3 of 3 redraws"), std::string::npos) << r.err;
  EXPECT_EQ(OpsNamed(ParseTrace(r.out), "message").size(), 4u);

  // The same run into a trace file: the file is the same trace.
  RunResult to_file = p.Dorvel("run", {"--script", "script.txt", "--trace", "trace.jsonl"});
  EXPECT_EQ(to_file.err, r.err);
  EXPECT_EQ(ReadHostFile(p.phone.dir() / "trace.jsonl"), r.out);
}

// What the warnings say was or was not shown is what the screen shows at
// the end of each redraw: the background and the glyphs drawn since the
// last restore that covered them. A reload forgets where the program drew,
// so text drawn before it stays until the idle screen is repainted.
TEST(RunWarnings, AreTrueToTheScreenAfterAReload) {
  struct Case {
    const char* what;
    void (*change)(SettingsBlock&);  // the settings put on the phone before the reload
    std::string reload;  // the script's lines that announce them (NAME: the settings file)
    std::vector<std::string> warnings;  // pieces of standard error, in order
    bool old_text_stays;  // the last screenshot is the one taken before the reload
  };
  const std::vector<Case> cases = {
      {"glyph folder gone", [](SettingsBlock& s) {
         SetText(s.fontpath, "4:\\gone\\");
         SetText(s.fontpath_rmd, "4:\\gone\\");
       },
       "reconfig NAME\n",
       {"dorvel run: warning: the display text was not drawn in 3 of 5 redraws: the glyph images "
        "are missing from the folder '4:\\gone\\'; the screen shows text drawn before it and never "
        "cleared: \"-Call Bob\" at y 75 (and 1 more line)\n"},
       true},
      {"text moved", [](SettingsBlock& s) { s.position.y1 = 150; }, "reconfig NAME\n",
       {"dorvel run: warning: text drawn before and never cleared is still on the screen beside "
        "the display text in 3 of 5 redraws: \"-Call Bob\" at y 75 (and 1 more line)\n"},
       false},
      {"text moved, the idle screen covered while it changed",
       [](SettingsBlock& s) { s.position.y1 = 150; }, "idle hidden\nreconfig NAME\nidle top\n", {},
       false},
      {"glyph folder gone, the idle screen covered while it changed",
       [](SettingsBlock& s) {
         SetText(s.fontpath, "4:\\gone\\");
         SetText(s.fontpath_rmd, "4:\\gone\\");
       },
       "idle hidden\nreconfig NAME\nidle top\n",
       {"dorvel run: warning: the display text is not empty, but nothing was drawn in 2 of 4 "
        "redraws: the glyph images are missing from the folder '4:\\gone\\'\n"},
       false},
  };
  for (const Case& c : cases) {
    SmallPhone p;
    SettingsBlock changed = p.settings;
    c.change(changed);
    WriteHostFile(p.phone.dir() / "changed.bcfg", SettingsFileBytes(changed));
    std::string reload = c.reload;
    reload.replace(reload.find("NAME"), 4, kSettings);
    const std::string script = std::string("date 2026-03-05\nstart\ntick 2\nscreenshot before.png\n") +
                               "put " + kSettings + " changed.bcfg\n" + reload +
                               "tick 2\nscreenshot after.png\nclose\n";
    WriteHostFile(p.phone.dir() / "script.txt", script);
    RunResult r = p.Dorvel("run", {"--script", "script.txt"});
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    ExpectInOrder(r.err, c.warnings, c.what);
    if (c.warnings.empty()) {
      EXPECT_EQ(r.err, "") << c.what;
    }
    ASSERT_FALSE(ReadHostFile(p.phone.dir() / "after.png").empty()) << c.what;
    EXPECT_EQ(ReadHostFile(p.phone.dir() / "after.png") == ReadHostFile(p.phone.dir() / "before.png"),
              c.old_text_stays)
        << c.what;
  }
}

}  // namespace
}  // namespace dorvel::test
