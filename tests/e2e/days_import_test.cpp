// `dorvel days import` end to end: calendar files of the BSD calendar
// program, made here with every construct the import follows or refuses,
// and the real files of Debian's calendar package (skipped when absent).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/phone_folder.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSystemCalendars = "/usr/share/calendar";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class DaysImportTest : public ::testing::Test {
 protected:
  RunResult Import(const std::string& file, const std::string& codepage,
                   std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"days", "import", file, "--codepage", codepage};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunDorvel(args, folder_.dir());
  }
  void Write(const std::string& name, const std::string& bytes) {
    WriteHostFile(folder_.dir() / name, bytes);
  }
  PhoneFolder folder_;
};

// The calendar program's date forms all appear here: numeric month/day, month names before or
// after the day, a continuation line, Easter offsets, weekday rules, the '*' wildcard and a line
// without a tab.
TEST_F(DaysImportTest, ConvertsFixedDatesAndListsTheRest) {
  // Included twice from main.cal, so this file's #ifndef guard is what keeps its single entry from
  // being imported twice. Its LANG line switches the reading to ISO-8859-2 for this file only.
  Write("other.cal",
        "#ifndef _other_\n"
        "#define _other_\n"
        "LANG=cs_CZ.ISO8859-2\n"
        "03/08\tGabriela \xAE" "ofie\n"  // ISO-8859-2 0xAE is Ž
        "#endif\n");
  // The trailing numbers are the file's line numbers, and the err checks below look for exactly
  // these as "main.cal:N: ".
  Write("main.cal",
        "/* A calendar\n"                        // 1
        " * of tests */\n"                       // 2
        "#ifndef _main_\n"                       // 3
        "#define _main_\n"                       // 4
        "LANG=UTF-8\n"                           // 5
        "#include \"other.cal\"\n"               // 6
        "#include <other.cal>\n"                 // 7: the guard keeps it once
        "01/05\tAnna\tand Eva\n"                 // 8
        "Jan 06\tTři králové /* kings */\n"      // 9
        "7 Feb\tSeven\n"                         // 10
        "June 15\tJune\n"                        // 11
        "\tcontinued\n"                          // 12
        "2/29\tLeap\n"                           // 13
        "02/30\tNo such day\n"                   // 14
        "Easter-2\tGood Friday\n"                // 15
        "05/SunSecond\tMother's Day\n"           // 16
        "12/21*\tSolstice\n"                     // 17
        "* 15\tEvery month\n"                    // 18
        "03/01 no tab here\n"                    // 19
        "Dec. 24\tŠtědrý den\n"                  // 20
        "#endif\n");
  // Status 1 means some lines were dropped, yet the kept entries are still written to standard
  // output.
  RunResult r = Import("main.cal", "cz");
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> out = Lines(r.out);
  const std::vector<std::string> expected = {
      "; imported from main.cal",
      "8.3:Gabriela \x8Eofie",
      "5.1:Anna and Eva",
      "6.1:T\xF8i kr\xE1lov\xE9",
      "7.2:Seven",
      "15.6:June continued",
      "29.2:Leap",
      "24.12:\x8At\xEC" "dr\xFD den",
  };
  // Equal sizes together with the Contains loop rule out extra lines, such as a second Gabriela
  // from the repeated include or a dropped date that slipped through. The order of lines is not
  // checked.
  EXPECT_EQ(out.size(), expected.size()) << r.out;
  for (const std::string& line : expected) EXPECT_TRUE(Contains(out, line)) << line << "\n" << r.out;

  // Each dropped line, 14 to 19, is reported with its own file and line prefix.
  for (int line : {14, 15, 16, 17, 18, 19})
    EXPECT_NE(r.err.find("main.cal:" + std::to_string(line) + ": "), std::string::npos)
        << line << "\n" << r.err;
  EXPECT_NE(r.err.find("relative to Easter"), std::string::npos);
  EXPECT_NE(r.err.find("weekday"), std::string::npos);
  EXPECT_NE(r.err.find("no tab"), std::string::npos);
  EXPECT_NE(r.err.find("no such date"), std::string::npos);
  EXPECT_EQ(r.err.find("main.cal:8:"), std::string::npos) << r.err;
}

