// Matching scanned entries against the day window, collecting them into the
// day texts within the reading limits, and composing the day texts into
// the names or reminders text (see daytext/daycollect.h).
#include "daytext/daycollect.h"

#include "platform/firmware.h"

namespace dorvel {
namespace {

// Appends bytes to day text i; the limits keep every day text far below its
// 1024 bytes (at most 512 bytes of entries, plus one separator of at most
// 6 bytes and one date of at most 10, "255.255.: ").
void Put(DayTexts* t, int i, const char* bytes, int count) {
  memcpy(t->text[i] + t->length[i], bytes, static_cast<std::size_t>(count));
  t->length[i] += count;
  t->text[i][t->length[i]] = '\0';
}

// Writes the composed text into a buffer of `cap` bytes plus terminator,
// counting every byte offered, so that the composed length is known without
// a buffer of its full size.
struct Composer {
  char* out;
  int cap;
  int length;

  void Add(const char* bytes, int count) {
    for (int k = 0; k < count; ++k, ++length) {
      if (length < cap) out[length] = bytes[k];
    }
  }
  void Add(char c) { Add(&c, 1); }
};

}  // namespace

int DayTextMax(int kind) {
  return kind == kDayFileReminders ? kRemindersTextMax : kNamesTextMax;
}

void DayTextsClear(DayTexts* texts) {
  for (int i = 0; i < kDayTextCount; ++i) {
    texts->text[i][0] = '\0';
    texts->length[i] = 0;
  }
}

int DayTextsAdd(DayTexts* texts, int kind, int i, const DayWindowView& window, const char* text,
                int length) {
  // The sums count the separators and dates already in the day texts, not
  // those this entry is about to add.
  int total = 0;
  for (int k = 0; k < kDayTextCount; ++k) total += texts->length[k];
  if (total >= kDayTextsFull) return kDayStopFull;
  if (length > kEntryTextMax) length = kEntryTextMax;
  if (total + length > kEntryTextMax) return kDayStopTooLong;

  if (texts->length[i] != 0) {
    if (kind == kDayFileReminders) {
      Put(texts, i, "\n-", 2);
    } else {
      Put(texts, i, "\n  ", 3);
      if (i == 0) {
        Put(texts, i, "*", 1);
      } else {
        for (int k = 0; k < i; ++k) Put(texts, i, "+", 1);
      }
    }
  }
  if (kind == kDayFileReminders && i >= 1) {
    char date[16];
    const int n = sprintf(date, "%d.%d.: ", window.den[i], window.mesic[i]);
    Put(texts, i, date, n);
  }
  Put(texts, i, text, length);
  return kDayAdded;
}

DayMatchOutcome DayTextsMatch(DayTexts* texts, int kind, const DayWindowView& window,
                              const char* buffer, const DayScanEvent& entry) {
  DayMatchOutcome outcome{false, false, 0, kDayAdded};
  for (int i = 0; i <= window.last && i < kDayTextCount; ++i) {
    if (entry.day != window.den[i] || entry.month != window.mesic[i]) continue;
    const int result =
        DayTextsAdd(texts, kind, i, window, buffer + entry.text_start, entry.text_length);
    if (result != kDayStopFull) outcome.matched = true;
    if (result != kDayAdded) {
      outcome.stopped = true;
      outcome.stop = result;
      break;
    }
    ++outcome.added;
  }
  return outcome;
}

DayCollectOutcome DayTextsCollect(DayTexts* texts, int kind, const DayWindowView& window,
                                  const char* buffer) {
  DayCollectOutcome outcome{false, false, 0, 0};
  DayTextsClear(texts);
  DayScan scan;
  DayScanInit(&scan, buffer);
  DayScanEvent ev;
  while (DayScanNext(&scan, &ev) != kDayEventEnd) {
    if (ev.kind != kDayEventEntry) continue;
    const DayMatchOutcome m = DayTextsMatch(texts, kind, window, buffer, ev);
    if (m.matched) outcome.matched = true;
    if (m.stopped) {
      outcome.stopped = true;
      outcome.stop_offset = ev.offset;
      return outcome;
    }
  }
  outcome.end_offset = ev.offset;
  return outcome;
}

int DayTextsCompose(const DayTexts* texts, int kind, int last, char* out) {
  const int max = DayTextMax(kind);
  Composer c{out, max, 0};
  for (int i = 0; i <= last && i < kDayTextCount; ++i) {
    if (texts->length[i] == 0) continue;
    if (kind == kDayFileReminders) {
      if (i >= 1 && c.length != 0) c.Add("\n-", 2);
      c.Add(texts->text[i], texts->length[i]);
    } else {
      for (int k = 0; k < i; ++k) c.Add('+');
      c.Add(texts->text[i], texts->length[i]);
      // Also after the last non-empty day text when a later day of the
      // window is empty: the names text then ends in its separator.
      if (last != 0 && i != last) c.Add("\n  ", 3);
    }
  }
  if (c.length > max) {
    // The cut counts bytes and may fall inside a separator.
    const char* dots = " ...";
    for (int k = 0; k < 4; ++k) out[max - 4 + k] = dots[k];
    out[max] = '\0';
  } else {
    out[c.length] = '\0';
  }
  return c.length;
}

}  // namespace dorvel
