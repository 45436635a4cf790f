// The day window: today and the days after it, as day and month only. The
// year serves only the length of February and is never advanced.
#include "daytext/daytext.h"
#include "service/state.h"

namespace dorvel {
namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

void FillDayWindow(unsigned char* den, unsigned char* mesic, int capacity, int day, int month,
                   int year, int n) {
  if (den == nullptr || mesic == nullptr || capacity < 2) return;
  if (n > capacity - 2) n = capacity - 2;
  // The day is counted in unsigned arithmetic: an odd day keeps counting up
  // and only its low 8 bits are stored, so a huge one must not overflow.
  unsigned d = static_cast<unsigned>(day);
  den[0] = static_cast<unsigned char>(d);
  mesic[0] = static_cast<unsigned char>(month);
  int k = 0;
  do {
    if (month >= 1 && month <= 12) {
      int length = kMonthDays[month - 1];
      if (month == 2 && IsLeapYear(year)) length = 29;
      // Only exact equality moves on to the next month, so a day past the
      // month's end (30.2, 31.4) keeps counting up within it.
      if (d == static_cast<unsigned>(length)) {
        d = 1;
        month = month == 12 ? 1 : month + 1;
      } else {
        ++d;
      }
    }
    // A month outside 1..12 repeats the same date in every entry.
    ++k;
    den[k] = static_cast<unsigned char>(d);
    mesic[k] = static_cast<unsigned char>(month);
  } while (k <= n);
}

int getNextDay(int day, int month, int year, int n) {
  FillDayWindow(next_den, next_mesic, kDayWindowSize, day, month, year, n);
  return 0;
}

}  // namespace dorvel
