// The scanner of the day files (jmena.cfg, namedays.cfg, remind.cfg), kept
// as a piece of its own so that the readers on the phone and the day-file
// tools on the host see a file through exactly the same rules.
//
// A day file is read whole into one buffer that ends with a 0 byte. The
// scanner walks it once, byte by byte, with a state and two signed counters
// (day and month), and stops at each event that a user of the file cares
// about: an entry "D.M:text" is complete, a byte was dropped, a comment
// ended, or the scan has ended. It calls nobody and allocates nothing; the
// caller drives it:
//
//   DayScan scan;
//   DayScanInit(&scan, buffer);
//   DayScanEvent ev;
//   while (DayScanNext(&scan, &ev) != kDayEventEnd) {
//     if (ev.kind == kDayEventEntry) ... buffer + ev.text_start, ev.text_length ...
//   }
//
// The rules, per state (a byte is consumed unless it is only looked at):
//   line start  ';' (looked at)            -> comment
//               any other byte (looked at)  -> day, with day = month = 0
//   comment     0x20..0xFF skipped; 0x01..0x1F skipped -> line start;
//               0x00 -> end
//   day         '0'..'9': day = day * 10 + digit, then 31 if it reached 32;
//               '.' -> month; 0x00 -> end; any other byte is dropped, and
//               the day and month with it -> line start
//   month       '0'..'9': month = month * 10 + digit, then 12 if it reached
//               13; ':' -> text; 0x00 -> end; any other byte dropped as in day
//   text        0x20..0xFF belong to the text; 0x00..0x1F end it (and are
//               not part of it): the entry is complete; -> end after 0x00,
//               else line start
// So a line begins again after every dropped byte: leading blanks, blank
// lines and the LF of a CR LF pair are dropped one by one, and an entry may
// begin in the middle of a line that was being dropped. A day or month of 0
// (or an empty D or M) is reported as 0 and matches no date.
#pragma once

namespace dorvel {

enum DayScanState {
  kDayScanLineStart = 0,
  kDayScanComment,
  kDayScanDay,
  kDayScanMonth,
  kDayScanText,
  kDayScanEnd,
};

enum DayScanEventKind {
  kDayEventEntry = 1,  // an entry is complete
  kDayEventDropped,    // a byte did not fit the syntax and was dropped
  kDayEventComment,    // a comment line ended
  kDayEventEnd,        // a 0 byte ended the scan; every later call repeats this
};

// The scanner's whole state.
struct DayScan {
  const unsigned char* buffer;  // the file's bytes, ended by a 0 byte
  int pos;                      // offset of the next byte to look at
  int state;                    // a DayScanState
  int day;                      // counters of the entry being read
  int month;
  int start;                    // offset where the current line began
  int text_start;               // offset of the current text's first byte
  int day_digits;               // digits seen of D and of M
  int month_digits;
  bool day_clamped;             // a digit took the counter to 32 / 13 or more
  bool month_clamped;
};

// What DayScanNext stopped at. Offsets count bytes from the buffer's start.
struct DayScanEvent {
  int kind;          // a DayScanEventKind
  // Entry: where its D began. Dropped: the dropped byte. Comment: its ';'.
  // End: the 0 byte that ended the scan.
  int offset;
  // Entry and dropped: where the line that the scanner was reading began;
  // for a dropped byte, the digits between start and offset are dropped
  // with it. Comment: the same as offset.
  int start;
  // Entry and comment: the byte that ended it (0x00..0x1F); it is the 0 byte
  // when the entry or comment was the last thing in the buffer.
  int end;
  // Entry: the counters as matched (clamped), the text and its length in
  // bytes (not yet cut to 512), the digits of D and M and whether clamping
  // changed them. Comment: text_start/text_length span the comment after ';'.
  int day;
  int month;
  int text_start;
  int text_length;
  int day_digits;
  int month_digits;
  bool day_clamped;
  bool month_clamped;
};

// Starts a scan of `buffer`, which must contain a 0 byte (the readers store
// one after the bytes read).
void DayScanInit(DayScan* scan, const char* buffer);

// Runs the scan up to its next event, fills `event` and returns its kind.
int DayScanNext(DayScan* scan, DayScanEvent* event);

}  // namespace dorvel
