// `dorvel check` end to end: small phone folders with the mistakes users
// make (settings, glyph folders, day files, the text's place on the screen),
// each of which must come out as its finding with the right status, the
// setting or file it concerns and a fix; the clean example phone on a few
// days and a whole year; bad command lines and inputs; and a folder that is
// left exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/small_phone.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Parses a run's standard output as JSON with exceptions off. On bad JSON the expectation fails
// and prints both streams, and the test carries on with the discarded value.
json Parsed(const RunResult& r) {
  json j = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
  return j;
}

// The finding with `id`, or null.
json FindingWithId(const json& report, const std::string& id) {
  // A report without a findings key gives null, just as a report with no matching finding does.
  if (!report.contains("findings")) return nullptr;
  // Returns the first finding with that id. Later findings with the same id are not looked at,
  // which is enough here because the tests only ask whether one exists.
  for (const json& f : report["findings"])
    if (f["id"] == id) return f;
  return nullptr;
}

// Joins every finding id, each followed by one space, for failure messages. ShowInLocked compares
// against "shown-by-keypad " exactly, so the trailing space is part of the result.
std::string Ids(const json& report) {
  std::string ids;
  if (!report.contains("findings")) return ids;
  for (const json& f : report["findings"]) ids += f["id"].get<std::string>() + " ";
  return ids;
}

// A fresh SmallPhone with none of the changes below must give status 0 in text mode, and also in
// JSON mode over a whole year.
TEST(CheckCommand, TheSmallPhoneIsClean) {
  SmallPhone p;
  RunResult r = p.Check();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Unwrapped joins the printed lines first, because the summary names the settings path and the
  // code page and may be wrapped.
  EXPECT_NE(Unwrapped(r.out).find(": no findings (settings 4:\\ZBin\\etc\\Dorvel_ex.bcfg, code page CZ/SK)"),
            std::string::npos)
      << r.out;
  // With --year the report's dates count is expected to be 365 here, and not one day may give a
  // finding.
  RunResult year = p.Check({"--date", kDay, "--year", "--json"});
  EXPECT_EQ(year.status, 0) << year.out;
  const json report = Parsed(year);
  EXPECT_EQ(report["dates"]["count"], 365);
  EXPECT_EQ(report["findings"].size(), 0u) << year.out;
}

// Each mistake alone on the small phone: the finding it must give, the
// exit status, and a piece of the printed report (often the fix).
struct Mistake {
  // Label printed with every failure so the cases in one loop can be told apart.
  const char* what;
  // Changes a fresh SmallPhone before any check. Cases that write, remove or replace the settings
  // file themselves set write_settings to false so that their bytes stay as laid out.
  std::function<void(SmallPhone&)> make;
  std::string id;
  // Expected exit status: 1 where a finding is a warning, 2 where a file cannot be used at all.
  // Only cases with a status other than 2 must offer a fix.
  int status;
  std::string printed;  // a piece of the text report
  // A fixed date by default, so findings that depend on the day come out the same on every run.
  std::vector<std::string> extra = {"--date", kDay};
};

