// The two readers of the day files: nacti_jmena (name days, into
// dnesni_jmeno) and nacti_rmnd (reminders, into dnesni_poznamka). Each call
// fills the day window from today's date, reads its whole file with one read
// into one buffer, scans it once and composes the matched entries of today
// and the next maxPredict days. Every failure (no file, no memory, a failed
// read) leaves the text empty and is not reported.
#include "daytext/daycollect.h"
#include "daytext/daytext.h"
#include "encoding/codepage.h"
#include "service/state.h"
#include "settings/settings.h"

namespace dorvel {
namespace {

constexpr char kNamesFileCzSk[] = "4:\\ZBin\\etc\\jmena.cfg";
constexpr char kNamesFileRuInt[] = "4:\\ZBin\\etc\\namedays.cfg";

void SetMarker(unsigned char* marker, unsigned value) {
  if (marker != nullptr) *marker = static_cast<unsigned char>(value);
}

// Reads `path` for the window of today and fills `output` (none after a
// failed start-up allocation: the file is then still read, so the markers
// keep their meaning). Returns whether an entry matched the window.
bool ReadDayFile(int kind, const char* path, const CalendarDate& today, char* output) {
  const int last = MaxPredictInUse();
  getNextDay(today.day, today.month, static_cast<int>(today.year), last);
  if (output != nullptr) output[0] = '\0';
  if (next_den == nullptr || next_mesic == nullptr) return false;
  const DayWindowView window{next_den, next_mesic, last};

  DayTexts texts{};
  int got = 0;
  for (; got < kDayTextCount; ++got) {
    texts.text[got] = static_cast<char*>(malloc(kDayTextSize));
    if (texts.text[got] == nullptr) break;
  }
  bool matched = false;
  if (got == kDayTextCount) {
    DayTextsClear(&texts);
    unsigned error = 0;
    unsigned error2 = 0;
    const int handle = FileOpen(path, kOpenRead, 0, &error);
    if (handle != -1) {
      const int size = FileSeek(handle, 0, 2, &error, &error2);
      FileSeek(handle, 0, 0, &error, &error2);
      // A size the firmware could not tell is treated as an empty file.
      char* contents =
          size >= 0 ? static_cast<char*>(malloc(static_cast<std::size_t>(size) + 1)) : nullptr;
      if (contents != nullptr) {
        int count = FileRead(handle, contents, size, &error);
        if (count < 0) count = 0;  // a failed read is an empty file
        if (count > size) count = size;
        contents[count] = '\0';
        matched = DayTextsCollect(&texts, kind, window, contents).matched;
      }
      FileClose(handle, &error);
      if (contents != nullptr) free(contents);
    }
    if (output != nullptr) DayTextsCompose(&texts, kind, last, output);
  }
  for (int i = 0; i < got; ++i) free(texts.text[i]);
  return matched;
}

}  // namespace

const char* NamesFilePath(int codepage) {
  return codepage == kCodePageRuInt ? kNamesFileRuInt : kNamesFileCzSk;
}

int nacti_jmena() {
  CalendarDate today{};
  ClockTime time{};
  DateTimeNow(&today, &time);
  SetMarker(load_den, today.day);
  SetMarker(load_mesic, today.month);
  ReadDayFile(kDayFileNames, NamesFilePath(CodePageInUse()), today, dnesni_jmeno);
  return 0;
}

int nacti_rmnd() {
  CalendarDate today{};
  ClockTime time{};
  DateTimeNow(&today, &time);
  SetMarker(rmnd_den, 0);
  SetMarker(rmnd_mesic, 0);
  // A matching reminder of any window day, tomorrow's included, marks today.
  if (ReadDayFile(kDayFileReminders, kRemindersFilePath, today, dnesni_poznamka)) {
    SetMarker(rmnd_den, today.day);
    SetMarker(rmnd_mesic, today.month);
  }
  return 0;
}

}  // namespace dorvel
