// The whole-file look at a day file's encoding, through the real dorvel
// command: every file the project ships or its tools write reads right in
// its page; each of them converted by iconv into another candidate is one
// finding naming that encoding, and the fix it offers (days encode --from)
// gives back the very bytes of the right file; small and mixed files name
// their lines. dorvel check says the same of a phone folder with its fix,
// which when run leaves the folder clean, and dorvel run warns of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/small_phone.h"
#include "tools/days/encoding_guess.h"
#include "tools/font/drawing_codes.h"
#include "tools/days/iconv_text.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;
using tools::days::CandidateEncodings;
using tools::days::TextEncoding;

const fs::path kSources = fs::path(DORVEL_SOURCE_DIR) / "examples" / "src";
const fs::path kShipped = fs::path(DORVEL_SOURCE_DIR) / "examples" / "phone" / "4" / "ZBin" / "etc";

// `utf8` in `encoding` by iconv, or empty when it has characters the
// encoding lacks.
std::string Convert(const std::string& utf8, const std::string& encoding) {
  tools::days::ConversionProblem problem;
  std::optional<std::string> out = tools::days::FromUtf8(utf8, encoding, problem);
  return out ? *out : std::string();
}

// The lint's whole-file findings: its lines that name the file alone.
std::vector<std::string> WholeFileFindings(const std::string& out, const std::string& label) {
  std::vector<std::string> found;
  const std::string start = label + ": warning: ";
  for (std::size_t at = 0; (at = out.find(start, at)) != std::string::npos; at += start.size())
    if (at == 0 || out[at - 1] == '\n') found.push_back(out.substr(at, out.find('\n', at) - at));
  return found;
}

// The command after "fix: " on the line after `from`.
std::string FixAfter(const std::string& out, std::size_t from) {
  const std::string key = "\n    fix: ";
  const std::size_t at = out.find(key, from);
  if (at == std::string::npos) return {};
  return out.substr(at + key.size(), out.find('\n', at + key.size()) - at - key.size());
}

struct Written {
  std::string what;
  std::string bytes;  // the right file
  std::string codepage;  // cz or ru
  std::string utf8;   // its text
};

class DayFileEncoding : public ::testing::Test {
 protected:
  // The example phone's day files as shipped, and the files days encode and
  // days import write from their sources.
  std::vector<Written> RightFiles() {
    std::vector<Written> files;
    for (const auto& [source, cfg, codepage] :
         {std::tuple{"jmena.txt", "jmena.cfg", "cz"}, std::tuple{"namedays.txt", "namedays.cfg", "ru"},
          std::tuple{"remind.txt", "remind.cfg", "cz"}}) {
      const std::string utf8 = ReadHostFile(kSources / source);
      files.push_back({std::string("shipped ") + cfg, ReadHostFile(kShipped / cfg), codepage, utf8});
      WriteHostFile(folder_.dir() / source, utf8);
      RunResult encoded = RunDorvel({"days", "encode", "--codepage", codepage, source, "encoded.cfg"},
                                    folder_.dir());
      EXPECT_EQ(encoded.status, 0) << encoded.err;
      files.push_back({std::string("encoded ") + source, ReadHostFile(folder_.dir() / "encoded.cfg"),
                       codepage, utf8});
    }
    const std::string calendar =
        "LANG=UTF-8\n01/06\tTři králové, Kašpar\n03/19\tJosef, Štěpánka\n12/27\tĎuro, Žofie\n";
    WriteHostFile(folder_.dir() / "czech.cal", calendar);
    WriteHostFile(folder_.dir() / "russian.cal",
                  "LANG=UTF-8\n01/07\tРождество, Иван\n05/09\tДень Победы, Николай\n");
    for (const auto& [cal, codepage] : {std::pair{"czech.cal", "cz"}, std::pair{"russian.cal", "ru"}}) {
      RunResult imported = RunDorvel({"days", "import", cal, "--codepage", codepage, "--out", "imported.cfg"},
                                     folder_.dir());
      EXPECT_EQ(imported.status, 0) << imported.err;
      const std::string bytes = ReadHostFile(folder_.dir() / "imported.cfg");
      // Its text, back from the bytes the phone draws.
      RunResult decoded = RunDorvel({"days", "decode", "--codepage", codepage, "imported.cfg", "-"},
                                    folder_.dir());
      files.push_back({std::string("imported ") + cal, bytes, codepage, decoded.out});
    }
    return files;
  }

  RunResult Lint(const std::string& bytes, const std::string& codepage) {
    WriteHostFile(folder_.dir() / "day.cfg", bytes);
    return RunDorvelForReport({"days", "lint", "-q", "--codepage", codepage, "day.cfg"},
                              folder_.dir());
  }

  PhoneFolder folder_;
};