// Sixty bytes per name: two such entries on one day give at least 120 bytes of names text, past
// the 100 bytes the text-cut finding names.
std::vector<Mistake> Mistakes() {
  const std::string long_name(60, 'n');
  return {
      {"settings file missing",
       [](SmallPhone& p) { p.write_settings = false; },
       "settings-missing", 1,
       "4:\\ZBin\\etc\\Dorvel_ex.bcfg: warning: no settings file: at start the program writes its "
       "default settings here"},
      {"settings file short",
       [](SmallPhone& p) {
         p.write_settings = false;
         // One hundred zero bytes, short of the record size the report states, so the check
         // reports a short file rather than a missing one.
         p.phone.Write(kSettings, std::string(100, '\0'));
       },
       "settings-short", 2, "holds 100 bytes, fewer than the 1460 of a settings record"},
      {"settings file not well-formed",
       [](SmallPhone& p) {
         p.write_settings = false;
         // Starts from the well-formed bytes of the current settings, so that only the one changed
         // byte makes the file not well-formed.
         std::string bytes = SettingsFileBytes(p.settings);
         bytes[52] = 77;  // the second header's type
         p.phone.Write(kSettings, bytes);
       },
       "settings-not-well-formed", 2, "dorvel config init --root"},
      {"settings file is a folder",
       [](SmallPhone& p) {
         p.write_settings = false;
         // A folder at the settings path is an unreadable setting with status 2, not a missing
         // file.
         p.phone.MakeFolder(kSettings);
       },
       "settings-unreadable", 2, "is a folder, not a file"},
      {"settings on drive 0 hidden by drive 4",
       [](SmallPhone& p) {
         p.write_settings = false;
         // A valid settings file only on drive 0. The report must say that copy is not read, as a
         // warning.
         p.phone.Write(kSettings0, SettingsFileBytes(p.settings));
       },
       "settings-not-read", 1, "0:\\ZBin\\etc\\Dorvel_ex.bcfg: warning: is not read"},
      {"value out of bounds",
       [](SmallPhone& p) { p.settings.maxPredict = 7; },
       "setting-out-of-bounds", 1, "Numbers of Next Namedays (maxPredict): warning: value 7 is outside 0..3"},
      {"nothing shown", [](SmallPhone& p) { p.settings.shwName = p.settings.shwRmnd = 0; },
       "nothing-to-show", 1, "shwName=Yes shwRmnd=Yes"},
      {"no trailing backslash",
       [](SmallPhone& p) { SetText(p.settings.fontpath, "4:\\font"); },
       "font-path-no-backslash", 1,
       "asks for 4:\\font2104.png\n    fix: dorvel config set --root"},
      {"host path",
       [](SmallPhone& p) { SetText(p.settings.fontpath, "/home/me/font/"); },
       "font-path-not-phone-path", 1, "'fontpath=4:\\font\\'"},
      {"forward slashes",
       [](SmallPhone& p) { SetText(p.settings.fontpath, "4:/font/"); },
       "font-path-not-phone-path", 1, "is not a phone path"},
      {"misspelt folder",
       [](SmallPhone& p) { SetText(p.settings.fontpath, "4:\\fnot\\"); },
       "font-folder-missing", 1, "the folder 4:\\fnot\\ does not exist"},
      {"empty folder",
       [](SmallPhone& p) {
         // The folder exists but holds no images, which must be told apart from the
         // misspelt-folder case.
         p.phone.MakeFolder("4:\\empty");
         SetText(p.settings.fontpath, "4:\\empty\\");
       },
       "font-folder-empty", 1, "holds no glyph images"},
      {"reminder font not set",
       [](SmallPhone& p) { SetText(p.settings.fontpath_rmd, "4:\\"); },
       "font-path-not-set", 1,
       "Remind font path (fontpath_rmd): warning: \"4:\\\" is the top folder of the drive"},
      {"no 8",
       [](SmallPhone& p) { p.RemoveGlyph(kFont, '8'); },
       "no-8-glyph", 1, "has no image of the digit 8 (2104.png)"},
      {"a character without an image",
       [](SmallPhone& p) { p.phone.Write(kNames, "5.3:An\xE8" "a\n"); },
       "glyphs-missing", 1,
       "font path (fontpath): warning: 1 glyph image is missing from the folder 4:\\font\\, so "
       "those characters are drawn as nothing: 2280.png ('č') in 4:\\ZBin\\etc\\jmena.cfg:1"},
      {"a folder made for the other code page",
       [](SmallPhone& p) {
         // The 64 bytes from 0xC0 to 0xFF, each of which gets a glyph image here.
         std::string upper;  // what dorvel font --codepage cz makes above 0x7F
         for (int c = 0xC0; c <= 0xFF; ++c) upper.push_back(static_cast<char>(c));
         p.Glyphs(kFont, upper);
         // Code page 0 with a folder laid out as for the other code page; the finding must blame
         // the folder and show a letter drawn wrongly.
         p.settings.cfgLngCodePage = 0;  // RU/Int
         p.phone.Write("4:\\ZBin\\etc\\namedays.cfg", "5.3:\x80\xAD\xAD\xA0\n");  // Анна in CP866
       },
       "glyphs-other-code-page", 1,
       "looks made for CZ/SK (no image for 0x81, 0x83 or 0x90, letters of Windows-1251): with "
       "Code Page RU/Int the day files' letters are drawn with the wrong images ('А' in "
       "4:\\ZBin\\etc\\namedays.cfg:1 as 'Ŕ')"},
      {"a broken image",
       [](SmallPhone& p) { p.phone.Write(std::string(kFont) + "2113.png", "not a PNG"); },
       "glyphs-broken", 1, "2113.png ('A')"},
      {"capitals only, Capital Font = No",
       [](SmallPhone& p) {
         // Removes every small letter's image from a to z while fullfont keeps its default,
         // leaving a capitals-only folder.
         for (char c = 'a'; c <= 'z'; ++c) p.RemoveGlyph(kFont, c);
       },
       "capitals-only-folder", 1, "fullfont=Yes"},
      {"small letters, Capital Font = Yes",
       [](SmallPhone& p) { p.settings.fullfont = 0; },
       "small-letters-unused", 1, "fullfont=No"},
      {"a line the scanner drops",
       [](SmallPhone& p) { p.phone.Write(kNames, "5.3 Anna\n5.3:Anna\n"); },
       "day-file", 1, "4:\\ZBin\\etc\\jmena.cfg:1: warning: dropped \"5.3 Anna\""},
      {"names file of the other code page",
       [](SmallPhone& p) {
         // With the CZ/SK names file gone and names only in namedays.cfg, the suggested setting is
         // the RU/Int code page.
         fs::remove(p.phone.HostPath(kNames));
         p.phone.Write("4:\\ZBin\\etc\\namedays.cfg", "5.3:Anna\n");
       },
       "names-file-missing", 1, "cfgLngCodePage=RU/Int"},
      {"names file missing",
       [](SmallPhone& p) { fs::remove(p.phone.HostPath(kNames)); },
       "names-file-missing", 1,
       "4:\\ZBin\\etc\\jmena.cfg: warning: no names file: with Code Page CZ/SK the program "
       "reads this one\n"},
      {"names file empty",
       [](SmallPhone& p) { p.phone.Write(kNames, ""); },
       "names-file-empty", 1, "jmena.cfg: warning: is empty: the phone shows no names\n"},
      {"names file empty, the other page's names there",
       [](SmallPhone& p) {
         // The names file exists but holds no entry, while the other code page's file holds one.
         // The suggested change is a config set command.
         p.phone.Write(kNames, "; names\n");
         p.phone.Write("4:\\ZBin\\etc\\namedays.cfg", "5.3:Anna\n");
       },
       "names-file-empty", 1, "fix: dorvel config set --root"},
      {"names file of dates written otherwise, the other page's names there",
       [](SmallPhone& p) {
         // A full stop before the colon makes the scanner drop the line, so the file has no entry.
         // The report must name the dropped line as well.
         p.phone.Write(kNames, "5.3.:Anna\n");
         p.phone.Write("4:\\ZBin\\etc\\namedays.cfg", "5.3:Anna\n");
       },
       "names-file-empty", 1,
       "jmena.cfg: warning: holds no entry D.M:text: the phone shows no names; 1 line is "
       "dropped (below)\n    fix: mend the dropped lines as each says below\n"
       "4:\\ZBin\\etc\\jmena.cfg:1: warning: dropped \"5.3.:Anna\": the date 5.3. has a full "
       "stop before the colon; write \"5.3:Anna\"\n    fix: edit line 1 of "},
      {"names file is a folder",
       [](SmallPhone& p) {
         // The file is removed first because MakeFolder is given the path the file already takes.
         fs::remove(p.phone.HostPath(kNames));
         p.phone.MakeFolder(kNames);
       },
       "day-file-unreadable", 2, "jmena.cfg: error: cannot be read"},
      {"names text cut",
       [long_name](SmallPhone& p) {
         // Two long entries for the same day make the day's names text too long.
         p.phone.Write(kNames, "5.3:" + long_name + "\n5.3:" + long_name + "\n");
       },
       "text-cut", 1, "the names text is longer than 100 bytes"},
      {"reading stops",
       [](SmallPhone& p) { p.phone.Write(kNames, "5.3:b\n5.3:" + std::string(600, 'a') + "\n"); },
       "reading-stops", 1, "jmena.cfg:2: warning: the reading stops at this entry"},
      {"past the right edge",
       [](SmallPhone& p) { p.settings.position = {200, 75, 30, 160}; },
       "line-past-right-edge", 1, "position=105,75,30,160"},
      {"past the left edge, centred",
       [](SmallPhone& p) {
         // A start at x 5 with centred alignment pulls the line past the left edge. The suggested
         // position is checked as printed.
         p.settings.position = {5, 75, 130, 160};
         p.settings.fontalign = 1;
       },
       "line-past-left-edge", 1, "position=120,75,15,160"},
      {"below the screen",
       [](SmallPhone& p) {
         // y 230 with line spacing 10 and eight names on one day pushes the lines below the
         // screen.
         p.settings.position = {5, 230, 130, 160};
         p.settings.linespace = 10;
         std::string names;
         // Eight entries, N0 to N7, all on the checked day.
         for (int i = 0; i < 8; ++i) names += "5.3:N" + std::to_string(i) + "\n";
         p.phone.Write(kNames, names);
       },
       "lines-below-screen", 1, "lines start below the screen (the first at y 330)"},
      {"wider than the width limit",
       [](SmallPhone& p) { p.settings.position = {1, 75, 2, 160}; },
       "line-wider-than-limit", 1, "wider than the width limit x1 + x2 = 3 pixels"},
      {"nothing drawn on a reminder day",
       [](SmallPhone& p) { SetText(p.settings.fontpath_rmd, "4:\\nofont\\"); },
       "nothing-drawn", 1,
       "warning: the display text is not empty, but nothing is drawn: the glyph images are missing "
       "from the folder '4:\\nofont\\'"},
  };
}

