// Day texts end to end: `dorvel run` with `state` records on phone folders
// whose day files and settings are written here, for both code pages; odd
// day files; and the example phone's calendars read on several dates.
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "settings/settings.h"
#include "support/phone_folder.h"
#include "support/settings_bytes.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Phone paths of the settings file, the CZ/SK and RU/Int day files and the reminders file. The
// RU/Int test writes both day files and only the namedays.cfg names show, so the code page picks
// which day file is read.
constexpr const char* kSettings = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";
constexpr const char* kJmena = "4:\\ZBin\\etc\\jmena.cfg";
constexpr const char* kNamedays = "4:\\ZBin\\etc\\namedays.cfg";
constexpr const char* kRemind = "4:\\ZBin\\etc\\remind.cfg";

// Text through the host's iconv; fails the test when it cannot convert.
std::string Iconv(const std::string& text, const char* from, const char* to) {
  // iconv_open takes the target first. It signals failure with the value -1 cast to iconv_t, not
  // with a null handle.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv lacks " << from << " -> " << to;
    return {};
  }
  std::string in = text;
  // Four bytes out per byte in is room enough for any of these conversions, even into UTF-8. The
  // extra 4 keeps the buffer non-empty for empty input. For example, "Kazimír" is 8 UTF-8 bytes,
  // so the buffer is 36 bytes, and it comes back as 7 CP1250 bytes.
  std::string out(text.size() * 4 + 4, '\0');
  char* inp = in.data();
  char* outp = out.data();
  std::size_t inleft = in.size();
  std::size_t outleft = out.size();
  // iconv moves both pointers and lowers both counts as it goes. On failure the test is failed,
  // but whatever was converted before the bad byte is still returned.
  if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert " << text;
  }
  iconv_close(cd);
  // outleft is the unused tail, so this trims `out` to exactly the converted bytes.
  out.resize(out.size() - outleft);
  return out;
}
// CZ/SK day files are in CP1250, and RU/Int day files in CP866. Win1251 gives the codes the RU/Int
// glyph fonts draw, which is the form png_jmeno is expected in.
std::string Cz(const std::string& utf8) { return Iconv(utf8, "UTF-8", "CP1250"); }
std::string Ru(const std::string& utf8) { return Iconv(utf8, "UTF-8", "CP866"); }
std::string Win1251(const std::string& utf8) { return Iconv(utf8, "UTF-8", "CP1251"); }

// Writes the settings file: the default record with `change` applied.
void WriteSettings(const PhoneFolder& phone, const std::function<void(SettingsBlock&)>& change) {
  // Starting from the default record means each test differs from a fresh settings file only in
  // the fields its lambda sets.
  SettingsBlock s = kDefaultSettings;
  change(s);
  phone.Write(kSettings, SettingsFileBytes(s));
}

struct ScriptRun {
  RunResult result;
  std::vector<json> states;
  // Stays -1 when the trace has no `exit` op. Otherwise it holds the last exit's live_blocks,
  // which the tests expect to be 0.
  long exit_blocks = -1;
};

ScriptRun RunScript(const PhoneFolder& phone, const std::string& script) {
  ScriptRun run;
  run.result = RunScenario(phone, script);
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  run.states = OpsNamed(run.result.trace, "state");
  const auto exits = OpsNamed(run.result.trace, "exit");
  if (!exits.empty()) run.exit_blocks = exits.back().value("live_blocks", -1L);
  return run;
}

// Byte fields come through TraceBytes. Wide-text fields are plain UTF-8 strings in the trace JSON.
std::string Bytes(const json& state, const char* field) { return TraceBytes(state.at(field)); }
std::string WideText(const json& state, const char* field) {
  return state.at(field).get<std::string>();
}

class DayTextRun : public ::testing::Test {
 protected:
  void SetUp() override { phone_.MakeFolder("4:\\ZBin\\etc"); }
  PhoneFolder phone_;
};