TEST_F(DaysImportTest, EveryLineConvertedExitsZero) {
  Write("ok2.cal", "LANG=utf-8\n01/01\tNový rok\n\n12/31\tSilvestr\n");
  // With every line converted the status is 0. The blank line is skipped silently, and the summary
  // on standard error counts only entry lines.
  RunResult r = Import("ok2.cal", "cz");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "; imported from ok2.cal\n1.1:Nov\xFD rok\n31.12:Silvestr\n");
  EXPECT_EQ(r.err, "dorvel days import: 2 lines kept, 0 lines dropped\n");
}

TEST_F(DaysImportTest, CharactersTheCodePageLacks) {
  Write("hu.cal", "01/12\tErnő, Cézár\n01/13\tVeronika\n");
  // ő is drawn with CZ/SK (Windows-1250 0xF5); RU/Int lacks é and ő.
  RunResult r = Import("hu.cal", "cz");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out)[1], "12.1:Ern\xF5, C\xE9z\xE1r");

  r = Import("hu.cal", "ru");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("hu.cal:1: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("U+0151"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 2u) << r.out;

  // --replace keeps the line by writing '?' for each character the code page lacks, so the status
  // is back to 0.
  r = Import("hu.cal", "ru", {"--replace", "?"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out)[1], "12.1:Ern?, C?z?r");
}

