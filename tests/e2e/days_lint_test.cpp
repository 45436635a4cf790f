// `dorvel days lint` end to end: day files with the faults a user makes (and
// the harmless habits a user has) and what the lint reports for them, line
// by line, with its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/phone_folder.h"
#include "tools/wrapped_output.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;

// The file name given to Lint matters: in the cases below, remind.cfg is linted as reminders and
// namedays.cfg is read in RU/Int without any option.
class DaysLintTest : public ::testing::Test {
 protected:
  RunResult Lint(const std::string& name, const std::string& bytes,
                 std::vector<std::string> extra = {}) {
    WriteHostFile(folder_.dir() / name, bytes);
    std::vector<std::string> args = {"days", "lint", name};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunDorvelForReport(args, folder_.dir());
  }
  PhoneFolder folder_;
};

TEST_F(DaysLintTest, ACleanFileListsItsEntriesByLine) {
  // The line numbers count every physical line, the comment and the blank line included. Leading
  // blanks and CR before LF are dropped, and byte 0xED is listed as í read in CP1250.
  RunResult r = Lint("jmena.cfg", ";names\r\n\r\n  5.3:Kazim\xEDr\r\n6.3:Miroslav\r\n29.2:Leap\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("jmena.cfg:3: 5.3: Kazimír\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("jmena.cfg:4: 6.3: Miroslav\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("jmena.cfg:5: 29.2: Leap\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("warning:"), std::string::npos) << r.out;
  // 29.2 counts as an entry with no warning.
  EXPECT_NE(r.out.find("3 entries, 0 warnings"), std::string::npos) << r.out;
}

TEST_F(DaysLintTest, FaultsAreReportedWithTheirLines) {
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;
    std::vector<std::string> extra;
    std::string expected;  // one report line, or a part of it
  };
  // 600 bytes is enough to trigger the "text is 600 bytes long" warning below.
  const std::string long_text(600, 'a');
  // With the suffixes 10 to 14, each name is 20 + 2 = 22 bytes, the figure that
  // TheKindDecidesTheCut's arithmetic uses.
  const std::string name22 = "NameNameNameNameName";  // 20 bytes + 2 digits
  std::string crowded;
  for (int i = 0; i < 5; ++i) crowded += "5.3:" + name22 + std::to_string(10 + i) + "\n";
  const std::vector<Case> cases = {
      {"day clamped", "j.cfg", "1.1:a\n40.1:X\n", {}, "j.cfg:2: warning: day 40 counts as 31: the entry is for 31.1"},
      {"month clamped", "j.cfg", "1.15:X\n", {}, "j.cfg:1: warning: month 15 counts as 12: the entry is for 1.12"},
      {"huge day", "j.cfg", "99999999999999999999.3:X\n", {}, "counts as 31"},
      {"day 0", "j.cfg", "0.3:X\n", {}, "j.cfg:1: warning: the day is 0 or missing"},
      {"no month", "j.cfg", "5.:X\n", {}, "j.cfg:1: warning: the month is 0 or missing"},
      {"30 February", "j.cfg", "30.2:X\n", {}, "j.cfg:1: warning: 30.2 never occurs"},
      {"31 April", "j.cfg", "\n31.4:X\n", {}, "j.cfg:2: warning: 31.4 never occurs"},
      {"no colon", "j.cfg", "5.3 Anna\n", {}, "j.cfg:1: warning: dropped \"5.3 Anna\""},
      {"text before the date", "j.cfg", "note 5.3:Anna\n", {}, "j.cfg:1: warning: dropped \"note\""},
      {"byte-order mark", "j.cfg", "\xEF\xBB\xBF" "5.3:A\n", {}, "j.cfg:1: warning: dropped a UTF-8 byte-order mark"},
      {"long text", "j.cfg", "5.3:" + long_text + "\n", {}, "j.cfg:1: warning: the text is 600 bytes long"},
      {"zero byte", "j.cfg", std::string("5.3:a\n6.3:b") + '\0' + "\n7.3:c\n", {}, "j.cfg:2: warning: a zero byte ends the reading here; the 7 bytes after it"},
      {"drawn as _", "j.cfg", "5.3:\x80\n", {}, "j.cfg:1: warning: byte 0x80 (U+20AC '€' in CP1250) is drawn as U+005F '_'"},
      {"drawn as another letter", "j.cfg", "5.3:\xA6\n", {}, "is drawn as U+0104 'Ą'"},
      {"RU/Int by option", "j.cfg", "5.3:\xB0\n", {"--codepage", "ru"}, "byte 0xB0 (U+2591 '░' in CP866) is drawn as U+002D '-'"},
      {"RU/Int by name", "namedays.cfg", "5.3:\xF9\n", {}, "byte 0xF9 (U+2219 '∙' in CP866) is drawn as U+2022 '•'"},
      {"names cut", "j.cfg", crowded, {}, "j.cfg:1: warning: on 5.3 the names text would be 126 bytes: the phone shows its first 96"},
      {"cut with next days", "j.cfg", "6.3:" + std::string(60, 'b') + "\n7.3:" + std::string(60, 'c') + "\n", {"--days", "1"}, "on 6.3 the names text would be"},
      {"reading stops", "j.cfg", "5.3:b\n5.3:" + long_text + "\n", {}, "j.cfg:2: warning: on 5.3 the reading stops at this entry"},
  };
  // The cases share one folder, and j.cfg is overwritten by each case that names it. Every case
  // must end with status 1.
  for (const Case& c : cases) {
    RunResult r = Lint(c.file, c.bytes, c.extra);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << "\n" << r.out;
  }
}