// Each mistake is run twice on the same phone: once for the text report and its printed piece,
// once for JSON and its finding id.
TEST(CheckCommand, EachMistakeIsFoundWithItsFix) {
  for (const Mistake& c : Mistakes()) {
    SmallPhone p;
    c.make(p);
    RunResult text = p.Check(c.extra);
    EXPECT_EQ(text.status, c.status) << c.what << "\n" << text.out << text.err;
    // The printed piece may span wrapped lines, so it is searched in the unwrapped output.
    EXPECT_NE(Unwrapped(text.out).find(c.printed), std::string::npos) << c.what << "\n" << text.out;
    std::vector<std::string> extra = c.extra;
    extra.push_back("--json");
    // The first run already wrote the settings. Turning writing off keeps the JSON run on exactly
    // the files the text run saw.
    p.write_settings = false;  // the same file again
    RunResult machine = p.Check(extra);
    const json report = Parsed(machine);
    EXPECT_EQ(machine.status, c.status) << c.what;
    // The status field inside the JSON must match the exit status of the process.
    EXPECT_EQ(report["status"], c.status) << c.what;
    const json finding = FindingWithId(report, c.id);
    ASSERT_FALSE(finding.is_null()) << c.what << ": no " << c.id << " among " << Ids(report);
    EXPECT_FALSE(finding["message"].get<std::string>().empty()) << c.what;
    // Findings with status 2 may lack a fix field; every other finding here must carry one.
    if (c.status != 2) {
      EXPECT_FALSE(finding["fix"].is_null()) << c.what;
    }
  }
}

