// The display text on the simulated phone: the four cases of vypis_vse, the
// drawing text of both code pages, the UTF-8 limit of UpdateDrawText and
// the release of the previous drawing text.
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daytext/daytext.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"
#include "support/phone_folder.h"

namespace dorvel {
namespace {

std::u16string Wide(const WideString* ws) {
  return std::u16string(reinterpret_cast<const char16_t*>(ws->body + 1), ws->body[0]);
}

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.MakeFolder("4:\\ZBin\\etc");
    phone_ = std::make_unique<sim::Phone>(folder_.root());
    phone_->SetDate(2024, 3, 5);
    phone_->LoadProgram();
    ASSERT_TRUE(phone_->program_created());
    phone_->SetTrace(&trace_);
  }
  void TearDown() override {
    phone_->Close();
    EXPECT_EQ(phone_->live_blocks(), 0);
    EXPECT_TRUE(phone_->faults().empty());
  }

  // Sets today's texts (as the readers would leave them) and the code page.
  void Texts(const std::string& reminders, const std::string& names, int codepage = 1) {
    ASSERT_LE(reminders.size(), 120u);
    ASSERT_LE(names.size(), 100u);
    std::strcpy(dnesni_poznamka, reminders.c_str());
    std::strcpy(dnesni_jmeno, names.c_str());
    settings.cfgLngCodePage = static_cast<std::uint32_t>(codepage);
    LNG_chngr = CodePageInUse() << 7;
  }

  std::string Drawn() const { return png_jmeno != nullptr ? png_jmeno : "(none)"; }

  int MessagesShown() {
    int count = 0;
    std::string line;
    while (std::getline(trace_, line)) {
      if (!line.empty() && nlohmann::json::parse(line).value("op", "") == "show_message") ++count;
    }
    trace_.clear();
    return count;
  }

  test::PhoneFolder folder_;
  std::unique_ptr<sim::Phone> phone_;
  std::stringstream trace_;
};

TEST_F(Display, FourCases) {
  struct Case {
    const char* reminders;
    const char* names;
    std::uint32_t shwRmnd, shwName;
    const char16_t* display;
  };
  const Case cases[] = {
      {"Meeting", "Ann", 1, 1, u"-Meeting\n  *Ann"},
      {"Meeting", "Ann", 1, 0, u"-Meeting "},
      {"", "Ann", 1, 1, u"Ann "},
      {"Meeting", "Ann", 0, 1, u"Ann "},
      {"Meeting", "", 0, 1, u" "},
      {"", "", 1, 1, u" "},
      {"Meeting", "Ann", 0, 0, u" "},
      // Any nonzero value counts as on.
      {"Meeting", "Ann", 2, 0xFFFFFFFF, u"-Meeting\n  *Ann"},
      // Line breaks inside the texts pass through.
      {"A\n-B", "C\n  *D", 1, 1, u"-A\n-B\n  *C\n  *D"},
  };
  for (const Case& c : cases) {
    Texts(c.reminders, c.names);
    settings.shwRmnd = c.shwRmnd;
    settings.shwName = c.shwName;
    EXPECT_EQ(vypis_vse(), 0);
    EXPECT_EQ(Wide(ws_vsechno), c.display) << c.reminders << " / " << c.names;
    UpdateDrawText();
  }
  Texts("", "");
  vypis_vse();
  UpdateDrawText();
  EXPECT_EQ(Drawn(), " ");
  EXPECT_EQ(MessagesShown(), 0);
}

