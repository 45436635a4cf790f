// The look at a day file's encoding on real text: the example phone's day
// files as shipped read right in their settings' page, and each of them
// converted by iconv into every other candidate it fits is named as that
// encoding, whole; small files (ASCII only, one line, a byte-order mark)
// and files that mix two encodings, with the line ranges of each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/phone_folder.h"
#include "tools/days/drawn_chars.h"
#include "tools/days/encoding_guess.h"
#include "tools/days/iconv_text.h"

namespace dorvel::tools::days {
namespace {

namespace fs = std::filesystem;
using test::ReadHostFile;

std::vector<unsigned char> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string Convert(const std::string& utf8, const std::string& to) {
  ConversionProblem problem;
  std::optional<std::string> out = FromUtf8(utf8, to, problem);
  return out ? *out : std::string();
}

struct Source {
  const char* file;  // in examples/src
  FontCodePage page;  // the setting the example phone reads it with
};
constexpr Source kSources[] = {
    {"jmena.txt", FontCodePage::kCzSk},
    {"namedays.txt", FontCodePage::kRuInt},
    {"remind.txt", FontCodePage::kCzSk},
};

TEST(EncodingGuess, TheExampleFilesReadRightInTheirPage) {
  const fs::path phone = fs::path(DORVEL_SOURCE_DIR) / "examples" / "phone" / "4" / "ZBin" / "etc";
  for (const auto& [file, page] : {std::pair{"jmena.cfg", FontCodePage::kCzSk},
                                   std::pair{"namedays.cfg", FontCodePage::kRuInt},
                                   std::pair{"remind.cfg", FontCodePage::kCzSk}}) {
    const EncodingLook look = LookAtEncoding(Bytes(ReadHostFile(phone / file)), page);
    EXPECT_TRUE(look.right()) << file << ": " << EncodingMessage(look);
    EXPECT_EQ(EncodingMessage(look), "") << file;
  }
}

// Texts in the languages each setting serves, beside the example files.
const char* const kLanguageTexts[] = {
    "1.1:Ľubomír, Ľudmila\n2.1:Ďurko, Ľuboš\n3.1:Ôndrej, Ľuba\n",
    "1.1:Ödön, Győző\n2.1:Árpád, Éva\n3.1:Ünige, Gyöngyi, Tünde, Zsófia\n",
    "1.1:Bożena, Stanisław\n2.1:Łucja, Jadwiga\n3.1:Mieczysław, Grzegorz\n"
    "4.1:Małgorzata, Wojciech, Józef\n5.1:Ścibor\n",
    "1.1:Jürgen, Günther\n2.1:Käthe, Jörg\n",
    "1.1:Ščasný\n", "1.1:Żaneta\n", "1.1:Ściborek\n", "27.12:Ďuro, Ďurko\n",
    "1.1:Богдан\n2.1:Олександр, Євген\n3.1:Іван, Ігор\n", "1.1:ЯНВАРЬ\n", "17.10:Ерофей\n",
    "1.1:Ёлка\n", "1.1:николай, сергей\n",
};

// Each text in every candidate iconv can write it in, looked at with either
// setting: right when the bytes are the setting's page, else named whole as
// that encoding (as the first candidate that writes the same bytes: a text
// whose letters ISO 8859-2 and Windows-1250 write alike is Windows-1250).
TEST(EncodingGuess, EachConversionIsNamedWhole) {
  std::vector<std::pair<std::string, std::string>> texts;  // what, UTF-8
  for (const Source& source : kSources)
    texts.emplace_back(source.file,
                       ReadHostFile(fs::path(DORVEL_SOURCE_DIR) / "examples" / "src" / source.file));
  for (const char* text : kLanguageTexts) texts.emplace_back(text, text);
  for (const auto& [what, utf8] : texts) {
    for (const TextEncoding& encoding : CandidateEncodings()) {
      const std::string bytes = Convert(utf8, encoding.name);
      if (bytes.empty()) continue;  // the text has letters the encoding lacks
      const TextEncoding* same = &encoding;
      for (const TextEncoding& other : CandidateEncodings()) {
        if (Convert(utf8, other.name) == bytes) {
          same = &other;
          break;
        }
      }
      for (FontCodePage page : {FontCodePage::kCzSk, FontCodePage::kRuInt}) {
        SCOPED_TRACE(what + " in " + encoding.name + " read with " + PageName(page));
        const EncodingLook look = LookAtEncoding(Bytes(bytes), page);
        if (Convert(utf8, PageEncoding(page).name) == bytes) {
          EXPECT_TRUE(look.right()) << EncodingMessage(look);
          continue;
        }
        ASSERT_FALSE(look.right());
        ASSERT_NE(look.whole(), nullptr) << EncodingMessage(look);
        EXPECT_STREQ(look.whole()->name, same->name) << EncodingMessage(look);
      }
    }
  }
  // A byte-order mark in front of the UTF-8.
  for (const Source& source : kSources) {
    const std::string utf8 =
        ReadHostFile(fs::path(DORVEL_SOURCE_DIR) / "examples" / "src" / source.file);
    const EncodingLook look = LookAtEncoding(Bytes("\xEF\xBB\xBF" + utf8), source.page);
    ASSERT_NE(look.whole(), nullptr) << source.file;
    EXPECT_EQ(look.whole(), &Utf8Encoding());
    EXPECT_NE(EncodingMessage(look).find("UTF-8 with a byte-order mark"), std::string::npos)
        << EncodingMessage(look);
  }
}

TEST(EncodingGuess, SmallAndMixedFiles) {
  const std::string ru_lines = "3.1:Николай, Сергей\n4.1:Анастасия\n5.1:Фёдор, Татьяна\n";
  const std::string cz_lines = "5.3:Kazimír\n6.3:Miroslav\n7.3:Tomáš\n8.3:Gabriela\n9.3:Františka\n";
  struct Case {
    const char* what;
    std::string bytes;
    FontCodePage page;
    std::string expected;  // "" right; else the message, or a piece of it
  };
  const std::vector<Case> cases = {
      {"ASCII only", "1.1:Anna\n; a comment\n", FontCodePage::kCzSk, ""},
      {"empty", "", FontCodePage::kRuInt, ""},
      {"one line, UTF-8", "27.12:Ďuro, Ďurko", FontCodePage::kCzSk,
       "is UTF-8 (line 1), but the phone reads CZ/SK's Windows-1250: line 1 \"27.12:Ďuro, "
       "Ďurko\" shows as \"27.12:ÄŽuro, ÄŽurko\""},
      {"one line, Windows-1251 small letters", Convert("1.1:николай, сергей\n", "cp1251"),
       FontCodePage::kRuInt,
       "is Windows-1251 (line 1), but the phone reads RU/Int's code page 866: line 1 "
       "\"1.1:николай, сергей\" shows as \"1.1:эшъюырщ, ёхЁухщ\""},
      {"one line in the page", Convert("1.1:Čeněk\n", "cp1250"), FontCodePage::kCzSk, ""},
      {"a byte-order mark before ASCII", "\xEF\xBB\xBF" "1.1:Anna\n", FontCodePage::kCzSk,
       "is UTF-8 with a byte-order mark, but the phone reads CZ/SK's Windows-1250"},
      {"UTF-8 in a comment only", Convert(cz_lines, "cp1250") + "; Poznámka v UTF-8\n",
       FontCodePage::kCzSk, ""},
      {"the page, then UTF-8", Convert(cz_lines, "cp1250") + cz_lines, FontCodePage::kCzSk,
       "mixes encodings: lines 1-5 Windows-1250 (as the phone reads them), lines 6-10 UTF-8; "
       "line 6 \"5.3:Kazimír\" shows as \"5.3:KazimĂ r\""},
      {"Windows-1250, then Windows-1251", Convert(cz_lines, "cp1250") + Convert(ru_lines, "cp1251"),
       FontCodePage::kCzSk, "lines 1-5 Windows-1250 (as the phone reads them), lines 6-8 Windows-1251"},
      {"code page 866, then KOI8-R", Convert(ru_lines, "cp866") + Convert(ru_lines, "koi8-r"),
       FontCodePage::kRuInt, "lines 1-3 code page 866 (as the phone reads them), lines 4-6 KOI8-R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EncodingLook look = LookAtEncoding(Bytes(c.bytes), c.page);
    const std::string message = EncodingMessage(look);
    if (c.expected.empty()) {
      EXPECT_TRUE(look.right()) << message;
    } else {
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
  }
}

// iconv's conversions as the tools use them: a byte the encoding does not
// define, and a character it lacks, with its line and column.
TEST(EncodingGuess, ConversionsSayWhereTheyStop) {
  ConversionProblem problem;
  EXPECT_EQ(ToUtf8("1.1:\xCD\xE8\xEA\xEE\xEB\xE0\xE9", "cp1251", problem), "1.1:Николай");
  EXPECT_FALSE(ToUtf8("1.1:a\n2.1:b\x98", "cp1251", problem));
  EXPECT_EQ(problem.line, 2);
  EXPECT_EQ(problem.column, 6);
  EXPECT_EQ(problem.what, "byte 0x98 is no character of cp1251");
  EXPECT_FALSE(FromUtf8("1.1:Ödön\n2.1:Győző", "cp1251", problem));
  EXPECT_EQ(problem.line, 1);
  EXPECT_EQ(problem.column, 5);
  EXPECT_EQ(problem.what, "U+00D6 'Ö' has no byte in cp1251");
  long substituted = 0;
  EXPECT_EQ(FromUtf8("Ödön", "cp1251", problem, '?', &substituted), "?d?n");
  EXPECT_EQ(substituted, 2);
  EXPECT_FALSE(KnownEncoding("no-such-encoding"));
  EXPECT_TRUE(KnownEncoding("koi8-r"));
}

}  // namespace
}  // namespace dorvel::tools::days