// The letter spacing is read unchecked: a marquee's spacing in the billions
// (out of bounds, and used all the same) gives lines past the screen's edge
// like any other, with the sums behind the fixes kept in range.
TEST(CheckCommand, AMarqueeSpacedBillionsOfPixelsApartRunsPastTheEdge) {
  // Besides the first spacing, these are the largest signed 32-bit value, one past it and the
  // largest unsigned 32-bit value. Sums that would overflow in either kind of arithmetic are
  // therefore reached.
  for (const std::uint32_t spacing : {1'734'955'520u, 0x7fff'ffffu, 0x8000'0000u, 0xffff'ffffu}) {
    SCOPED_TRACE(spacing);
    SmallPhone p;
    p.settings.enaScroll = 1;
    p.settings.fontspace = spacing;
    RunResult r = p.Check({"--date", kDay, "--json"});
    // Status 1 shows the check finished with warnings rather than failing on the huge values.
    EXPECT_EQ(r.status, 1) << r.err;
    const json report = Parsed(r);
    EXPECT_FALSE(FindingWithId(report, "setting-out-of-bounds").is_null()) << Ids(report);
  }
  // Only the first spacing is then checked for the right-edge finding itself.
  SmallPhone p;
  p.settings.enaScroll = 1;
  p.settings.fontspace = 1'734'955'520u;
  const json report = Parsed(p.Check({"--date", kDay, "--json"}));
  EXPECT_FALSE(FindingWithId(report, "line-past-right-edge").is_null()) << Ids(report);
}