// maxPredict 1 gives three next_den entries (today and two more). The RU/Int test's maxPredict 2
// gives four.
TEST_F(DayTextRun, CzSkNamesAndRemindersWithTheNextDay) {
  WriteSettings(phone_, [](SettingsBlock& s) { s.maxPredict = 1; });
  // The leading "; Czech names" line is a comment and must not show up in the names.
  phone_.Write(kJmena, Cz("; Czech names\n4.3:Stela\n5.3:Kazimír\n6.3:Miroslav\n"));
  phone_.Write(kRemind, Cz("5.3:Porada\n6.3:Zubař v 9:30\n"));
  const ScriptRun run = RunScript(phone_, "date 2024-03-05\nstart\nstate\nclose\n");
  ASSERT_EQ(run.states.size(), 1u);
  const json& st = run.states[0];
  EXPECT_EQ(st["LNG_chngr"], 128);
  EXPECT_EQ(st["load_den"], 5);
  EXPECT_EQ(st["load_mesic"], 3);
  // Today's reminder sets rmnd_den and rmnd_mesic to today.
  EXPECT_EQ(st["rmnd_den"], 5);
  EXPECT_EQ(st["rmnd_mesic"], 3);
  EXPECT_EQ(st["next_den"], json::array({5, 6, 7}));
  EXPECT_EQ(st["next_mesic"], json::array({3, 3, 3}));
  EXPECT_EQ(Bytes(st, "dnesni_jmeno"), Cz("Kazimír\n  +Miroslav"));
  // A reminder for a later day carries its date, "-6.3.: ". Tomorrow's names carry one "+" after
  // two spaces.
  EXPECT_EQ(Bytes(st, "dnesni_poznamka"), Cz("Porada\n-6.3.: Zubař v 9:30"));
  EXPECT_EQ(WideText(st, "ws_jmeno"), "Kazimír\n  +Miroslav");
  EXPECT_EQ(WideText(st, "ws_poznamka"), "Porada\n-6.3.: Zubař v 9:30");
  // With both parts present, reminders come first, each starting with "-", and today's names are
  // marked "  *". No trailing space follows.
  EXPECT_EQ(WideText(st, "ws_vsechno"), "-Porada\n-6.3.: Zubař v 9:30\n  *Kazimír\n  +Miroslav");
  EXPECT_EQ(Bytes(st, "png_jmeno"), Cz("-Porada\n-6.3.: Zubař v 9:30\n  *Kazimír\n  +Miroslav"));
  EXPECT_EQ(run.exit_blocks, 0);
}

TEST_F(DayTextRun, RuIntNamesEndAsWindows1251Codes) {
  WriteSettings(phone_, [](SettingsBlock& s) {
    s.cfgLngCodePage = 0;
    s.maxPredict = 2;
  });
  phone_.Write(kNamedays, Ru("5.3:Лев, Агафон\n6.3:Пётр, Ёлка\n7.3:Ефим\n"));
  // Kazimír must not appear, which shows the RU/Int code page ignores jmena.cfg.
  phone_.Write(kJmena, Cz("5.3:Kazimír\n"));  // not the RU/Int names file
  const ScriptRun run = RunScript(phone_, "date 2024-03-05\nstart\nstate\nclose\n");
  ASSERT_EQ(run.states.size(), 1u);
  const json& st = run.states[0];
  EXPECT_EQ(st["LNG_chngr"], 0);
  EXPECT_EQ(st["next_den"], json::array({5, 6, 7, 8}));
  // With no reminders file, rmnd_den stays 0.
  EXPECT_EQ(st["rmnd_den"], 0);
  const std::string names = "Лев, Агафон\n  +Пётр, Ёлка\n  ++Ефим";
  EXPECT_EQ(Bytes(st, "dnesni_jmeno"), Ru(names));
  EXPECT_EQ(WideText(st, "ws_jmeno"), names);
  // Without reminders the whole text gains one trailing space, as do "Kazimir " and "-6.3.:
  // Dentist " below when only one part is present.
  EXPECT_EQ(WideText(st, "ws_vsechno"), names + " ");
  // ё and Ё at their Windows-1251 codes 0xB8 and 0xA8, not the codes the
  // two-byte formula would give.
  EXPECT_EQ(Bytes(st, "png_jmeno"), Win1251(names + " "));
  // This is "Пётр" in Windows-1251, with ё at 0xB8 as the comment above says.
  EXPECT_NE(Bytes(st, "png_jmeno").find("\xCF\xB8\xF2\xF0"), std::string::npos);
  EXPECT_EQ(run.exit_blocks, 0);
}