// The listing lays out its own lines, and a long warning only once for
// each width of FILE:LINE: and each text: every line comes out as any
// message is laid out, across line numbers of one and two digits, for an
// entry that holds a command or ends with a blank, and under a name with
// a blank.
TEST_F(DaysLintTest, LongLinesAreLaidOutAsEveryMessageIs) {
  // bytes is the day file. lines is the expected listing before wrapping, with '@' standing for
  // the file name.
  std::string bytes, lines;
  for (int day = 1; day <= 7; ++day) {
    const std::string date = std::to_string(day) + ".3";
    bytes += date + " Bohuslava Jaroslava\n";
    lines += "@:" + std::to_string(day) + ": warning: dropped \"" + date +
             " Bohuslava Jaroslava\": no colon after the date " + date + "; write \"" + date +
             ":Bohuslava Jaroslava\"\n";
  }
  // After "days.cfg:9:" the warning breaks after "which", after
  // "days.cfg:10:" before it.
  for (int line = 8; line <= 11; ++line) {
    const std::string date = std::to_string(line - 7) + ".4";
    bytes += date + ":\x7F\n";
    lines += "@:" + std::to_string(line) + ": " + date + ": \\x7F\n@:" + std::to_string(line) +
             ": warning: byte 0x7F (U+007F in CP1250) is drawn with glyph 127, which stands for "
             "no character\n";
  }
  bytes += "5.4:Anna \n6.4:dorvel days lint j.cfg\n";
  lines += "@:12: 5.4: Anna \n@:13: 6.4: dorvel days lint j.cfg\n";
  // Both names are 8 bytes long, so they wrap at the same points. The second checks that a blank
  // in the name changes nothing.
  for (const std::string name : {"days.cfg", "my d.cfg"}) {
    SCOPED_TRACE(name);
    std::string unwrapped;
    for (char c : lines) {
      // The lines text holds no '@' of its own, so every one replaced is a file-name slot.
      if (c == '@') unwrapped += name;
      else unwrapped += c;
    }
    WriteHostFile(folder_.dir() / name, bytes);
    RunResult r = RunDorvel({"days", "lint", name}, folder_.dir());
    EXPECT_EQ(r.status, 1) << r.out;
    // The two checks that follow pin the wrapping itself. After ":9:" the break falls after
    // "which"; the one extra digit of ":10:" moves it before "which".
    const std::string expected = tools::WrapForTerminal(unwrapped, tools::kDefaultWidth);
    EXPECT_NE(expected.find(":9: warning: byte 0x7F (U+007F in CP1250) is drawn with glyph 127, "
                            "which\n"),
              std::string::npos)
        << expected;
    EXPECT_NE(expected.find(":10: warning: byte 0x7F (U+007F in CP1250) is drawn with glyph 127,\n"),
              std::string::npos)
        << expected;
    // Only the part of the output covered by expected is compared, which leaves out the summary
    // lines after it.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  }
}

TEST_F(DaysLintTest, TheKindDecidesTheCut) {
  std::string crowded;
  for (int i = 0; i < 5; ++i) crowded += "5.3:NameNameNameNameName" + std::to_string(10 + i) + "\n";
  // Names join by "\n  *": 5 x 22 + 4 x 4 = 126 bytes, cut. Reminders join
  // by "\n-": 5 x 22 + 4 x 2 = 118 bytes, shown whole.
  EXPECT_EQ(Lint("j.cfg", crowded).status, 1);
  // With no --kind, a file named remind.cfg is linted as reminders, and --kind overrides the name
  // either way.
  EXPECT_EQ(Lint("remind.cfg", crowded).status, 0);
  EXPECT_EQ(Lint("j.cfg", crowded, {"--kind", "reminders"}).status, 0);
  EXPECT_EQ(Lint("remind.cfg", crowded, {"--kind", "names"}).status, 1);
}

TEST_F(DaysLintTest, QuietPrintsWarningsOnly) {
  RunResult r = Lint("j.cfg", "5.3:a\n40.1:b\n", {"--quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("j.cfg:1:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("j.cfg:2: warning"), std::string::npos) << r.out;
}

TEST_F(DaysLintTest, BadInputExitsTwo) {
  // Status 2 covers a missing file (named on standard error), an unknown --kind or --codepage, a
  // --days of 4, and a directory given as FILE.
  RunResult r = RunDorvel({"days", "lint", "missing.cfg"}, folder_.dir());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("missing.cfg"), std::string::npos);
  EXPECT_EQ(Lint("j.cfg", "5.3:a\n", {"--kind", "birthdays"}).status, 2);
  EXPECT_EQ(Lint("j.cfg", "5.3:a\n", {"--codepage", "de"}).status, 2);
  EXPECT_EQ(Lint("j.cfg", "5.3:a\n", {"--days", "4"}).status, 2);
  EXPECT_EQ(RunDorvel({"days", "lint", "."}, folder_.dir()).status, 2);
}

TEST_F(DaysLintTest, AnyBytesAreLintedSafely) {
  // A file of every byte value, many times over, with huge numbers: no
  // crash, a defined exit status.
  std::string bytes;
  for (int round = 0; round < 40; ++round)
    for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>((b * 37 + round) & 0xFF));
  bytes += "123456789012345678901234567890.98765432109876543210:" + std::string(5000, '\xE9');
  RunResult r = Lint("j.cfg", bytes);
  EXPECT_EQ(r.status, 1) << r.err;
  // The reports go to standard output, so standard error must stay empty even for this input.
  EXPECT_TRUE(r.err.empty()) << r.err;
  // An empty file has no entries and no warnings, so it exits 0.
  EXPECT_EQ(Lint("empty.cfg", "").status, 0);
}