// A fix to paste: every step of it a command (dorvel, cp, mkdir), not
// words for the user (a font to choose, texts to shorten).
bool IsCommand(const std::string& fix) {
  // Splits the fix on " && " into steps, each of which must start with one of four command
  // prefixes. "mkdir -p a && cp b a" passes as two steps, while "dorvel config set x; shorten it"
  // fails on "; ".
  for (std::size_t start = 0; start < fix.size();) {
    std::size_t end = fix.find(" && ", start);
    if (end == std::string::npos) end = fix.size();
    const std::string step = fix.substr(start, end - start);
    if (step.rfind("dorvel config ", 0) != 0 && step.rfind("dorvel days ", 0) != 0 &&
        step.rfind("cp ", 0) != 0 && step.rfind("mkdir -p ", 0) != 0)
      return false;
    if (step.find("; ") != std::string::npos) return false;  // words follow
    // Skips the four characters of " && ". After the last step end equals size, so start passes
    // size and the loop ends.
    start = end + 4;
  }
  // An empty fix never enters the loop, so this test is what rejects it.
  return !fix.empty();
}

// A key made of the id plus the dumped setting and file. dump() writes null as null, so findings
// lacking either field still get distinct keys, and the set merges exact repeats.
std::set<std::string> Keys(const json& report) {
  std::set<std::string> keys;
  for (const json& f : report["findings"])
    keys.insert(f["id"].get<std::string>() + " " + f["setting"].dump() + " " + f["file"].dump());
  return keys;
}

