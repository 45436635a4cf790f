// The day window (getNextDay): month ends, the leap rule, odd inputs, and
// counts that would leave the arrays.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daytext/daytext.h"
#include "service/state.h"

namespace dorvel {
namespace {

constexpr unsigned char kUntouched = 0xEE;

// Points the program's window at test arrays for the duration of a test.
class DayWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_den_ = next_den;
    saved_mesic_ = next_mesic;
    den_.assign(kDayWindowSize, kUntouched);
    mesic_.assign(kDayWindowSize, kUntouched);
    next_den = den_.data();
    next_mesic = mesic_.data();
  }
  void TearDown() override {
    next_den = saved_den_;
    next_mesic = saved_mesic_;
  }

  // "d.m" of entries 0..count-1.
  std::string Entries(int count) const {
    std::string s;
    for (int i = 0; i < count; ++i) {
      if (i) s += ' ';
      s += std::to_string(den_[i]) + "." + std::to_string(mesic_[i]);
    }
    return s;
  }

  std::vector<unsigned char> den_, mesic_;
  unsigned char* saved_den_ = nullptr;
  unsigned char* saved_mesic_ = nullptr;
};

struct Case {
  int day, month, year, n;
  const char* entries;  // entries 0..n+1 (0 and 1 for n below 0)
};

TEST_F(DayWindow, FollowsTheCalendarAndItsOddInputs) {
  const Case cases[] = {
      {28, 2, 2024, 3, "28.2 29.2 1.3 2.3 3.3"},
      {28, 2, 2023, 1, "28.2 1.3 2.3"},
      {28, 2, 1900, 1, "28.2 1.3 2.3"},
      {28, 2, 2000, 1, "28.2 29.2 1.3"},
      {31, 12, 2024, 1, "31.12 1.1 2.1"},
      {30, 11, 2024, 0, "30.11 1.12"},
      {20, 5, 2024, -1, "20.5 21.5"},
      {20, 5, 2024, -100, "20.5 21.5"},
      {31, 1, 2024, 0, "31.1 1.2"},
      {30, 4, 2024, 1, "30.4 1.5 2.5"},
      {15, 13, 2024, 2, "15.13 15.13 15.13 15.13"},
      {15, 0, 2024, 1, "15.0 15.0 15.0"},
      {31, 4, 2024, 1, "31.4 32.4 33.4"},
      {30, 2, 2024, 1, "30.2 31.2 32.2"},
      {0, 3, 2024, 1, "0.3 1.3 2.3"},
      // Only the low 8 bits are stored.
      {255, 3, 2024, 1, "255.3 0.3 1.3"},
      {1, 3 + 256, 2024, 0, "1.3 1.3"},
      // The leap rule on a negative year (divisible by 400).
      {28, 2, -400, 1, "28.2 29.2 1.3"},
  };
  for (const Case& c : cases) {
    den_.assign(kDayWindowSize, kUntouched);
    mesic_.assign(kDayWindowSize, kUntouched);
    EXPECT_EQ(getNextDay(c.day, c.month, c.year, c.n), 0);
    const int written = c.n < 0 ? 2 : c.n + 2;
    EXPECT_EQ(Entries(written), c.entries) << c.day << "." << c.month << "." << c.year << " n "
                                           << c.n;
    for (int i = written; i < kDayWindowSize; ++i) {
      EXPECT_EQ(den_[i], kUntouched) << "entry " << i << " was written";
      EXPECT_EQ(mesic_[i], kUntouched) << "entry " << i << " was written";
    }
  }
}

TEST_F(DayWindow, CountsBeyondTheArraysStopAtTheirEnd) {
  for (int n : {28, 29, 1000, 0x7FFFFFFF}) {
    // Exactly sized heap arrays: the sanitizer build catches any write past
    // them.
    std::vector<unsigned char> den(kDayWindowSize), mesic(kDayWindowSize);
    next_den = den.data();
    next_mesic = mesic.data();
    EXPECT_EQ(getNextDay(1, 1, 2024, n), 0);
    EXPECT_EQ(den[kDayWindowSize - 1], 30) << n;
    EXPECT_EQ(mesic[kDayWindowSize - 1], 1) << n;
    next_den = den_.data();
    next_mesic = mesic_.data();
  }
}

TEST_F(DayWindow, HugeDaysDoNotOverflow) {
  EXPECT_EQ(getNextDay(0x7FFFFFFF, 4, 2024, 2), 0);
  EXPECT_EQ(Entries(4), "255.4 0.4 1.4 2.4");
  EXPECT_EQ(getNextDay(-1, 4, 2024, 0), 0);
  EXPECT_EQ(Entries(2), "255.4 0.4");
}

TEST_F(DayWindow, NoWindowNoHarm) {
  next_den = nullptr;
  EXPECT_EQ(getNextDay(5, 3, 2024, 3), 0);
  next_den = den_.data();
  next_mesic = nullptr;
  EXPECT_EQ(getNextDay(5, 3, 2024, 3), 0);
  next_mesic = mesic_.data();
  EXPECT_EQ(den_[0], kUntouched);
}

}  // namespace
}  // namespace dorvel
