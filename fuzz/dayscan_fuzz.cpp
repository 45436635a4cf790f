// The day-file scanner and the collecting steps on any bytes, for both kinds
// of day file and every window size: the scanner's events stay inside the
// buffer and in order, every day text stays within the reading limits and
// the composed text within its cap, with nothing written past any buffer.
//
// Input: kind and window size, the window's date (day, month, year), then
// the file's bytes.
#include <cstring>
#include <string>
#include <vector>

#include "daytext/daycollect.h"
#include "daytext/dayscan.h"
#include "daytext/daytext.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace dorvel;

// The longest a day text can get: the entries' 512 bytes plus one separator
// ("\n  " and up to 3 '+') and one reminder date ("255.255.: ").
constexpr int kDayTextsCap = kDayTextsFull + 6 + 10;
constexpr unsigned char kGuard = 0xA5;

void CheckScan(const std::string& buffer) {
  const int length = static_cast<int>(std::strlen(buffer.c_str()));
  DayScan scan;
  DayScanInit(&scan, buffer.c_str());
  DayScanEvent ev{};
  int events = 0;
  int last_offset = -1;
  for (;;) {
    const int kind = DayScanNext(&scan, &ev);
    FUZZ_CHECK(kind == ev.kind);
    FUZZ_CHECK(kind >= kDayEventEntry && kind <= kDayEventEnd);
    FUZZ_CHECK(ev.offset >= 0 && ev.offset <= length);
    // One event per byte at most, plus the end.
    FUZZ_CHECK(++events <= length + 1);
    if (kind == kDayEventEnd) {
      FUZZ_CHECK(ev.offset == length);
      break;
    }
    FUZZ_CHECK(ev.offset > last_offset || kind != kDayEventDropped);
    if (kind == kDayEventDropped) last_offset = ev.offset;
    FUZZ_CHECK(ev.start >= 0 && ev.start <= ev.offset);
    if (kind == kDayEventEntry || kind == kDayEventComment) {
      FUZZ_CHECK(ev.text_start >= ev.start && ev.text_length >= 0);
      FUZZ_CHECK(ev.text_start + ev.text_length == ev.end);
      FUZZ_CHECK(ev.end <= length);
      FUZZ_CHECK(static_cast<unsigned char>(buffer[ev.end]) < 0x20);
      for (int i = ev.text_start; i < ev.end; ++i)
        FUZZ_CHECK(static_cast<unsigned char>(buffer[i]) >= 0x20);
    }
    if (kind == kDayEventEntry) {
      FUZZ_CHECK(ev.day >= 0 && ev.day <= 31);
      FUZZ_CHECK(ev.month >= 0 && ev.month <= 12);
      FUZZ_CHECK(buffer[ev.text_start - 1] == ':');
    }
    if (kind == kDayEventComment) FUZZ_CHECK(buffer[ev.offset] == ';');
  }
  // The end repeats.
  FUZZ_CHECK(DayScanNext(&scan, &ev) == kDayEventEnd);
  FUZZ_CHECK(ev.offset == length);
}

void CheckCollect(const std::string& buffer, int kind, const DayWindowView& window) {
  // Day texts with guard bytes after each one's 1024 bytes.
  std::vector<unsigned char> storage(kDayTextCount * (kDayTextSize + 16), kGuard);
  DayTexts texts{};
  for (int i = 0; i < kDayTextCount; ++i)
    texts.text[i] = reinterpret_cast<char*>(&storage[i * (kDayTextSize + 16)]);
  const DayCollectOutcome outcome = DayTextsCollect(&texts, kind, window, buffer.c_str());
  int total = 0;
  for (int i = 0; i < kDayTextCount; ++i) {
    FUZZ_CHECK(texts.length[i] >= 0 && texts.length[i] < kDayTextSize);
    FUZZ_CHECK(static_cast<int>(std::strlen(texts.text[i])) == texts.length[i]);
    if (i > window.last) FUZZ_CHECK(texts.length[i] == 0);
    for (int g = 0; g < 16; ++g)
      FUZZ_CHECK(storage[i * (kDayTextSize + 16) + kDayTextSize + g] == kGuard);
    total += texts.length[i];
  }
  FUZZ_CHECK(total <= kDayTextsCap);
  const int length = static_cast<int>(std::strlen(buffer.c_str()));
  if (outcome.stopped) {
    FUZZ_CHECK(outcome.stop_offset >= 0 && outcome.stop_offset < length);
  } else {
    FUZZ_CHECK(outcome.end_offset == length);
  }

  const int max = DayTextMax(kind);
  std::vector<unsigned char> out(static_cast<std::size_t>(max) + 1 + 16, kGuard);
  const int composed = DayTextsCompose(&texts, kind, window.last, reinterpret_cast<char*>(out.data()));
  const int shown = static_cast<int>(std::strlen(reinterpret_cast<char*>(out.data())));
  FUZZ_CHECK(shown <= max);
  for (int g = 0; g < 16; ++g) FUZZ_CHECK(out[static_cast<std::size_t>(max) + 1 + g] == kGuard);
  if (composed > max) {
    FUZZ_CHECK(shown == max);
    FUZZ_CHECK(std::memcmp(out.data() + max - 4, " ...", 4) == 0);
  } else {
    FUZZ_CHECK(shown <= composed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dorvel::fuzz::Header header(data, size);
  const std::uint8_t mode = header.Byte();
  const int kind = mode & 1 ? kDayFileReminders : kDayFileNames;
  const int last = (mode >> 1) & 3;
  const int day = header.Byte();
  const int month = header.Byte();
  const int year = 1900 + header.Byte() * 2;
  // The readers put a 0 byte after what they read; the scan ends at the
  // first 0 byte whatever follows.
  const std::string buffer(header.Rest());

  CheckScan(buffer);
  unsigned char den[kDayTextCount + 1] = {};
  unsigned char mesic[kDayTextCount + 1] = {};
  FillDayWindow(den, mesic, kDayTextCount + 1, day, month, year, last);
  CheckCollect(buffer, kind, DayWindowView{den, mesic, last});
  return 0;
}