TEST_F(Display, BothCodePagesReachTheirDrawingCodes) {
  struct Case {
    int codepage;
    std::string names;  // file bytes
    std::u16string wide;
    std::string drawn;
  };
  const Case cases[] = {
      // CZ/SK: Štěpán in Windows-1250 comes back byte for byte.
      {1, "\x8A\x9D\xEC" "p\xE1n", u"Š\u0165ěpán", "\x8A\x9D\xEC" "p\xE1n "},
      // CZ/SK exceptions: 0xA6 draws as 0xA5, 0xBA as 0xFB, 0x80 as '_'.
      {1, "\xA6\xBA\x80", u"\u00A5\u00FB_", "\xA5\xFB_ "},
      // RU/Int: Пётр in code page 866 ends as its Windows-1251 codes.
      {0, "\x8F\xF1\xE2\xE0", u"Пётр", "\xCF\xB8\xF2\xF0 "},
      // RU/Int look-alikes, bullet and numero sign. Two three-byte
      // characters against one one-byte character: the UTF-8 form (12 bytes
      // with the zero) is asked for in 2 * 5 + 1, so the trailing space of
      // the display text falls away, at a whole character.
      {0, "\xB3\xF9\xFC\xF0", u"¦•№Ё", "\xA6\x95\xB9\xA8"},
      {0, "\xB3\xF9\xF0", u"¦•Ё", "\xA6\x95\xA8 "},
  };
  for (const Case& c : cases) {
    Texts("", c.names, c.codepage);
    vypis_vse();
    UpdateDrawText();
    EXPECT_EQ(Wide(ws_jmeno), c.wide);
    EXPECT_EQ(Drawn(), c.drawn);
  }
  EXPECT_EQ(MessagesShown(), 0);
}

TEST_F(Display, TextsAtTheirLimitsArriveWhole) {
  Texts(std::string(120, 'r'), std::string(100, 'n'));
  vypis_vse();
  EXPECT_EQ(Wide(ws_vsechno).size(), 225u);
  UpdateDrawText();
  EXPECT_EQ(Drawn(), "-" + std::string(120, 'r') + "\n  *" + std::string(100, 'n'));
  // Two-byte characters everywhere still fit the 2n + 1 bytes.
  Texts(std::string(120, '\xE1'), std::string(100, '\x8A'));
  vypis_vse();
  UpdateDrawText();
  EXPECT_EQ(Drawn(), "-" + std::string(120, '\xE1') + "\n  *" + std::string(100, '\x8A'));
  EXPECT_EQ(MessagesShown(), 0);
}

TEST_F(Display, ManyThreeByteCharactersAreShortenedWithoutAnError) {
  // 120 bullets (RU/Int 0xF9, U+2022): "-", 120 bullets, " " is 122 units,
  // whose UTF-8 form (362 bytes) is asked for in 245 bytes with the zero:
  // "-" and 81 whole bullets fit.
  Texts(std::string(120, '\xF9'), "", 0);
  vypis_vse();
  UpdateDrawText();
  EXPECT_EQ(Drawn(), "-" + std::string(81, '\x95'));
  EXPECT_EQ(MessagesShown(), 0);
}

TEST_F(Display, DrawingTextIsReplacedWholeAndNoneAfterAFailure) {
  Texts("", "Ann");
  vypis_vse();
  UpdateDrawText();
  ASSERT_NE(png_jmeno, nullptr);
  const long held = phone_->live_blocks();
  for (int k = 0; k < 3; ++k) {
    vypis_vse();
    UpdateDrawText();
    EXPECT_EQ(Drawn(), "Ann ");
    EXPECT_EQ(phone_->live_blocks(), held);
  }
  // The conversion cannot get its block: the old text is released anyway.
  phone_->FailAllocation(1);
  UpdateDrawText();
  EXPECT_EQ(png_jmeno, nullptr);
  EXPECT_EQ(phone_->live_blocks(), held - 1);
  UpdateDrawText();
  EXPECT_EQ(Drawn(), "Ann ");
  EXPECT_EQ(phone_->live_blocks(), held);
}

TEST_F(Display, NoDisplayTextMeansNoDrawingText) {
  Texts("", "Ann");
  vypis_vse();
  UpdateDrawText();
  WideString* saved = ws_vsechno;
  ws_vsechno = nullptr;
  EXPECT_EQ(vypis_vse(), 0);
  UpdateDrawText();
  EXPECT_EQ(png_jmeno, nullptr);
  ws_vsechno = saved;
}

}  // namespace
}  // namespace dorvel