// The fix of each mistake, run as printed: the finding is gone and nothing
// new is found.
TEST(CheckCommand, EachFixOfferedMendsItsFindingAndBreaksNothing) {
  for (const Mistake& c : Mistakes()) {
    SCOPED_TRACE(c.what);
    SmallPhone p;
    c.make(p);
    std::vector<std::string> extra = c.extra;
    extra.push_back("--json");
    const json before = Parsed(p.Check(extra));
    const json finding = FindingWithId(before, c.id);
    ASSERT_FALSE(finding.is_null());
    // A null or non-string fix becomes empty, which IsCommand rejects, so the case is skipped.
    const std::string fix = finding["fix"].is_string() ? finding["fix"].get<std::string>() : "";
    if (!IsCommand(fix)) continue;
    // Runs in the phone's dir(), the same folder the check commands run in, so relative paths in
    // the fix resolve the same way.
    RunResult ran = RunPasted(fix, p.phone.dir());
    ASSERT_EQ(ran.status, 0) << fix << "\n" << ran.out << ran.err;
    // The fix has changed the settings file, and writing p.settings again would undo it.
    p.write_settings = false;
    const json after = Parsed(p.Check(extra));
    EXPECT_TRUE(FindingWithId(after, c.id).is_null()) << fix << "\n" << after.dump(1);
    // std::includes needs sorted ranges, which std::set gives. After being a subset of before
    // means no new finding appeared.
    const std::set<std::string> was = Keys(before), is = Keys(after);
    EXPECT_TRUE(std::includes(was.begin(), was.end(), is.begin(), is.end()))
        << fix << "\n" << after.dump(1);
  }
}

// A missing reminder font folder matters only on days that have a reminder, so the finding must
// list exactly those days.
TEST(CheckCommand, FindingsThatDependOnTheDaySayWhichDays) {
  SmallPhone p;
  SetText(p.settings.fontpath_rmd, "4:\\nofont\\");
  // Two reminders on two different days; every other day has no reminder text.
  p.phone.Write(kReminders, "5.3:Call Bob\n24.12:Gifts\n");
  RunResult r = p.Check({"--date", kDay, "--year", "--json"});
  const json report = Parsed(r);
  const json nothing = FindingWithId(report, "nothing-drawn");
  ASSERT_FALSE(nothing.is_null()) << r.out;
  EXPECT_EQ(nothing["dates"], (json{"2026-03-05", "2026-12-24"}));
  EXPECT_NE(nothing["detail"].get<std::string>().find("on 2026-03-05 the display text is \"-Call Bob"),
            std::string::npos)
      << nothing;
  // The folder's own finding is one, not one per day.
  int font_findings = 0;
  // A bool adds as 0 or 1, counting the findings tied to fontpath_rmd. The total must be 1 even
  // though two days are affected.
  for (const json& f : report["findings"]) font_findings += f["setting"] == "fontpath_rmd";
  EXPECT_EQ(font_findings, 1) << r.out;

  RunResult text = p.Check({"--date", kDay, "--year"});
  // The text report gives the number of days, then the days themselves on one indented line.
  EXPECT_NE(text.out.find("    on 2 days: 2026-03-05, 2026-12-24\n"), std::string::npos) << text.out;
}

