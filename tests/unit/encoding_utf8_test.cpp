// The UTF-8 step (convUTF8_to_ANSI_STR) on the simulated phone: both drawing
// rules, its three messages, the lead bytes it drops, a failed allocation,
// and the system's own case folding.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "encoding/codepage.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"

namespace dorvel {
namespace {

constexpr const char* kMessage1 = "Bad UTF-8 Encoding encountered (chr<0xC0)";
constexpr const char* kMessage2 = "Bad UTF-8 Encoding encountered (chr2<0x80)";
constexpr const char* kMessage3 = "Bad UTF-8 Encoding encountered";

class Utf8Step : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = settings;
    phone_.SetTrace(&trace_);
    baseline_ = phone_.live_blocks();
  }
  void TearDown() override {
    settings = saved_;
    EXPECT_EQ(phone_.live_blocks(), baseline_) << "the step leaked a block";
    EXPECT_TRUE(phone_.faults().empty());
  }

  // Runs the step; nullopt when it gave none.
  std::optional<std::string> Convert(const std::string& utf8, int codepage) {
    settings.cfgLngCodePage = static_cast<std::uint32_t>(codepage);
    char* out = convUTF8_to_ANSI_STR(utf8.c_str());
    if (out == nullptr) return std::nullopt;
    std::string result(out);
    free(out);
    return result;
  }

  // Texts of the show_message records since the last call.
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    std::string line;
    while (std::getline(trace_, line)) {
      if (line.empty()) continue;
      auto record = nlohmann::json::parse(line);
      if (record.value("op", "") == "show_message") texts.push_back(record["text"]);
    }
    trace_.clear();
    trace_.str("");
    return texts;
  }

  std::stringstream trace_;
  sim::Phone phone_;
  SettingsBlock saved_{};
  long baseline_ = 0;
};

TEST_F(Utf8Step, NoneGivesNoneAndNoMessage) {
  EXPECT_EQ(convUTF8_to_ANSI_STR(nullptr), nullptr);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Utf8Step, EmptyTextGivesANewEmptyText) {
  for (int cp : {0, 1}) EXPECT_EQ(Convert("", cp), std::string());
  EXPECT_TRUE(Messages().empty());
}

struct Good {
  const char* name;
  int codepage;
  std::string utf8;
  std::string drawn;
};

TEST_F(Utf8Step, WellFormedTextBecomesDrawingCodes) {
  const Good cases[] = {
      {"ascii passes", 0, "Anna 5.3\n  *x", "Anna 5.3\n  *x"},
      {"ascii passes cz", 1, "Anna 5.3\n  *x", "Anna 5.3\n  *x"},
      // RU/Int: the Windows-1251 code of every character.
      {"Мир", 0, "\xD0\x9C\xD0\xB8\xD1\x80", "\xCC\xE8\xF0"},
      {"Бё", 0, "\xD0\x91\xD1\x91", "\xC1\xB8"},
      {"Пётр", 0, "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80", "\xCF\xB8\xF2\xF0"},
      {"Ё Є ¦ ° ¬", 0, "\xD0\x81 \xD0\x84 \xC2\xA6 \xC2\xB0 \xC2\xAC", "\xA8 \xAA \xA6 \xB0 \xAC"},
      {"bullet and numero (three bytes)", 0, "a\xE2\x80\xA2" "b\xE2\x84\x96", "a\x95" "b\xB9"},
      {"missing from Windows-1251", 0, "\xC3\xA9|\xE4\xB8\xAD|\xC4\x8C", "?|?|?"},
      {"three-byte sequence last", 0, "x\xE2\x80\xA2", "x\x95"},
      // CZ/SK: the drawing pairs, else the code point's low byte.
      {"Čeština", 1, "\xC4\x8C" "e\xC5\xA1tina", "\xC8" "e\x9Atina"},
      {"O double acute", 1, "\xC5\x90", "\x50"},
      {"yen has no pair", 1, "\xC2\xA5", "\xA5"},
      {"u tilde and u circumflex share 0xFB", 1, "\xC5\xA9\xC3\xBB", "\xFB\xFB"},
      {"three-byte character advances", 1, "a\xE2\x80\xA2" "b", "a\x22" "b"},
      {"numero low byte", 1, "\xE2\x84\x96", "\x16"},
      // A damaged code page other than 0 and 1 is CZ/SK.
      {"damaged code page", 7, "\xC4\x8C", "\xC8"},
      // Lead bytes 0xF0..0xFF are dropped alone; what follows starts afresh.
      {"lead 0xF0 dropped", 0, "a\xF0\xD0\x9C", "a\xCC"},
      {"lead 0xFF dropped", 1, "\xFF\xC3\xA9z", "\xE9z"},
  };
  for (const Good& c : cases) {
    auto out = Convert(c.utf8, c.codepage);
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_EQ(*out, c.drawn) << c.name;
    EXPECT_LE(out->size(), c.utf8.size()) << c.name;
  }
  EXPECT_TRUE(Messages().empty());
}

