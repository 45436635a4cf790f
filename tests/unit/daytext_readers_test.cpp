// The day-file readers on the simulated phone: which file is read, the day
// markers, odd files (missing, unreadable, zero bytes, no line ends, huge
// numbers, very long lines), failed allocations and program state that a
// failed start-up left as none.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "daytext/daytext.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"
#include "support/phone_folder.h"

namespace dorvel {
namespace {

// The names file for CZ/SK, the names file for code page 0, and the reminders file.
constexpr const char* kJmena = "4:\\ZBin\\etc\\jmena.cfg";
constexpr const char* kNamedays = "4:\\ZBin\\etc\\namedays.cfg";
constexpr const char* kRemind = "4:\\ZBin\\etc\\remind.cfg";

// Each case writes its files into a fresh folder and usually calls Start. TearDown then checks
// that the closed program left no block allocated and the simulated phone logged no fault.
class Readers : public ::testing::Test {
 protected:
  void SetUp() override { folder_.MakeFolder("4:\\ZBin\\etc"); }
  void TearDown() override {
    // Cases that never call Start have no phone, so there is nothing to check.
    if (!phone_) return;
    phone_->Close();
    EXPECT_EQ(phone_->live_blocks(), 0);
    EXPECT_TRUE(phone_->faults().empty());
  }

  // Loads the program on 5 March 2024; the tests then call the readers
  // again with the settings and files they set up.
  void Start(int year = 2024, int month = 3, int day = 5) {
    // `options_` is read only here, so a case must change it before calling Start.
    phone_ = std::make_unique<sim::Phone>(folder_.root(), options_);
    phone_->SetDate(year, month, day);
    phone_->LoadProgram();
    ASSERT_TRUE(phone_->program_created());
  }

  // Runs the names reader again and copies today's text out of the program's buffer.
  std::string Names() {
    nacti_jmena();
    return dnesni_jmeno;
  }
  std::string Reminders() {
    nacti_rmnd();
    return dnesni_poznamka;
  }
  std::string LoadMarkers() const {
    return std::to_string(*load_den) + "." + std::to_string(*load_mesic);
  }
  std::string RemindMarkers() const {
    return std::to_string(*rmnd_den) + "." + std::to_string(*rmnd_mesic);
  }