TEST_F(DaysLintTest, PhonePathsWithRoot) {
  // Written with one spelling and asked for with another, the path must still resolve under
  // --root.
  folder_.Write("4:\\ZBin\\etc\\jmena.cfg", "5.3:a\n");
  RunResult r = RunDorvel(
      {"days", "lint", "--root", folder_.root().string(), "4:\\zbin\\etc\\JMENA.cfg"},
      folder_.dir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(":1: 5.3: a"), std::string::npos) << r.out;
}

// On a phone set to RU/Int every day file is read in RU/Int, remind.cfg too
// (its name says nothing of the code page); without --root the file's name
// decides, and remind.cfg is taken as CZ/SK.
TEST_F(DaysLintTest, RootReadsEachFileInThePhonesCodePage) {
  const std::string root = folder_.root().string();
  folder_.MakeFolder("4:\\ZBin\\etc");
  // config init must run before config set can write Code Page into the phone's configuration.
  ASSERT_EQ(RunDorvel({"config", "init", "--root", root}, folder_.dir()).status, 0);
  ASSERT_EQ(RunDorvel({"config", "set", "--root", root, "Code Page=RU/Int"}, folder_.dir()).status,
            0);
  // "Иван" in the RU/Int file code page (a code page 866 variant).
  folder_.Write("4:\\ZBin\\etc\\remind.cfg", "1.1:\x88\xA2\xA0\xAD\n");
  RunResult r = RunDorvelForReport({"days", "lint", "--root", root, "4:\\ZBin\\etc\\remind.cfg"},
                                   folder_.dir());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("remind.cfg:1: 1.1: Иван\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("read in RU/Int, the code page of 4:\\ZBin\\etc\\Dorvel_ex.bcfg"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("1 entry, 0 warnings (reminders, RU/Int)"), std::string::npos) << r.out;

  // By its host path without --root, the same file is read in CP1250, and that reading yields
  // warnings (status 1).
  RunResult by_name = RunDorvel(
      {"days", "lint", folder_.HostPath("4:\\ZBin\\etc\\remind.cfg").string()}, folder_.dir());
  EXPECT_EQ(by_name.status, 1) << by_name.out;
  EXPECT_NE(by_name.out.find("(reminders, CZ/SK)"), std::string::npos) << by_name.out;

  // Without FILE: the names file of the code page and the reminders.
  r = RunDorvel({"days", "lint", "--root", root}, folder_.dir());
  // Without FILE under RU/Int, the names file looked for is namedays.cfg. Its absence is a
  // warning, so the status is 1.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("4:\\ZBin\\etc\\namedays.cfg: warning: no such file: the phone shows "
                       "no names"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("1 entry, 0 warnings (reminders, RU/Int)"), std::string::npos) << r.out;
  // The 0x80 byte draws a letter in RU/Int, so the file stays free of warnings.
  folder_.Write("4:\\ZBin\\etc\\namedays.cfg", "1.1:\x88\xA2\xA0\xAD\n2.1:\x80\n");
  r = RunDorvel({"days", "lint", "--root", root, "-q"}, folder_.dir());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("namedays.cfg: 2 entries, 0 warnings (names, RU/Int)"), std::string::npos)
      << r.out;
  // --codepage still wins.
  r = RunDorvel({"days", "lint", "--root", root, "--codepage", "cz", "4:\\ZBin\\etc\\remind.cfg"},
                folder_.dir());
  EXPECT_NE(r.out.find("(reminders, CZ/SK)"), std::string::npos) << r.out;
  // A --root that does not exist, or no FILE and no --root, is a usage error.
  EXPECT_EQ(RunDorvel({"days", "lint", "--root", "no-such-folder"}, folder_.dir()).status, 2);
  EXPECT_EQ(RunDorvel({"days", "lint"}, folder_.dir()).status, 2);
}

