// From scanned entries to today's text: matching each entry against the day
// window, collecting it into the text of its day within the reading limits,
// and composing the day texts into the names or reminders text with its cut
// at 100 / 120 bytes. The readers (nacti_jmena, nacti_rmnd) are these steps
// around one file read; the day-file tools call the same steps to learn what
// the phone would show, or whether a date's text would be cut.
//
// Nothing here touches program state or allocates: the caller supplies the
// five day-text buffers and the window.
#pragma once

#include "daytext/dayscan.h"

namespace dorvel {

enum DayFileKind {
  kDayFileNames = 0,      // jmena.cfg / namedays.cfg -> dnesni_jmeno
  kDayFileReminders = 1,  // remind.cfg -> dnesni_poznamka
};

// One text per window entry 0..4; with maxPredict at most 3 only 0..3 fill.
inline constexpr int kDayTextCount = 5;
inline constexpr int kDayTextSize = 1024;
// Reading stops once the day texts together hold this many bytes ...
inline constexpr int kDayTextsFull = 512;
// ... and an entry's text is used up to this many bytes; an entry that would
// take the sum past this is not added and also stops the reading.
inline constexpr int kEntryTextMax = 512;
// Longest outputs; a longer composed text keeps its first (limit - 4) bytes
// followed by " ...".
inline constexpr int kNamesTextMax = 100;
inline constexpr int kRemindersTextMax = 120;

// Longest output of a kind, in bytes without the terminator.
int DayTextMax(int kind);

// The day texts of one reading. text[i] points to kDayTextSize bytes that
// the caller owns; length[i] is kept equal to strlen(text[i]).
struct DayTexts {
  char* text[kDayTextCount];
  int length[kDayTextCount];
};

// The window entries 0..last that entries are matched against (last is
// maxPredict as used, 0..3).
struct DayWindowView {
  const unsigned char* den;
  const unsigned char* mesic;
  int last;
};

// Empties all five day texts.
void DayTextsClear(DayTexts* texts);

enum DayAddResult {
  kDayAdded = 0,
  kDayStopFull,     // the day texts already held 512 bytes or more
  kDayStopTooLong,  // the sum with this entry's (cut) text reached 513
};

// Adds one matched entry to day text i: the separator when the day text is
// not empty, the reminders' "%d.%d.: " window date for a later day, then
// the first min(length, 512) bytes of `text`. Returns a DayAddResult; on a
// stop nothing is added.
int DayTextsAdd(DayTexts* texts, int kind, int i, const DayWindowView& window, const char* text,
                int length);

// What one entry did when matched against the window.
struct DayMatchOutcome {
  bool matched;  // it met a window day while the day texts were not full;
                 // for the reminders this is what sets the reminder markers
  bool stopped;  // it stopped the reading
  int added;     // the number of day texts it was added to
  int stop;      // the DayAddResult that stopped it, or kDayAdded
};

// Matches one complete entry (a kDayEventEntry of `buffer`) against window
// entries 0..last in ascending order, adding it to each day it meets.
DayMatchOutcome DayTextsMatch(DayTexts* texts, int kind, const DayWindowView& window,
                              const char* buffer, const DayScanEvent& entry);

// The outcome of a whole reading.
struct DayCollectOutcome {
  bool matched;      // some entry met the window (reminders: set the markers)
  bool stopped;      // a limit stopped the reading
  int stop_offset;   // where the stopping entry began, when stopped
  int end_offset;    // the 0 byte that ended the scan, when not stopped
};

// Scans `buffer` (ended by a 0 byte) and collects every matching entry until
// the end or a limit. The day texts are emptied first.
DayCollectOutcome DayTextsCollect(DayTexts* texts, int kind, const DayWindowView& window,
                                  const char* buffer);

// Composes the day texts 0..last into `out`, which holds DayTextMax(kind) + 1
// bytes: names put i plus signs before day i's text and "\n  " after every
// non-empty day text but the last day's; reminders put "\n-" between
// non-empty day texts. A composed text of more than DayTextMax(kind) bytes
// is cut to its first DayTextMax(kind) - 4 bytes and " ...". Returns the
// composed length before any cut, so a result above DayTextMax(kind) means
// the text was cut.
int DayTextsCompose(const DayTexts* texts, int kind, int last, char* out);

}  // namespace dorvel