TEST_F(DayFileEncoding, EveryRightFileReadsRightAndEachConversionIsNamedAndFixed) {
  for (const Written& file : RightFiles()) {
    SCOPED_TRACE(file.what);
    RunResult right = Lint(file.bytes, file.codepage);
    EXPECT_TRUE(WholeFileFindings(right.out, "day.cfg").empty()) << right.out;
    for (const TextEncoding& encoding : CandidateEncodings()) {
      const std::string converted = Convert(file.utf8, encoding.name);
      if (converted.empty() || converted == file.bytes) continue;  // lacks letters, or is the page
      SCOPED_TRACE(std::string("in ") + encoding.name);
      RunResult wrong = Lint(converted, file.codepage);
      EXPECT_EQ(wrong.status, 1);
      const std::vector<std::string> found = WholeFileFindings(wrong.out, "day.cfg");
      ASSERT_EQ(found.size(), 1u) << wrong.out;
      // Named as that encoding, or as the first that writes the same bytes.
      std::string named = encoding.title;
      for (const TextEncoding& other : CandidateEncodings()) {
        if (Convert(file.utf8, other.name) == converted) {
          named = other.title;
          break;
        }
      }
      EXPECT_NE(found[0].find("day.cfg: warning: is " + named), std::string::npos) << found[0];
      // The fix converts the file in place into the very bytes of the
      // right one, when the page can draw it.
      const std::string fix = FixAfter(wrong.out, wrong.out.find(found[0]));
      if (fix.rfind("dorvel days encode", 0) != 0) continue;
      RunResult fixed = RunPasted(fix, folder_.dir());
      EXPECT_EQ(fixed.status, 0) << fix << "\n" << fixed.err;
      EXPECT_EQ(ReadHostFile(folder_.dir() / "day.cfg"), file.bytes) << fix;
    }
  }
}

TEST_F(DayFileEncoding, SmallAndMixedFilesNameTheirLines) {
  const std::string cz = "5.3:Kazimír\n6.3:Miroslav\n7.3:Tomáš\n";
  const std::string ru = "1.1:Николай\n2.1:Сергей, Анна\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string codepage;
    std::string expected;  // the whole-file finding, or a piece of it; empty: none
    std::string fix;       // a piece of the fix
  };
  const std::vector<Case> cases = {
      {"ASCII only", "1.1:Anna\n; Petr\n", "cz", "", ""},
      {"ASCII only, RU/Int", "1.1:Anna\n", "ru", "", ""},
      {"one line in UTF-8", "27.12:Ďuro, Ďurko", "cz",
       "day.cfg: warning: is UTF-8 (line 1), but the phone reads CZ/SK's Windows-1250: line 1 "
       "\"27.12:Ďuro, Ďurko\" shows as \"27.12:ÄŽuro, ÄŽurko\"",
       "dorvel days encode --codepage cz day.cfg day.cfg"},
      {"one line in Windows-1251", Convert("1.1:николай, сергей", "cp1251"), "ru",
       "is Windows-1251 (line 1), but the phone reads RU/Int's code page 866: line 1 "
       "\"1.1:николай, сергей\" shows as \"1.1:эшъюырщ, ёхЁухщ\"",
       "dorvel days encode --from cp1251 --codepage ru day.cfg day.cfg"},
      {"the RU/Int page read with CZ/SK", Convert(ru, "cp866"), "cz",
       "is code page 866, the RU/Int page (lines 1-2)", "cfgLngCodePage=RU/Int"},
      {"Windows-1250 then Windows-1251", Convert(cz, "cp1250") + Convert(ru, "cp1251"), "cz",
       "mixes encodings: lines 1-3 Windows-1250 (as the phone reads them), lines 4-5 "
       "Windows-1251; line 4 \"1.1:Николай\" shows as \"1.1:Íčęîëŕé\"",
       "write lines 4-5 (Windows-1251) again in CZ/SK's Windows-1250"},
      {"the page then UTF-8", Convert(cz, "cp1250") + "\n" + cz, "cz",
       "mixes encodings: lines 1-3 Windows-1250 (as the phone reads them), lines 5-7 UTF-8",
       "write lines 5-7 (UTF-8) again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Lint(c.bytes, c.codepage);
    const std::vector<std::string> found = WholeFileFindings(r.out, "day.cfg");
    if (c.expected.empty()) {
      EXPECT_TRUE(found.empty()) << r.out;
      EXPECT_EQ(r.status, 0) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(found.size(), 1u) << r.out;
    EXPECT_NE(found[0].find(c.expected), std::string::npos) << found[0];
    EXPECT_NE(FixAfter(r.out, r.out.find(found[0])).find(c.fix), std::string::npos) << r.out;
  }
}

TEST_F(DayFileEncoding, EncodeFromAndDecodeToGoThroughIconv) {
  const std::string ru = Convert("1.1:Николай, Ёлка\n", "koi8-r");
  WriteHostFile(folder_.dir() / "koi8.cfg", ru);
  RunResult encoded = RunDorvel({"days", "encode", "--from", "koi8-r", "--codepage", "ru", "koi8.cfg",
                                 "koi8.cfg"}, folder_.dir());
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  EXPECT_EQ(ReadHostFile(folder_.dir() / "koi8.cfg"), Convert("1.1:Николай, Ёлка\n", "cp866"));
  RunResult decoded = RunDorvel({"days", "decode", "--to", "cp1251", "--codepage", "ru", "koi8.cfg", "-"},
                                folder_.dir());
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.out, Convert("1.1:Николай, Ёлка\n", "cp1251"));

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  WriteHostFile(folder_.dir() / "bad.cfg", "1.1:a\n2.1:\x98\n");
  WriteHostFile(folder_.dir() / "hu.cfg", "1.1:\xD6" "d\xF6n\n");  // Ödön in Windows-1250
  const std::vector<Case> cases = {
      {{"days", "encode", "--from", "cp1215", "--codepage", "ru", "bad.cfg", "out.cfg"}, 2,
       "unknown encoding 'cp1215'; did you mean 'cp1251'?"},
      {{"days", "encode", "--from", "cp1251", "--codepage", "ru", "bad.cfg", "out.cfg"}, 2,
       "bad.cfg:2:5: byte 0x98 is no character of cp1251; nothing was written"},
      {{"days", "decode", "--to", "cp1251", "--codepage", "cz", "hu.cfg", "out.cfg"}, 1,
       "hu.cfg:1:5: U+00D6 'Ö' has no byte in cp1251; nothing was written"},
  };
  for (const Case& c : cases) {
    RunResult r = RunDorvel(c.args, folder_.dir());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(folder_.dir() / "out.cfg"));
  }
}