struct Bad {
  const char* name;
  std::string utf8;
  const char* message;
};

TEST_F(Utf8Step, MalformedTextShowsItsMessageAndGivesNone) {
  const Bad cases[] = {
      {"continuation byte first", "ab\x80", kMessage1},
      {"continuation byte after a whole character", "\xC3\xA9\xA9", kMessage1},
      {"two-byte lead last", "abc\xC3", kMessage2},
      {"two-byte lead before ascii", "\xC3" "a", kMessage2},
      {"three-byte lead before ascii", "\xE2" "a", kMessage2},
      {"three-byte sequence cut", "ok\xE2\x80", kMessage3},
      {"three-byte third ascii", "\xE2\x80" "a", kMessage3},
      {"four-byte lead last", "\xF0", kMessage2},
      {"four-byte lead before ascii", "\xF0" "a", kMessage2},
      // The lead is dropped alone, so its first continuation byte then
      // stands where a character must begin.
      {"four-byte sequence", "\xF0\x9F\x98\x80", kMessage1},
  };
  for (int cp : {0, 1}) {
    for (const Bad& c : cases) {
      EXPECT_EQ(Convert(c.utf8, cp), std::nullopt) << c.name;
      EXPECT_EQ(Messages(), std::vector<std::string>{c.message}) << c.name;
    }
  }
}

TEST_F(Utf8Step, FailedAllocationGivesNoneWithoutMessage) {
  phone_.FailAllocation(1);
  EXPECT_EQ(Convert("Anna", 1), std::nullopt);
  EXPECT_TRUE(Messages().empty());
  // The shrink at the end may fail too; the text is then still whole.
  phone_.FailAllocation(2);
  EXPECT_EQ(Convert("\xC4\x8C" "ek", 1), std::string("\xC8" "ek"));
}

TEST_F(Utf8Step, CoreReportsWhereItFailed) {
  const std::string text = "ab\xC3\xA9\x80z";
  std::vector<char> out(text.size() + 1, 'X');
  int at = -1;
  EXPECT_EQ(Utf8ToDrawingCodes(text.c_str(), static_cast<int>(text.size()), out.data(),
                               kCodePageCzSk, &at),
            kUtf8BadLead);
  EXPECT_EQ(at, 4);
  EXPECT_STREQ(out.data(), "ab\xE9");
}

TEST_F(Utf8Step, FileCodeHelperAgreesWithTheProgramsPath) {
  // The tools' shortcut against the program's own chain: decode into a wide
  // string, the platform's UTF-8 form, the UTF-8 step.
  WideString* ws = WsAlloc(4);
  ASSERT_NE(ws, nullptr);
  const int saved = LNG_chngr;
  for (int cp : {0, 1}) {
    settings.cfgLngCodePage = static_cast<std::uint32_t>(cp);
    LNG_chngr = cp << 7;
    for (int b = 1; b < 256; ++b) {
      const char text[2] = {static_cast<char>(b), 0};
      ascii2ws(ws, text);
      char utf8[16] = {};
      int length = 0;
      WsToUtf8(ws, utf8, &length, sizeof utf8);
      char* drawn = convUTF8_to_ANSI_STR(utf8);
      ASSERT_NE(drawn, nullptr);
      EXPECT_EQ(static_cast<unsigned char>(drawn[0]), DrawingCodeOfFileCode(b, cp))
          << "code page " << cp << " byte " << b;
      free(drawn);
    }
  }
  LNG_chngr = saved;
  WsFree(ws);
  EXPECT_TRUE(Messages().empty());
}

TEST(CaseFolding, TheSystemsOwnRule) {
  for (int ch = 0; ch < 256; ++ch) {
    const bool folds = (ch >= 'A' && ch <= 'Z') || (ch >= 0x90 && ch <= 0xAF);
    EXPECT_EQ(tolower(ch), folds ? ch + 0x20 : ch) << ch;
  }
}

TEST(CaseFolding, Comparison) {
  struct Case {
    const char* a;
    const char* b;
    int sign;  // of the result
  };
  const Case cases[] = {
      {"ABC", "abc", 0},
      {"\x90", "\xB0", 0},
      {"\x80", "\xA0", -1},  // 0x80 stays, 0xA0 folds to 0xC0: not equal
      {"[", "{", -1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"4:\\ZBIN\\ETC\\DORVEL_EX.BCFG", "4:\\ZBin\\etc\\Dorvel_ex.bcfg", 0},
      {"dorvel_refresher", "Dorvel_Refresher", 0},
  };
  for (const Case& c : cases) {
    const int r = stricmp(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
  EXPECT_NE(stricmp("\x80", "\xA0"), 0);
}

}  // namespace
}  // namespace dorvel
