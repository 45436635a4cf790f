// `dorvel days decode` and `encode` end to end: what the phone draws for
// each byte of a day file, the way back for every character it can draw,
// and the refusals of characters it cannot.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/phone_folder.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;

// Splits UTF-8 into its characters (each as its UTF-8 bytes).
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

class DaysConvertTest : public ::testing::Test {
 protected:
  RunResult Days(const std::vector<std::string>& args, std::string_view input = {}) {
    std::vector<std::string> all = {"days"};
    all.insert(all.end(), args.begin(), args.end());
    return RunDorvel(all, folder_.dir(), input);
  }
  std::string Decode(const std::string& codepage, const std::string& bytes) {
    RunResult r = Days({"decode", "--codepage", codepage, "-", "-"}, bytes);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  std::string Encode(const std::string& codepage, const std::string& text) {
    RunResult r = Days({"encode", "--codepage", codepage, "-", "-"}, text);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  fs::path Path(const char* name) const { return folder_.dir() / name; }

  PhoneFolder folder_;
};

TEST_F(DaysConvertTest, DecodeShowsWhatThePhoneDraws) {
  struct Case {
    const char* codepage;
    std::string byte;
    std::string drawn;
  };
  const std::vector<Case> cases = {
      // CZ/SK: Windows-1250 as the phone alters it, then Windows-1250 again.
      {"cz", "A", "A"},
      {"cz", "\x8A", "Š"},
      {"cz", "\xE8", "č"},
      {"cz", "\x80", "_"},
      {"cz", "\xFF", "_"},
      {"cz", "\xA6", "Ą"},   // the table's ¥ has no pair: its Latin-1 code 0xA5
      {"cz", "\xBA", "ű"},   // û's pair is 0xFB
      {"cz", "\xCD", "Í"},   // Î in the table, drawn at 0xCD
      {"cz", "\xCE", "Î"},
      {"cz", "\xAD", " "},
      {"cz", "\x96", "–"},  // the table's soft hyphen pairs with 0x96
      // RU/Int: code page 866 as the phone alters it, drawn in Windows-1251.
      {"ru", "\x80", "А"},
      {"ru", "\xEF", "я"},
      {"ru", "\xB0", "-"},
      {"ru", "\xB3", "¦"},
      {"ru", "\xF0", "Ё"},
      {"ru", "\xF1", "ё"},
      {"ru", "\xF9", "•"},
      {"ru", "\xFB", "v"},
      {"ru", "\xFC", "№"},
      {"ru", "\xFF", "\u00A0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decode(c.codepage, c.byte), c.drawn) << c.codepage << " " << int(uint8_t(c.byte[0]));
}

TEST_F(DaysConvertTest, ControlBytesPassThroughSoLinesStayLines) {
  std::string bytes;
  for (int b = 0; b < 0x20; ++b) bytes.push_back(static_cast<char>(b));
  EXPECT_EQ(Decode("cz", bytes), bytes);
  EXPECT_EQ(Decode("ru", "5.3:\x8A\r\n6.3:x\n"), "5.3:К\r\n6.3:x\n");
  EXPECT_EQ(Encode("ru", "5.3:К\r\n6.3:x\n"), "5.3:\x8A\r\n6.3:x\n");
}

TEST_F(DaysConvertTest, EncodeWritesTheBytesThatMeanTheCharacter) {
  struct Case {
    const char* codepage;
    std::string text;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"cz", "_", "\x5F"},   // 21 bytes draw it; the low line itself means it
      {"cz", "Ą", "\xA5"},   // 0xA5 and 0xA6 draw it; 0xA5 means it
      {"cz", "ű", "\xFB"},   // 0xBA and 0xFB draw it; 0xFB means it
      {"cz", "Í", "\xCD"},
      {"cz", "Č", "\xC8"},
      {"cz", "'", "'"},      // 0x91 and 0x92 draw it too
      {"cz", "–", "\x96"},
      {"ru", "-", "-"},      // and the line-drawing bytes
      {"ru", "¦", "\xB3"},   // none means it in code page 866: the lowest
      {"ru", "v", "v"},
      {"ru", "ё", "\xF1"},
      {"ru", "№", "\xFC"},
      {"ru", "Пётр", "\x8F\xF1\xE2\xE0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.codepage, c.text), c.bytes) << c.text;
}

TEST_F(DaysConvertTest, EncodeThenDecodeGivesBackEveryDrawableCharacter) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  for (const char* codepage : {"cz", "ru"}) {
    const std::string drawn = Decode(codepage, all_bytes);
    ASSERT_EQ(drawn.find("\xEF\xBF\xBD"), std::string::npos) << "every byte draws a character";
    // Every character the phone can draw, one a line.
    std::set<std::string> characters;
    for (const std::string& ch : Characters(drawn))
      if (static_cast<unsigned char>(ch[0]) >= 0x20 && ch != "\x7F") characters.insert(ch);
    EXPECT_GE(characters.size(), std::size_t{170}) << codepage;
    std::string text;
    for (const std::string& ch : characters) text += ch + "\n";

    WriteHostFile(Path("text.txt"), text);
    ASSERT_EQ(Days({"encode", "--codepage", codepage, "text.txt", "day.cfg"}).status, 0);
    const std::string bytes = ReadHostFile(Path("day.cfg"));
    EXPECT_EQ(bytes.size(), 2 * characters.size()) << "one byte a character";
    ASSERT_EQ(Days({"decode", "--codepage", codepage, "day.cfg", "back.txt"}).status, 0);
    EXPECT_EQ(ReadHostFile(Path("back.txt")), text) << codepage;
  }
}

TEST_F(DaysConvertTest, AnUndrawableCharacterIsNamedByLineAndColumn) {
  WriteHostFile(Path("in.txt"), "1.1:Ab\n2.2:Čeněk Ernõ\n");
  RunResult r = Days({"encode", "--codepage", "cz", "in.txt", "out.cfg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in.txt:2:14: U+00F5"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("out.cfg")));

  r = Days({"encode", "--codepage", "cz", "--replace", "?", "in.txt", "out.cfg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadHostFile(Path("out.cfg")), "1.1:Ab\n2.2:\xC8" "en\xECk Ern?\n");

  // RU/Int draws no Czech letters but the ones Windows-1251 shares.
  r = Days({"encode", "--codepage", "ru", "in.txt", "out2.cfg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in.txt:2:5: U+010C"), std::string::npos) << r.err;
}

// The phone never draws a comment, so a character the code page lacks there
// costs nothing: it is written as '?' with a warning, and the file is written.
// A comment is a ';' where the scanner starts a line, also after dropped
// blanks.
TEST_F(DaysConvertTest, InACommentAnUndrawableCharacterIsAWarning) {
  WriteHostFile(Path("in.txt"), "; Maďarská jména: Ernő\n1.1:Ab\n  ;ő again\n2.1:c;ő\n");
  RunResult r = Days({"encode", "--codepage", "ru", "in.txt", "out.cfg"});
  EXPECT_EQ(r.status, 1) << r.err;
  // Each character that RU/Int lacks in the comments, by line and column.
  for (const char* message :
       {"in.txt:1:5: warning: U+010F 'ď' cannot be drawn with RU/Int; written as '?' in this "
        "comment, which the phone never draws",
        "in.txt:1:10: warning: U+00E1", "in.txt:1:22: warning: U+0151", "in.txt:3:4: warning:"})
    EXPECT_NE(r.err.find(message), std::string::npos) << message << "\n" << r.err;
  // The ő of line 4 is in an entry's text: an error, and nothing is written.
  EXPECT_NE(r.err.find("in.txt:4:7: U+0151 'ő' cannot be drawn with RU/Int (--replace"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 character could not be encoded; nothing was written"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(Path("out.cfg")));

  WriteHostFile(Path("in.txt"), "; Maďarská jména: Ernő\n1.1:Ab\n  ;ő again\n");
  r = Days({"encode", "--codepage", "ru", "in.txt", "out.cfg"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(ReadHostFile(Path("out.cfg")), "; Ma?arsk? jm?na: Ern?\n1.1:Ab\n  ;? again\n");
  EXPECT_EQ(r.err.find("nothing was written"), std::string::npos) << r.err;
}

TEST_F(DaysConvertTest, EncodeRefusesBadInput) {
  // Malformed UTF-8: a lead byte without its second byte, a lone
  // continuation byte, an overlong form.
  const std::vector<std::pair<std::string, std::string>> malformed = {
      {"1.1:\xC3", ":1:5: malformed UTF-8 (byte 0xC3)"},
      {"1.1:a\x80", ":1:6: malformed UTF-8 (byte 0x80)"},
      {"\n1.1:\xC0\xAF", ":2:5: malformed UTF-8 (byte 0xC0)"},
  };
  for (const auto& [bad, message] : malformed) {
    RunResult r = Days({"encode", "--codepage", "cz", "-", "-"}, bad);
    EXPECT_EQ(r.status, 2) << bad;  // input that is not well-formed
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // A byte-order mark is left out.
  EXPECT_EQ(Encode("cz", "\xEF\xBB\xBF" "1.1:a\n"), "1.1:a\n");

  const std::vector<std::vector<std::string>> usage = {
      {"encode", "--codepage", "xx", "-", "-"},
      {"encode", "-", "-"},
      {"encode", "--codepage", "cz", "--replace", "õ", "-", "-"},   // not drawable itself
      {"encode", "--codepage", "cz", "--replace", "ab", "-", "-"},  // not one character
      {"encode", "--codepage", "cz", "missing.txt", "out.cfg"},
      {"decode", "--codepage", "cz", "missing.cfg", "out.txt"},
      {"decode", "--codepage", "ru", "-"},
  };
  for (const auto& args : usage) {
    RunResult r = Days(args, "x");
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_FALSE(r.err.empty()) << testing::PrintToString(args);
  }
}

TEST_F(DaysConvertTest, EverySubcommandHasHelp) {
  for (const char* sub : {"", "show", "lint", "decode", "encode", "import"}) {
    std::vector<std::string> args;
    if (*sub) args.push_back(sub);
    args.push_back("--help");
    RunResult r = Days(args);
    EXPECT_EQ(r.status, 0) << sub;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << sub;
  }
  RunResult r = Days({});
  EXPECT_EQ(r.status, 2);
  r = Days({"frobnicate"});
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace dorvel::test