// A day file's warnings are made again from the file each time the report
// is printed (a file of millions of lines may warn on each): they come out
// once each, in the order of the file's lines, names before reminders, in
// their place among the other findings and in the counts, alike in text
// and JSON.
TEST(CheckCommand, DayFileWarningsComeOnceEachInTheirPlace) {
  // The missing reminder folder puts a setting finding ahead of the day-file warnings.
  SmallPhone p;
  SetText(p.settings.fontpath_rmd, "4:\\nofont\\");  // a setting finding before them
  p.phone.Write(kNames, "5.3 Anna\r\n45.3:Bob\r\n0.3:x\r\n31.2:Eva\r\n5.3:Eva\r\n");
  p.phone.Write(kReminders, "x\n5.3:Call Bob\n5.13:Call Bob\n");  // the first drawn with nothing
  struct Expected {
    std::string file;
    int line;
    std::string message;
  };
  // Listed in file order, names before reminders, which is the order the findings must come in.
  const std::vector<Expected> expected = {
      {kNames, 1, "dropped \"5.3 Anna\": "},
      {kNames, 2, "day 45 counts as 31: the entry is for 31.3"},
      {kNames, 3, "the day is 0 or missing: the entry never matches a date"},
      {kNames, 4, "31.2 never occurs: the entry never matches a date"},
      {kReminders, 1, "dropped \"x\": "},
      {kReminders, 3, "month 13 counts as 12: the entry is for 5.12"},
  };
  const json report = Parsed(p.Check({"--date", kDay, "--json"}));
  std::vector<std::string> order;  // ids, day-file findings as "day-file"
  std::size_t seen = 0;
  int warnings = 0;
  for (const json& f : report["findings"]) {
    warnings += f["severity"] == "warning";
    // Consecutive equal ids collapse into one entry, so a single "day-file" in order means those
    // findings are contiguous.
    if (order.empty() || order.back() != f["id"]) order.push_back(f["id"]);
    if (f["id"] != "day-file") continue;
    ASSERT_LT(seen, expected.size()) << f;
    const Expected& e = expected[seen++];
    EXPECT_EQ(f["file"], e.file);
    EXPECT_EQ(f["line"], e.line);
    // rfind at position 0 returning 0 tests that the message starts with the expected text.
    EXPECT_EQ(f["message"].get<std::string>().rfind(e.message, 0), 0u) << f["message"];
  }
  EXPECT_EQ(seen, expected.size());
  // The report's warnings count must equal the warnings actually listed, the day-file ones
  // included.
  EXPECT_EQ(report["warnings"], warnings);
  // After the glyph folders' findings, before those of the days.
  ASSERT_GE(order.size(), 3u) << Ids(report);
  const auto day_file = std::find(order.begin(), order.end(), "day-file");
  ASSERT_NE(day_file, order.end());
  EXPECT_EQ(std::count(order.begin(), order.end(), "day-file"), 1) << Ids(report);
  // Day-file findings come after at least one other id, with the folder finding first and
  // nothing-drawn last.
  EXPECT_NE(day_file, order.begin());
  EXPECT_EQ(order.front(), "font-folder-missing") << Ids(report);
  EXPECT_EQ(order.back(), "nothing-drawn") << Ids(report);

  const std::string text = Unwrapped(p.Check({"--date", kDay}).out);
  for (const Expected& e : expected) {
    const std::string head = e.file + ":" + std::to_string(e.line) + ": warning: " + e.message;
    const std::size_t at = text.find(head);
    EXPECT_NE(at, std::string::npos) << head << "\n" << text;
    // Searching again from one past the first match finds a second copy if the warning is printed
    // twice.
    EXPECT_EQ(text.find(head, at + 1), std::string::npos) << head;
  }
  // The text summary's count must be the same as the JSON count.
  EXPECT_NE(text.find(std::to_string(warnings) + " warnings"), std::string::npos) << text;
}

TEST(CheckCommand, ShowInLockedIsANoteAndTheTextIsCheckedAsShown) {
  SmallPhone p;
  // Code 0 gives only a note, not a warning, so the status stays 0.
  p.settings.cfgShowIn = 0;  // "Locked"
  RunResult r = p.Check({"--date", kDay, "--json"});
  EXPECT_EQ(r.status, 0) << r.out;
  const json report = Parsed(r);
  // Exactly one finding; Ids ends each id with a space.
  EXPECT_EQ(Ids(report), "shown-by-keypad ");
  EXPECT_EQ(report["notes"], 1);
}

TEST(CheckCommand, NothingInThePhoneFolderIsWritten) {
  SmallPhone p;
  p.write_settings = false;  // the program would write its defaults
  std::map<std::string, std::string> before;
  // Maps every path under root to its content, or to a folder marker. Any file or folder added,
  // removed or changed therefore alters the map.
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(p.phone.root()))
      files[e.path().string()] = e.is_regular_file() ? ReadHostFile(e.path()) : "<folder>";
    return files;
  };
  before = snapshot();
  RunResult r = p.Check({"--date", kDay, "--year"});
  // Status 1, because the missing settings file is a warning; the folder must still be left
  // unchanged.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(snapshot(), before);
}