TEST_F(DayTextRun, RuIntSignsAndLookAlikes) {
  WriteSettings(phone_, [](SettingsBlock& s) { s.cfgLngCodePage = 0; });
  // 0xFC numero, 0xF9 bullet, 0xB3 a line-drawing code read as a broken bar,
  // 0xF8 degree.
  phone_.Write(kNamedays, "5.3:\xFC" "1 \xF9 \xB3 5\xF8\n");
  const ScriptRun run = RunScript(phone_, "date 2024-03-05\nstart\nstate\nclose\n");
  ASSERT_EQ(run.states.size(), 1u);
  const json& st = run.states[0];
  EXPECT_EQ(WideText(st, "ws_jmeno"), "№1 • ¦ 5°");
  // Each CP866 sign lands on its Windows-1251 code: № 0xB9, • 0x95, ¦ 0xA6, ° 0xB0. No
  // show_message is raised for them.
  EXPECT_EQ(Bytes(st, "png_jmeno"), "\xB9" "1 \x95 \xA6 5\xB0 ");
  EXPECT_TRUE(OpsNamed(run.result.trace, "show_message").empty());
}

TEST_F(DayTextRun, TomorrowsReminderMarksTodayAndTakesTheReminderFont) {
  WriteSettings(phone_, [](SettingsBlock& s) {
    s.maxPredict = 1;
    // fontpath and fontpath_rmd are fixed char arrays, so strcpy writes the paths in place.
    // font_folder then shows which one the run chose.
    std::strcpy(s.fontpath, "4:\\normal\\");
    std::strcpy(s.fontpath_rmd, "4:\\remind\\");
  });
  phone_.Write(kRemind, "6.3:Dentist\n");
  const ScriptRun run = RunScript(phone_, "date 2024-03-05\nstart\nstate\nclose\n");
  ASSERT_EQ(run.states.size(), 1u);
  // A reminder due tomorrow still marks today (5.3) as a reminder day.
  EXPECT_EQ(run.states[0]["rmnd_den"], 5);
  EXPECT_EQ(run.states[0]["rmnd_mesic"], 3);
  EXPECT_EQ(Bytes(run.states[0], "font_folder"), "4:\\remind\\");
  EXPECT_EQ(Bytes(run.states[0], "png_jmeno"), "-6.3.: Dentist ");
}

TEST_F(DayTextRun, ANewDayIsReadOnTheNextRedraw) {
  phone_.Write(kJmena, "5.3:Kazimir\n6.3:Miroslav\n");
  phone_.Write(kRemind, "6.3:Dentist\n");
  // The date changes between the two states, and only the `tick` redraw rereads the day files.
  const ScriptRun run = RunScript(phone_,
                            "date 2024-03-05\nstart\nstate\n"
                            "date 2024-03-06\ntick\nstate\nclose\n");
  ASSERT_EQ(run.states.size(), 2u);
  EXPECT_EQ(Bytes(run.states[0], "png_jmeno"), "Kazimir ");
  EXPECT_EQ(run.states[0]["rmnd_den"], 0);
  EXPECT_EQ(run.states[1]["load_den"], 6);
  EXPECT_EQ(run.states[1]["rmnd_den"], 6);
  // Without a settings file next_den has two entries, today and tomorrow.
  EXPECT_EQ(run.states[1]["next_den"], json::array({6, 7}));
  EXPECT_EQ(Bytes(run.states[1], "png_jmeno"), "-Dentist\n  *Miroslav");
  EXPECT_EQ(run.exit_blocks, 0);
}