// --map writes a character the code page lacks as another (or none), and
// standard error says, line by line, what was changed in a line kept and
// why a line was dropped.
TEST_F(DaysImportTest, MapWritesOneCharacterAsAnother) {
  Write("hu.cal", "01/12\tErnõ, Cézár\n01/13\tVeronika\n01/14\tÕrs, Gyõzõ\n");
  RunResult r = Import("hu.cal", "cz");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("hu.cal:1: dropped: the CZ/SK code page has no U+00F5 'õ' (--map 'õ=X' "
                       "writes X instead): Ernõ, Cézár"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 line kept, 2 lines dropped"), std::string::npos) << r.err;

  r = Import("hu.cal", "cz", {"--map", "õ=ő", "--map", "Õ=Ő"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "; imported from hu.cal\n12.1:Ern\xF5, C\xE9z\xE1r\n13.1:Veronika\n"
                   "14.1:\xD5rs, Gy\xF5z\xF5\n");
  EXPECT_NE(r.err.find("hu.cal:1: kept, mapped U+00F5 'õ' to 'ő': Ernõ, Cézár\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("hu.cal:3: kept, mapped U+00D5 'Õ' to 'Ő', mapped U+00F5 'õ' to 'ő': "),
            std::string::npos)
      << r.err;
  // Lines with nothing mapped get no report at all.
  EXPECT_EQ(r.err.find("hu.cal:2:"), std::string::npos) << "nothing changed in line 2: " << r.err;
  EXPECT_NE(r.err.find("3 lines kept (2 of them with characters changed), 0 lines dropped"),
            std::string::npos)
      << r.err;

  // To several characters, or to none; --replace for the rest.
  r = Import("hu.cal", "ru", {"--map", "õ=", "--map", "é=e", "--map", "á=aa", "--replace", "?"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out)[1], "12.1:Ern, Cezaar");
  EXPECT_EQ(Lines(r.out)[3], "14.1:?rs, Gyz");
  EXPECT_NE(r.err.find("hu.cal:1: kept, dropped U+00F5 'õ', mapped U+00E9 'é' to 'e', mapped "
                       "U+00E1 'á' to 'aa': "),
            std::string::npos)
      << r.err;
  // The changes are listed in the order they occur in the line, whether each came from --map or
  // from --replace.
  EXPECT_NE(r.err.find("hu.cal:3: kept, replaced U+00D5 'Õ' by U+003F '?', dropped U+00F5 'õ'"),
            std::string::npos)
      << r.err;

  // Each of these is a malformed --map: no '=', an empty source, a source of two characters, and
  // an empty argument. All are usage errors (status 2).
  for (const char* bad : {"õ", "=x", "õx=y", ""})
    EXPECT_EQ(Import("hu.cal", "cz", {"--map", bad}).status, 2) << bad;
  // A map's target must itself be drawable in the chosen code page. The check comes before any
  // line is read, so the status is 2, not 1.
  RunResult undrawable = Import("hu.cal", "ru", {"--map", "õ=ő"});
  EXPECT_EQ(undrawable.status, 2);
  EXPECT_NE(undrawable.err.find("U+0151 'ő' is itself a character the phone cannot draw"),
            std::string::npos)
      << undrawable.err;
}

TEST_F(DaysImportTest, StandardInputAndAnOutputFile) {
  // "-" reads the calendar from standard input, and --out sends the day file to a file, leaving
  // standard output empty. The tab-led second line still joins the first.
  RunResult r = RunDorvel({"days", "import", "-", "--codepage", "cz", "--out", "out.cfg"},
                          folder_.dir(), "01/05\tAnna\n\tand Eva\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadHostFile(folder_.dir() / "out.cfg"),
            "; imported from standard input\n5.1:Anna and Eva\n");
  // Messages for standard input use "<stdin>" where a file name would stand.
  r = RunDorvel({"days", "import", "-", "--codepage", "cz"}, folder_.dir(), "Easter\tX\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("<stdin>:1: dropped: a date relative to Easter"), std::string::npos)
      << r.err;
}

TEST_F(DaysImportTest, IncludeProblemsAreListed) {
  // The self-include is reported at its line, and the file's own entry is still converted.
  Write("loop.cal", "#include \"loop.cal\"\n01/01\tA\n");
  RunResult r = Import("loop.cal", "cz");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("loop.cal:1: the file includes itself"), std::string::npos) << r.err;
  EXPECT_TRUE(Contains(Lines(r.out), "1.1:A"));

  // An include that resolves to no file costs status 1, not 2. Only a missing top-level file is a
  // usage error (see BadUsageExitsTwo).
  Write("missing.cal", "#include <no/such/calendar.file>\n");
  r = Import("missing.cal", "cz");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.cal:1: no such file"), std::string::npos) << r.err;

  Write("open.cal", "/* never closed\n01/01\tA\n");
  r = Import("open.cal", "cz");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("comment is not closed"), std::string::npos) << r.err;

  // The line is dropped for malformed UTF-8 instead of failing the whole import.
  Write("bad.cal", "01/01\tcaf\xE9\n");  // Latin-1 under the default UTF-8
  r = Import("bad.cal", "cz");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.cal:1: dropped: malformed UTF-8"), std::string::npos) << r.err;
}

TEST_F(DaysImportTest, AnyBytesAreImportedSafely) {
  std::string bytes;
  // A fixed seed makes the noise the same on every run, so a failure can be reproduced.
  std::uint32_t seed = 7;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The char cast keeps the low eight bits of seed >> 16, which are bits 16 to 23 of the seed.
    bytes.push_back(static_cast<char>(seed >> 16));
  }
  // The tail adds an include of an empty device, an unmatched #endif and #else, an unclosed
  // comment, and a date with a tab but no text.
  bytes += "\n#include \"/dev/null\"\n#endif\n#else\n/*\n01/01\t";
  Write("noise.cal", bytes);
  RunResult r = Import("noise.cal", "cz");
  EXPECT_EQ(r.status, 1);
  // Whatever the noise holds, the header line still comes first.
  EXPECT_EQ(Lines(r.out).front(), "; imported from noise.cal");
}

TEST_F(DaysImportTest, BadUsageExitsTwo) {
  Write("a.cal", "01/01\tA\n");
  // Status 2 covers a missing input file, an unknown code page, a --replace character the code
  // page cannot draw (ő is fine for cz but not for ru), and a missing --codepage.
  EXPECT_EQ(Import("no-such.cal", "cz").status, 2);
  EXPECT_EQ(Import("a.cal", "xx").status, 2);
  EXPECT_EQ(Import("a.cal", "cz", {"--replace", "ő"}).status, 0);
  EXPECT_EQ(Import("a.cal", "ru", {"--replace", "ő"}).status, 2);
  EXPECT_EQ(RunDorvel({"days", "import", "a.cal"}, folder_.dir()).status, 2);
}

TEST_F(DaysImportTest, DebianHungarianNameDays) {
  const fs::path file = kSystemCalendars / "calendar.hungarian";
  // Both files must be present; otherwise the test skips.
  if (!fs::exists(file) || !fs::exists(kSystemCalendars / "hu_HU" / "calendar.nevnapok"))
    GTEST_SKIP() << "Debian's calendar package is not installed";
  // calendar.hungarian pulls in the hu_HU files, and the err checks below name them.
  RunResult r = Import(file.string(), "cz");
  // Easter and the moving days cannot be carried over; õ (as the package
  // spells ő) is no character of CZ/SK.
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> out = Lines(r.out);
  EXPECT_GT(out.size(), 300u);
  EXPECT_TRUE(Contains(out, "1.1:Fruzsina")) << r.out.substr(0, 400);
  EXPECT_TRUE(Contains(out, "2.1:\xC1" "bel, Gergely"));
  EXPECT_TRUE(Contains(out, "15.3:1848-as szabads\xE1gharc \xE9s forradalom \xFCnnepe"));
  EXPECT_NE(r.err.find("hu_HU/calendar.unnepek:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Easter"), std::string::npos);
  EXPECT_NE(r.err.find("hu_HU/calendar.nevnapok:"), std::string::npos);
  // Included through calendar.all, each file's entries come once.
  EXPECT_EQ(std::count(out.begin(), out.end(), "1.1:Fruzsina"), 1);

  // What it wrote is a day file the program reads: lint it.
  WriteHostFile(folder_.dir() / "jmena.cfg", r.out);
  // --quiet lints only for warnings, so status 0 shows the imported file has none.
  RunResult lint = RunDorvel({"days", "lint", "--quiet", "jmena.cfg"}, folder_.dir());
  EXPECT_EQ(lint.status, 0) << lint.out;

  r = Import(file.string(), "cz", {"--replace", "?"});
  EXPECT_TRUE(Contains(Lines(r.out), "12.1:Ern?, C\xE9z\xE1r")) << r.out.substr(0, 600);

  // With õ and û mapped to the ő and ű they stand for, no name day is lost:
  // every date of the year keeps its names.
  r = Import((kSystemCalendars / "hu_HU" / "calendar.nevnapok").string(), "cz",
             {"--map", "õ=ő", "--map", "û=ű"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(Lines(r.out), "12.1:Ern\xF5, C\xE9z\xE1r"));
  // The date key is the text before the first ':' of each non-comment line. 365 distinct keys with
  // 365 lines kept means exactly one line per date.
  std::set<std::string> dates;
  for (const std::string& line : Lines(r.out))
    if (line.find(':') != std::string::npos && line[0] != ';') dates.insert(line.substr(0, line.find(':')));
  EXPECT_EQ(dates.size(), 365u);
  EXPECT_NE(r.err.find("365 lines kept"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", 0 lines dropped"), std::string::npos) << r.err;
}

TEST_F(DaysImportTest, DebianRussianCalendarWithRussianMonthNames) {
  const fs::path file = kSystemCalendars / "calendar.russian";
  if (!fs::exists(file) || !fs::exists(kSystemCalendars / "ru_RU" / "calendar.common"))
    GTEST_SKIP() << "Debian's calendar package is not installed";
  // This file writes Russian month names in abbreviated forms such as "янв."; the output is in the
  // RU/Int code page.
  RunResult r = Import(file.string(), "ru");
  EXPECT_EQ(r.status, 1);  // weekday rules and Paskha
  const std::vector<std::string> out = Lines(r.out);
  // "12 янв.\tДень работника прокуратуры" in code page 866.
  EXPECT_TRUE(Contains(out, "12.1:\x84\xA5\xAD\xEC \xE0\xA0\xA1\xAE\xE2\xAD\xA8\xAA\xA0 "
                            "\xAF\xE0\xAE\xAA\xE3\xE0\xA0\xE2\xE3\xE0\xEB"))
      << r.out.substr(0, 400);
  EXPECT_NE(r.err.find("weekday"), std::string::npos);
  EXPECT_NE(r.err.find("Easter"), std::string::npos) << "Paskha= names the Easter date";
}

}  // namespace
}  // namespace dorvel::test
