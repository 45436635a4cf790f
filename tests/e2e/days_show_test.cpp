// `dorvel days show` against the program itself: on copies of the example
// phone, the display text it prints must be the ws_vsechno of the state
// record that `dorvel run` writes for the same date, in both code pages and
// with several numbers of next days; and the phone folder must come out of
// `days show` exactly as it went in.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "support/phone_folder.h"
#include "tools/days/drawn_chars.h"
#include "tools/font/drawing_codes.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char kSettings[] = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";
constexpr char kRemindersFile[] = "4:\\ZBin\\etc\\remind.cfg";

const fs::path kExamplePhone = fs::path(DORVEL_SOURCE_DIR) / "examples" / "phone";

// The drawing text of a state record as the glyph fonts draw it: each code
// the character of Windows-1250 (CZ/SK) or Windows-1251 (RU/Int).
std::string Drawn(const json& state) {
  const auto page = state["LNG_chngr"].get<int>() == 0 ? tools::FontCodePage::kRuInt
                                                        : tools::FontCodePage::kCzSk;
  std::string out;
  for (unsigned char c : TraceBytes(state["png_jmeno"])) {
    const char32_t ch = c < 0x20 ? c : tools::DrawingCodeCharacter(page, c);
    tools::days::AppendUtf8(out, ch != 0 ? ch : 0xFFFD);
  }
  return out;
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string key = fs::relative(e.path(), root).string();
    files[key] = e.is_regular_file() ? ReadHostFile(e.path()) : std::string("<folder>");
  }
  return files;
}

class DaysShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kExamplePhone / "4" / "ZBin" / "etc" / "jmena.cfg"))
      GTEST_SKIP() << "the example phone has no day files";
    fs::copy(kExamplePhone, phone_.root(), fs::copy_options::recursive);
    // The example phone's settings come from the build; these tests make
    // their own.
    fs::remove(phone_.HostPath(kSettings));
  }

  // The display text that `dorvel days show` prints, without its newline.
  std::string Show(const std::string& date, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"days", "show", "--root", phone_.root().string(), "--date",
                                     date};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = RunDorvel(args, phone_.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }

  // What the phone draws after start-up on `date`: the state record's
  // drawing text, each code read through the glyph fonts' code page.
  std::string StateDisplay(const std::string& date) {
    RunResult r = RunScenario(phone_, "date " + date + "\nstart\nstate\nclose\n");
    EXPECT_EQ(r.status, 0) << r.err;
    auto states = OpsNamed(r.trace, "state");
    if (states.size() != 1) {
      ADD_FAILURE() << "no state record";
      return {};
    }
    return Drawn(states[0]);
  }

  void Set(const std::vector<std::string>& assignments) {
    std::vector<std::string> args = {"config", "set", "--root", phone_.root().string(),
                                     kSettings};
    args.insert(args.end(), assignments.begin(), assignments.end());
    RunResult r = RunDorvel(args, phone_.dir());
    ASSERT_EQ(r.status, 0) << r.err;
  }

  void InitSettings() {
    RunResult r = RunDorvel(
        {"config", "init", "--force", "--root", phone_.root().string(), kSettings}, phone_.dir());
    ASSERT_EQ(r.status, 0) << r.err;
  }

  PhoneFolder phone_;
};

const std::vector<std::string> kDates = {"2025-01-01", "2025-03-05", "2024-02-29",
                                         "2025-07-14", "2025-12-31"};

TEST_F(DaysShowTest, AgreesWithTheStateRecordInBothCodePages) {
  InitSettings();
  for (const char* codepage : {"CZ/SK", "RU/Int"}) {
    for (const char* predict : {"0", "3"}) {
      Set({std::string("Code Page=") + codepage, std::string("maxPredict=") + predict});
      for (const std::string& date : kDates) {
        const std::string shown = Show(date);
        EXPECT_EQ(shown, StateDisplay(date)) << codepage << " maxPredict " << predict << " " << date;
        EXPECT_NE(shown, " ") << "the example phone has names for every day: " << date;
      }
    }
  }
}

TEST_F(DaysShowTest, DaysOverridesMaxPredictForTheRunOnly) {
  InitSettings();
  Set({"maxPredict=0"});
  const auto before = Snapshot(phone_.root());
  const std::string with_override = Show("2025-03-05", {"--days", "2"});
  EXPECT_EQ(Snapshot(phone_.root()), before) << "the settings file is not touched";

  Set({"maxPredict=2"});
  EXPECT_EQ(with_override, StateDisplay("2025-03-05"));
  EXPECT_NE(with_override.find("++"), std::string::npos) << with_override;
}

TEST_F(DaysShowTest, WritesNothingAndUsesTheDefaultsWithoutASettingsFile) {
  const auto before = Snapshot(phone_.root());
  const std::string shown = Show("2025-03-05");
  EXPECT_EQ(Snapshot(phone_.root()), before);
  EXPECT_FALSE(phone_.Exists(kSettings));
  // The program on the phone would write the defaults and read the same.
  EXPECT_EQ(shown, StateDisplay("2025-03-05"));
  EXPECT_TRUE(phone_.Exists(kSettings));
}