TEST_F(DayTextRun, OddDayFilesAreReadSafely) {
  struct Case {
    const char* name;
    std::string names_file;  // nullopt-like: empty name means missing
    bool missing;
    const char* unreadable;  // a phone path made unreadable, or none
    std::string expected;
  };
  // 64 KiB of 'K', used to build lines far longer than any text buffer.
  const std::string big(64 * 1024, 'K');
  const Case cases[] = {
      {"missing file", "", true, nullptr, ""},
      {"unreadable file", "5.3:Anna\n", false, kJmena, ""},
      {"zero byte inside", std::string("5.3:Anna\n\0" "5.3:Bob\n", 18), false, nullptr, "Anna"},
      {"no line end", "5.3:Anna", false, nullptr, "Anna"},
      // Without line ends a later date is part of the text before it.
      {"dates inside a text", "4.3:X 5.3:Y 5.3:Anna", false, nullptr, ""},
      {"huge D and M", "123456789012345678901234567890.3:X\n5.123456789012345678901:Y\n5.3:Anna",
       false, nullptr, "Anna"},
      {"lines of many kilobytes", "1.1:" + big + "\n" + big + "5.3:Anna\n" + big, false, nullptr,
       "Anna"},
      {"a matching line of many kilobytes", "5.3:" + big + "\n5.3:Bob\n", false, nullptr,
       std::string(96, 'K') + " ..."},
      {"every byte value", [] {
         std::string all;
         for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
         // ';' (0x3B) after the dropped bytes before it starts a comment,
         // which runs to the line end.
         return all + "\n5.3:Anna";
       }(), false, nullptr, "Anna"},
  };
  for (const Case& c : cases) {
    PhoneFolder phone;
    phone.MakeFolder("4:\\ZBin\\etc");
    if (!c.missing) phone.Write(kJmena, c.names_file);
    std::string script = "date 2024-03-05\n";
    // The script's `unreadable PATH on` comes before `start`, so the run finds the file there but
    // cannot read it.
    if (c.unreadable != nullptr) script += std::string("unreadable ") + c.unreadable + " on\n";
    script += "start\nstate\nclose\n";
    const ScriptRun run = RunScript(phone, script);
    ASSERT_EQ(run.states.size(), 1u) << c.name;
    EXPECT_EQ(Bytes(run.states[0], "dnesni_jmeno"), c.expected) << c.name;
    // load_den is 5 in every case, even when nothing could be read.
    EXPECT_EQ(run.states[0]["load_den"], 5) << c.name;
    EXPECT_EQ(run.exit_blocks, 0) << c.name;
  }
}

TEST_F(DayTextRun, DamagedSettingsAreUsedSafely) {
  WriteSettings(phone_, [](SettingsBlock& s) {
    // Out-of-range values. The code page falls back to CZ/SK (LNG_chngr 128), and maxPredict
    // yields five days (5..9) instead of running toward 0xFFFFFFFF.
    s.maxPredict = 0xFFFFFFFF;
    s.cfgLngCodePage = 9;
  });
  phone_.Write(kJmena, "5.3:A\n8.3:D\n9.3:E\n");
  const ScriptRun run = RunScript(phone_, "date 2024-03-05\nstart\nstate\nclose\n");
  ASSERT_EQ(run.states.size(), 1u);
  const json& st = run.states[0];
  EXPECT_EQ(st["LNG_chngr"], 128);
  EXPECT_EQ(st["next_den"], json::array({5, 6, 7, 8, 9}));
  // 6.3 and 7.3 have no entries and add no lines. 8.3 is three days ahead and gets "+++".
  EXPECT_EQ(Bytes(st, "dnesni_jmeno"), "A\n  +++D");
  EXPECT_EQ(run.exit_blocks, 0);
}

// ------------------------------------------------------ example phone ----

class ExamplePhoneDays : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test skips rather than fails when the source tree has no example day files.
    if (!fs::exists(source_ / "jmena.cfg") || !fs::exists(source_ / "namedays.cfg")) {
      GTEST_SKIP() << "no example day files in " << source_;
    }
    // A copy: the run writes the settings file into its phone folder.
    for (const char* name : {"jmena.cfg", "namedays.cfg", "remind.cfg"}) {
      if (fs::exists(source_ / name)) {
        phone_.Write(std::string("4:\\ZBin\\etc\\") + name, ReadHostFile(source_ / name));
      }
    }
  }

  // The texts of the entries of day.month in a day file, in file order.
  static std::vector<std::string> EntriesOf(const std::string& file, int day, int month) {
    // Matching is at the start of a line only, so "15.3:" is not taken for day 5.3. A trailing CR
    // is dropped for files with CRLF line ends.
    std::vector<std::string> texts;
    const std::string prefix = std::to_string(day) + "." + std::to_string(month) + ":";
    std::size_t start = 0;
    while (start < file.size()) {
      std::size_t end = file.find('\n', start);
      if (end == std::string::npos) end = file.size();
      std::string line = file.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind(prefix, 0) == 0) texts.push_back(line.substr(prefix.size()));
      // When the last line has no newline, end equals the file size, and start passes it so the
      // loop ends.
      start = end + 1;
    }
    return texts;
  }

  static std::string Joined(const std::vector<std::string>& texts) {
    std::string out;
    // Several entries of one day are expected joined as "\n  *", for example {"A","B"} gives "A\n
    // *B".
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "\n  *" : "") + texts[i];
    return out;
  }

  const fs::path source_ = fs::path(DORVEL_SOURCE_DIR) / "examples" / "phone" / "4" / "ZBin" / "etc";
  PhoneFolder phone_;
};