  test::PhoneFolder folder_;
  sim::PhoneOptions options_;
  std::unique_ptr<sim::Phone> phone_;
};

// With no files, the names reader still sets its markers to today, while the reminder markers stay
// 0.0.
TEST_F(Readers, MissingFilesGiveEmptyTextsAndTheirMarkers) {
  Start();
  EXPECT_EQ(Names(), "");
  EXPECT_EQ(LoadMarkers(), "5.3");
  EXPECT_EQ(Reminders(), "");
  EXPECT_EQ(RemindMarkers(), "0.0");
}

TEST_F(Readers, EmptyAndCommentOnlyFiles) {
  Start();
  // In the second file "5.3:x" sits inside a comment line, so nothing matches.
  for (const char* file : {"", ";a\r\n;b 5.3:x"}) {
    folder_.Write(kJmena, file);
    folder_.Write(kRemind, file);
    EXPECT_EQ(Names(), "");
    EXPECT_EQ(LoadMarkers(), "5.3");
    EXPECT_EQ(Reminders(), "");
    EXPECT_EQ(RemindMarkers(), "0.0");
  }
}

TEST_F(Readers, NamesFileFollowsTheCodePage) {
  folder_.Write(kJmena, "5.3:Czech\n");
  folder_.Write(kNamedays, "5.3:Russian\n");
  Start();
  EXPECT_EQ(std::string(dnesni_jmeno), "Czech");  // the default code page is CZ/SK
  struct Case {
    std::uint32_t codepage;
    const char* names;
  };
  // Only code page 0 picks the other names file; 1, 7 and all ones each read the CZ/SK one.
  for (const Case& c : {Case{0, "Russian"}, Case{1, "Czech"}, Case{7, "Czech"},
                        Case{0xFFFFFFFF, "Czech"}}) {
    settings.cfgLngCodePage = c.codepage;
    EXPECT_EQ(Names(), c.names) << c.codepage;
  }
  EXPECT_EQ(NamesFilePath(0), std::string(kNamedays));
  EXPECT_EQ(NamesFilePath(1), std::string(kJmena));
}

// A window of 1 reaches tomorrow: the 6.3 reminder appears with its date in front, and the markers
// hold today's date. A window of 0 shows nothing and resets the markers to 0.0.
TEST_F(Readers, ReminderMarkersFollowAnyWindowDay) {
  folder_.Write(kRemind, "6.3:Carl\n");
  Start();
  settings.maxPredict = 1;
  EXPECT_EQ(Reminders(), "6.3.: Carl");
  EXPECT_EQ(RemindMarkers(), "5.3");  // today's date, for tomorrow's reminder
  settings.maxPredict = 0;
  EXPECT_EQ(Reminders(), "");
  EXPECT_EQ(RemindMarkers(), "0.0");
}

// The date moves to 6.3 before the reminders are read, yet the load markers stay at 5.3, because
// only the names reader sets them.
TEST_F(Readers, EachReaderUsesTodaysWindowAndOnlyTheNamesSetTheLoadMarkers) {
  folder_.Write(kJmena, "5.3:Anna\n6.3:Carl\n");
  folder_.Write(kRemind, "5.3:Anna\n6.3:Carl\n");
  Start();
  EXPECT_EQ(Names(), "Anna");
  phone_->SetDate(2024, 3, 6);
  EXPECT_EQ(Reminders(), "Carl");
  EXPECT_EQ(LoadMarkers(), "5.3");
  EXPECT_EQ(RemindMarkers(), "6.3");
}

// Each damaged value acts as a three-day window: 8.3 is shown with its "+++" prefix, and 9.3 is
// left out.
TEST_F(Readers, DamagedMaxPredictIsUsedAsThree) {
  folder_.Write(kJmena, "5.3:A\n8.3:D\n9.3:E\n");
  Start();
  for (std::uint32_t damaged : {4u, 29u, 1000u, 0xFFFFFFFFu}) {
    settings.maxPredict = damaged;
    EXPECT_EQ(Names(), "A\n  +++D") << damaged;
  }
}

TEST_F(Readers, OddFilesAreReadSafely) {
  struct Case {
    const char* name;
    std::string file;
    const char* names;
  };
  const std::string kilobytes(200 * 1024, 'k');
  const Case cases[] = {
      {"no line ends", "5.3:Anna", "Anna"},
      {"zero byte inside", std::string("5.3:Anna\n\0" "5.3:Bob\n", 18), "Anna"},
      {"zero byte first", std::string("\0" "5.3:Anna\n", 10), ""},
      {"huge day and month numbers",
       "99999999999999999999999999.3:X\n5.999999999999999999999:Y\n5.3:Z", "Z"},
      {"lines of many kilobytes", "1.1:" + kilobytes + "\n" + kilobytes + "\n5.3:Anna\n", "Anna"},
      {"a matching line of many kilobytes", "5.3:" + kilobytes + "\n5.3:Bob\n",
       nullptr},  // checked below
      {"only control bytes", std::string(5000, '\x01'), ""},
      {"only high bytes", std::string(5000, '\xFF'), ""},
  };
  // The reader takes the whole file into one block: the largest of these
  // needs a heap above the phone's usual one.
  options_.heap_bytes = 1 << 20;
  Start();
  for (const Case& c : cases) {
    folder_.Write(kJmena, c.file);
    const std::string names = Names();
    if (c.names != nullptr) {
      EXPECT_EQ(names, c.names) << c.name;
    } else {
      // The long matching line arrives as its first 96 bytes followed by " ...", with nothing of
      // the later Bob line.
      EXPECT_EQ(names, std::string(96, 'k') + " ...") << c.name;
    }
  }
}

TEST_F(Readers, UnreadableFilesGiveEmptyTexts) {
  folder_.Write(kJmena, "5.3:Anna\n");
  folder_.Write(kRemind, "5.3:Anna\n");
  Start();
  EXPECT_EQ(std::string(dnesni_jmeno), "Anna");
  // The files become unreadable only after a successful start; the names markers still follow
  // today.
  phone_->SetUnreadable(kJmena, true);
  phone_->SetUnreadable(kRemind, true);
  EXPECT_EQ(Names(), "");
  EXPECT_EQ(LoadMarkers(), "5.3");
  EXPECT_EQ(Reminders(), "");
  EXPECT_EQ(RemindMarkers(), "0.0");
}

TEST_F(Readers, FailedAllocationsLeaveEmptyTextsAndNoBlocks) {
  folder_.Write(kRemind, "5.3:Anna\n");
  Start();
  const long held = phone_->live_blocks();
  // Five day texts, then the file's buffer; a seventh allocation is none of
  // the reader's.
  for (int k = 1; k <= 6; ++k) {
    phone_->FailAllocation(k);
    EXPECT_EQ(Reminders(), "") << "allocation " << k;
    EXPECT_EQ(phone_->live_blocks(), held) << "allocation " << k;
  }
  phone_->FailAllocation(7);
  EXPECT_EQ(Reminders(), "Anna");
  phone_->FailAllocation(0);
}

TEST_F(Readers, ProgramStateThatIsNoneIsLeftAlone) {
  folder_.Write(kJmena, "5.3:Anna\n");
  folder_.Write(kRemind, "5.3:Bob\n");
  Start();
  unsigned char** bytes[] = {&load_den, &load_mesic, &rmnd_den, &rmnd_mesic, &next_den,
                             &next_mesic};
  char** texts[] = {&dnesni_jmeno, &dnesni_poznamka};
  WideString** wides[] = {&ws_vsechno, &ws_poznamka, &ws_jmeno};
  auto run_all = [] {
    nacti_jmena();
    nacti_rmnd();
    vypis_vse();
    UpdateDrawText();
  };
  // Only one piece of state is none at a time; each is restored before the next. The pass requires
  // only that TearDown finds no fault and no leak.
  for (unsigned char** p : bytes) {
    unsigned char* saved = *p;
    *p = nullptr;
    run_all();
    *p = saved;
  }
  for (char** p : texts) {
    char* saved = *p;
    *p = nullptr;
    run_all();
    *p = saved;
  }
  for (WideString** p : wides) {
    WideString* saved = *p;
    *p = nullptr;
    run_all();
    *p = saved;
  }
  // With no window the reminder reader cannot match, but the names markers
  // still follow today.
  unsigned char* saved = next_den;
  next_den = nullptr;
  EXPECT_EQ(Reminders(), "");
  EXPECT_EQ(RemindMarkers(), "0.0");
  next_den = saved;
  // With everything restored, the full chain draws the reminder first and then the name.
  run_all();
  EXPECT_EQ(std::string(dnesni_jmeno), "Anna");
  EXPECT_EQ(std::string(png_jmeno), "-Bob\n  *Anna");
}

}  // namespace
}  // namespace dorvel