TEST_F(DaysLintTest, StandardInputIsAFile) {
  // Standard input is linted as a names file in CZ/SK by default and is reported as "<stdin>".
  RunResult r = RunDorvel({"days", "lint", "-"}, folder_.dir(), "5.3:Kazim\xEDr\n40.1:x\n");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("<stdin>:1: 5.3: Kazimír\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("<stdin>:2: warning: day 40 counts as 31"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("<stdin>: 2 entries, 1 warning (names, CZ/SK)"), std::string::npos)
      << r.out;
  r = RunDorvel({"days", "lint", "--kind", "reminders", "--codepage", "ru", "-"}, folder_.dir(),
                "1.1:\x88\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("(reminders, RU/Int)"), std::string::npos) << r.out;
}

TEST(DaysLint, TheExamplePhonesFilesAreClean) {
  // DORVEL_SOURCE_DIR must be defined by the build for this path to exist.
  const fs::path etc = fs::path(DORVEL_SOURCE_DIR) / "examples" / "phone" / "4" / "ZBin" / "etc";
  for (const char* name : {"jmena.cfg", "namedays.cfg", "remind.cfg"}) {
    // GTEST_SKIP ends the whole test, so the files after a missing one go unchecked.
    if (!fs::exists(etc / name)) GTEST_SKIP() << name << " is missing";
    RunResult r = RunDorvel({"days", "lint", "--quiet", (etc / name).string()}, etc);
    EXPECT_EQ(r.status, 0) << name << "\n" << r.out;
  }
}

}  // namespace
}  // namespace dorvel::test