TEST_F(ExamplePhoneDays, CzechCalendarGivesEachDaysNames) {
  // shwRmnd 0 hides reminders, so only names are compared even if remind.cfg was copied.
  WriteSettings(phone_, [](SettingsBlock& s) { s.shwRmnd = 0; });
  const std::string file = ReadHostFile(source_ / "jmena.cfg");
  struct Day {
    int year, month, day;
  };
  for (const Day d : {Day{2024, 1, 1}, Day{2024, 2, 29}, Day{2024, 3, 5}, Day{2024, 7, 15},
                      Day{2024, 12, 31}}) {
    const std::vector<std::string> entries = EntriesOf(file, d.day, d.month);
    ASSERT_FALSE(entries.empty()) << d.day << "." << d.month;
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
    const ScriptRun run = RunScript(phone_, std::string("date ") + date + "\nstart\nstate\nclose\n");
    ASSERT_EQ(run.states.size(), 1u);
    const std::string names = Joined(entries);
    // Texts over 100 bytes are expected cut to 96 bytes plus " ...".
    EXPECT_EQ(Bytes(run.states[0], "dnesni_jmeno"),
              names.size() > 100 ? names.substr(0, 96) + " ..." : names);
    // The letters of the Czech calendar come back at their Windows-1250 codes.
    if (names.size() <= 100) {
      // jmena.cfg is already CP1250, so its bytes plus the trailing space are png_jmeno.
      EXPECT_EQ(Bytes(run.states[0], "png_jmeno"), names + " ") << date;
    }
    EXPECT_EQ(run.exit_blocks, 0);
  }
  const ScriptRun march5 = RunScript(phone_, "date 2024-03-05\nstart\nstate\nclose\n");
  EXPECT_EQ(WideText(march5.states.at(0), "ws_jmeno"), "Kazimír");
}

TEST_F(ExamplePhoneDays, RussianCalendarEndsAsWindows1251Codes) {
  WriteSettings(phone_, [](SettingsBlock& s) {
    s.cfgLngCodePage = 0;
    s.shwRmnd = 0;
  });
  const std::string file = ReadHostFile(source_ / "namedays.cfg");
  for (const char* date : {"2024-01-01", "2024-03-05", "2024-05-24", "2024-12-31"}) {
    // atoi stops at the '-', so "2024-03-05" gives month 3 from offset 5 and day 5 from offset 8.
    const int month = std::atoi(date + 5);
    const int day = std::atoi(date + 8);
    const std::vector<std::string> entries = EntriesOf(file, day, month);
    ASSERT_FALSE(entries.empty()) << date;
    const std::string names = Joined(entries);
    // Days whose names would be cut are skipped, because the conversions below compare whole
    // texts.
    if (names.size() > 100) continue;
    const ScriptRun run = RunScript(phone_, std::string("date ") + date + "\nstart\nstate\nclose\n");
    ASSERT_EQ(run.states.size(), 1u);
    // namedays.cfg is CP866. Its UTF-8 form is ws_jmeno, and its Windows-1251 form plus the space
    // is png_jmeno.
    const std::string utf8 = Iconv(names, "CP866", "UTF-8");
    EXPECT_EQ(WideText(run.states[0], "ws_jmeno"), utf8) << date;
    EXPECT_EQ(Bytes(run.states[0], "png_jmeno"), Win1251(utf8 + " ")) << date;
    EXPECT_TRUE(OpsNamed(run.result.trace, "show_message").empty());
    EXPECT_EQ(run.exit_blocks, 0);
  }
}

}  // namespace
}  // namespace dorvel::test