// The example phone as the build lays it out (glyph folders, its own
// settings file), when the build has made it.
TEST(DaysShow, AgreesOnTheBuiltExamplePhone) {
  const fs::path built = fs::path(DORVEL_BINARY_DIR) / "phone";
  if (!fs::exists(built / "4" / "ZBin" / "etc" / "Dorvel_ex.bcfg"))
    GTEST_SKIP() << "the build has not laid out the example phone";
  PhoneFolder phone;
  fs::copy(built, phone.root(), fs::copy_options::recursive);
  const std::string root = phone.root().string();
  for (const char* codepage : {"CZ/SK", "RU/Int"}) {
    RunResult set = RunDorvel(
        {"config", "set", "--root", root, kSettings, std::string("Code Page=") + codepage},
        phone.dir());
    ASSERT_EQ(set.status, 0) << set.err;
    for (const std::string date : {"2025-03-05", "2025-11-11"}) {
      RunResult shown = RunDorvel({"days", "show", "--root", root, "--date", date}, phone.dir());
      ASSERT_EQ(shown.status, 0) << shown.err;
      RunResult run = RunScenario(phone, "date " + date + "\nstart\nstate\nclose\n");
      ASSERT_EQ(run.status, 0) << run.err;
      auto states = OpsNamed(run.trace, "state");
      ASSERT_EQ(states.size(), 1u);
      EXPECT_EQ(shown.out, Drawn(states[0]) + "\n") << codepage << " " << date;
    }
  }
}

TEST(DaysShow, BadInputIsRefused) {
  PhoneFolder phone;
  const std::string root = phone.root().string();
  const std::vector<std::vector<std::string>> cases = {
      {"days", "show"},                                                  // no --root
      {"days", "show", "--root", "no-such-folder"},                       // no phone folder
      {"days", "show", "--root", root, "--date", "2025-02-29"},           // not a date
      {"days", "show", "--root", root, "--date", "5.3.2025"},             // not ISO
      {"days", "show", "--root", root, "--days", "4"},                    // beyond 3
      {"days", "show", "--root", root, "--days", "-1"},
  };
  for (const auto& args : cases) {
    RunResult r = RunDorvel(args, phone.dir());
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_FALSE(r.err.empty()) << testing::PrintToString(args);
  }
}

// Where the file's code page and the glyph font's differ, what is printed is
// what the glyph font draws (as `days decode` prints it), not what the file
// means: the Hungarian ő of a CZ/SK file is the byte Windows-1250 draws as ő.
TEST_F(DaysShowTest, PrintsWhatTheGlyphFontsDraw) {
  InitSettings();
  for (const auto& [codepage, name_file, short_name] :
       {std::tuple{"CZ/SK", "4:\\ZBin\\etc\\jmena.cfg", "cz"},
        std::tuple{"RU/Int", "4:\\ZBin\\etc\\namedays.cfg", "ru"}}) {
    SCOPED_TRACE(codepage);
    Set({std::string("Code Page=") + codepage, "maxPredict=0"});
    fs::remove(phone_.HostPath(kRemindersFile));
    // Every byte 0x20..0xFF but DEL, in texts short enough not to be cut.
    std::string file;
    for (unsigned b = 0x20, day = 1; b <= 0xFF; ++day) {
      std::string text;
      for (; b <= 0xFF && text.size() < 60; ++b)
        if (b != 0x7F) text.push_back(static_cast<char>(b));  // DEL is no character
      file += std::to_string(day) + ".1:" + text + "\n";
    }
    phone_.Write(name_file, file);
    RunResult decoded = RunDorvel({"days", "decode", "--codepage", short_name, "-", "-"},
                                  phone_.dir(), file);
    std::istringstream lines(decoded.out);
    int day = 1;
    for (std::string line; std::getline(lines, line); ++day) {
      const std::string date = "2025-01-0" + std::to_string(day);
      const std::string expected = line.substr(line.find(':') + 1) + " ";
      EXPECT_EQ(Show(date), expected) << date;
      EXPECT_EQ(StateDisplay(date), expected) << date;
    }
    EXPECT_EQ(day, 5);
  }
  // The Hungarian names of the issue, written as `days encode` writes them.
  Set({"Code Page=CZ/SK"});
  RunResult encoded = RunDorvel({"days", "encode", "--codepage", "cz", "-", "-"}, phone_.dir(),
                                "1.3:Rezső, Írén\n");
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  phone_.Write("4:\\ZBin\\etc\\jmena.cfg", encoded.out);
  EXPECT_EQ(Show("2025-03-01"), "Rezső, Írén ");
}

// --by-day: one line a date of the window, with its weekday, the names and
// the reminders of that date in full, after the settings' show choices.
TEST_F(DaysShowTest, ByDayListsEachDateOfTheWindow) {
  InitSettings();
  phone_.Write(kRemindersFile, "5.3:Dentist\n5.3:Call Anna\n7.3:Pay rent\n");
  Set({"maxPredict=1"});
  EXPECT_EQ(Show("2026-03-05", {"--by-day", "--days", "3"}),
            "Thu 2026-03-05  names: Kazimír  reminders: Dentist; Call Anna\n"
            "Fri 2026-03-06  names: Miroslav\n"
            "Sat 2026-03-07  names: Tomáš  reminders: Pay rent\n"
            "Sun 2026-03-08  names: Gabriela");
  EXPECT_EQ(Show("2026-03-05", {"--by-day"}),
            "Thu 2026-03-05  names: Kazimír  reminders: Dentist; Call Anna\n"
            "Fri 2026-03-06  names: Miroslav");
  // The year turns inside the window; hidden names are not listed.
  Set({"Show names=No"});
  EXPECT_EQ(Show("2025-12-31", {"--by-day"}), "Wed 2025-12-31  -\nThu 2026-01-01  -");
}

TEST(DaysShow, AnEmptyPhoneShowsOneSpace) {
  PhoneFolder phone;
  RunResult r = RunDorvel(
      {"days", "show", "--root", phone.root().string(), "--date", "2025-03-05"}, phone.dir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " \n");
}

}  // namespace
}  // namespace dorvel::test