TEST(CheckCommand, BadCommandLinesAndFoldersAreUsageErrors) {
  PhoneFolder folder;
  // A regular file named "file" to pass as --root, which must be rejected as not a folder.
  WriteHostFile(folder.dir() / "file", "x");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case is a usage error: status 2, the message on standard error and nothing on standard
  // output. The date case uses a day that does not exist in its month.
  const std::vector<Case> cases = {
      {{"check"}, "--root is required"},
      {{"check", "--root", "nowhere"}, "dorvel check: --root 'nowhere' is not a folder (it does not exist)"},
      {{"check", "--root", "file"}, "dorvel check: --root 'file' is not a folder"},
      {{"check", "--root", "phone", "--date", "2026-02-30"}, "--date takes a real date"},
      {{"check", "--root", "phone", "--frobnicate"}, "frobnicate"},
  };
  for (const Case& c : cases) {
    RunResult r = RunDorvel(c.args, folder.dir());
    EXPECT_EQ(r.status, 2) << c.args.back() << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // --help is not an error; it exits 0 and describes the exit statuses.
  RunResult help = RunDorvel({"check", "--help"}, folder.dir());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status: 0 no findings"), std::string::npos) << help.out;
}

// The example phone the build lays out is the model of a clean phone.
class ExamplePhoneCheck : public ::testing::Test {
 protected:
  // Skips every test in this fixture when the build has not laid out the example phone's glyph for
  // the digit 8.
  void SetUp() override {
    if (!fs::exists(phone_ / "4" / "ZBin" / "font" / "normal" / "2104.png"))
      GTEST_SKIP() << "the build has not laid out the example phone in " << phone_;
  }
  // DORVEL_BINARY_DIR comes from the build, and the example phone sits in its "phone" folder.
  const fs::path phone_ = fs::path(DORVEL_BINARY_DIR) / "phone";
};

TEST_F(ExamplePhoneCheck, IsCleanOnAFewDaysAndAWholeYear) {
  // Four dates, one of them a leap day, each checked in text mode.
  for (const char* date : {"2026-01-01", "2026-03-05", "2026-12-24", "2024-02-29"}) {
    RunResult r = RunDorvel({"check", "--root", phone_.string(), "--date", date}, phone_);
    EXPECT_EQ(r.status, 0) << date << "\n" << r.out << r.err;
    // The summary names the folder, so a long build path wraps it.
    EXPECT_NE(Unwrapped(r.out).find("no findings"), std::string::npos) << r.out;
  }
  RunResult year = RunDorvel({"check", "--root", phone_.string(), "--year", "--json"}, phone_);
  EXPECT_EQ(year.status, 0) << year.out << year.err;
  const json report = Parsed(year);
  // No --date is given here, so the count is only bounded below by 365.
  EXPECT_GE(report["dates"]["count"].get<int>(), 365);
  EXPECT_EQ(report["findings"].size(), 0u) << year.out;
}

TEST_F(ExamplePhoneCheck, FindsTheReadmeAlignmentExample) {
  PhoneFolder copy;
  // Works on a copy, so the config set below leaves the build's example phone unchanged.
  fs::copy(phone_, copy.root(), fs::copy_options::recursive);
  // Sets maxPredict to 2 and left alignment, which the check must then find runs past the right
  // edge.
  RunResult set = RunDorvel({"config", "set", "--root", copy.root().string(), kSettings,
                             "maxPredict=2", "Align=Left"},
                            copy.dir());
  ASSERT_EQ(set.status, 0) << set.err;
  // The relative --root "phone" resolves against copy.dir(), and the suggested fix must quote the
  // same relative root.
  RunResult r = RunDorvel({"check", "--root", "phone", "--date", kDay}, copy.dir());
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string out = Unwrapped(r.out);
  EXPECT_NE(out.find("XYXY Position (position): warning: lines run past the right edge"),
            std::string::npos)
      << r.out;
  EXPECT_NE(out.find("fix: dorvel config set --root phone '4:\\ZBin\\etc\\Dorvel_ex.bcfg' "
                       "fontalign=Center"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace dorvel::test