// dorvel check on a phone folder: one finding for the file, no byte
// findings beside it (but with --verbose), a fix that leaves the folder
// clean, and the same news from dorvel run.
TEST(DayFileEncodingInCheck, OneFindingWhoseFixLeavesTheFolderClean) {
  struct Case {
    const char* what;
    std::string names;  // jmena.cfg, or namedays.cfg with ru
    bool ru;
    std::string finding;
  };
  const std::vector<Case> cases = {
      {"UTF-8 names", "5.3:Ďuro, Ďurko\n", false,
       "4:\\ZBin\\etc\\jmena.cfg: warning: is UTF-8 (line 1), but the phone reads CZ/SK's "
       "Windows-1250: line 1 \"5.3:Ďuro, Ďurko\" shows as \"5.3:ÄŽuro, ÄŽurko\""},
      {"Windows-1251 names with RU/Int", Convert("5.3:николай, сергей\n", "cp1251"), true,
       "4:\\ZBin\\etc\\namedays.cfg: warning: is Windows-1251 (line 1), but the phone reads "
       "RU/Int's code page 866"},
      {"ISO 8859-2 names", Convert("5.3:Šimon, Žofie, Kryštof\n", "iso-8859-2"), false,
       "is ISO 8859-2 (line 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallPhone p;
    // Glyphs for every code of the page, so that only the encoding is wrong.
    std::string codes;
    for (unsigned code = 0x80; code <= 0xFF; ++code)
      if (tools::DrawingCodeCharacter(c.ru ? tools::FontCodePage::kRuInt : tools::FontCodePage::kCzSk, code) != 0)
        codes.push_back(static_cast<char>(code));
    p.Glyphs(kFont, codes);
    if (c.ru) {
      p.settings.cfgLngCodePage = 0;
      p.phone.Write("4:\\ZBin\\etc\\namedays.cfg", c.names);
    } else {
      p.phone.Write(kNames, c.names);
    }
    RunResult r = p.Check();
    // The report as said, each message on one line: the terminal's layout
    // may continue a finding, or put its fix on a line of its own.
    const std::string out = Unwrapped(r.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(out.find(c.finding), std::string::npos) << r.out;
    EXPECT_EQ(out.find("warning: byte 0x"), std::string::npos) << r.out;
    EXPECT_NE(out.find("1 warning"), std::string::npos) << r.out;
    RunResult run = p.Dorvel("run", {"--date", kDay});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("dorvel run: warning: 4:\\ZBin\\etc\\"), std::string::npos) << run.err;
    const std::string fix = FixAfter(out, out.find(c.finding));
    ASSERT_EQ(fix.rfind("dorvel days encode", 0), 0u) << r.out;
    RunResult fixed = RunPasted(fix, p.phone.dir());
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    p.write_settings = false;
    RunResult clean = p.Check();
    EXPECT_EQ(clean.status, 0) << clean.out;
  }

  // The bytes one by one only on request.
  SmallPhone p;
  p.phone.Write(kNames, "\xEF\xBB\xBF" "5.3:Anna \xE2\x80\x9E" "A\xE2\x80\x9C\n");
  const std::string quiet = Unwrapped(p.Check().out);
  EXPECT_NE(quiet.find("is UTF-8 with a byte-order mark"), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("warning: byte 0x"), std::string::npos) << quiet;
  const std::string verbose = Unwrapped(p.Check({"--date", kDay, "--verbose"}).out);
  EXPECT_NE(verbose.find("warning: byte 0x"), std::string::npos) << verbose;
  EXPECT_LT(verbose.find("is UTF-8 with a byte-order mark"), verbose.find("warning: byte 0x"));
}

}  // namespace
}  // namespace dorvel::test
