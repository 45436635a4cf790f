// The day-file scanner and the collecting steps around it, on buffers built
// here: the scanner's state table event by event, the clamping, comments and
// dropped bytes, then matching against the window of 5 March, the reading
// limits, the separators and date prefixes, the composition and its cut.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daytext/daycollect.h"
#include "daytext/dayscan.h"
#include "daytext/daytext.h"
#include "service/state.h"

namespace dorvel {
namespace {

// The events of a whole scan in a compact form: E<offset>:<d>.<m>:<text>
// for an entry, D<offset> for a dropped byte, C<offset> for a comment and
// END<offset>.
std::string Events(const std::string& bytes) {
  // DayScanInit takes only a pointer, so the scan ends at the first 0 byte. A case built with an
  // explicit length can put a 0 inside, and the scan stops there, as the zero-byte cases expect.
  std::string buffer = bytes;  // std::string keeps a 0 byte after its end
  DayScan scan;
  DayScanInit(&scan, buffer.c_str());
  DayScanEvent ev;
  std::string out;
  // At most 100000 events are read. A scanner that never reports the end then gives a result
  // ending in " (no end)", which fails the comparison instead of hanging the test.
  for (int guard = 0; guard < 100000; ++guard) {
    const int kind = DayScanNext(&scan, &ev);
    // Events are joined by single spaces, with none before the first.
    if (!out.empty()) out += ' ';
    switch (kind) {
      case kDayEventEntry:
        // The entry's text is cut from the test's own buffer by text_start and text_length. The
        // event gives only the offsets, the day and the month.
        out += "E" + std::to_string(ev.offset) + ":" + std::to_string(ev.day) + "." +
               std::to_string(ev.month) + ":" + buffer.substr(ev.text_start, ev.text_length);
        break;
      case kDayEventDropped:
        out += "D" + std::to_string(ev.offset);
        break;
      case kDayEventComment:
        out += "C" + std::to_string(ev.offset);
        break;
      case kDayEventEnd:
        out += "END" + std::to_string(ev.offset);
        // Returning at the first end event makes every finished result end in END<offset>, the
        // offset of the terminating 0 byte, for example END1 for "5\0...".
        return out;
    }
  }
  // Reached only when the guard runs out without an end event.
  return out + " (no end)";
}

// One row of the table. bytes may hold 0 bytes when it is built with an explicit length, and
// events is the whole expected Events() string.
struct ScanCase {
  const char* name;
  std::string bytes;
  const char* events;
};

TEST(DayScanner, FollowsItsStateTable) {
  // Offsets count from the buffer's start. In "5.3:Anna\n5.3:Bob" the second entry starts at 9,
  // after eight bytes and the line end, and the end is at 16, the length. With CR LF the CR closes
  // the entry and its LF is reported as dropped, giving D9 and D18.
  const ScanCase cases[] = {
      {"empty file", "", "END0"},
      {"two entries", "5.3:Anna\n5.3:Bob", "E0:5.3:Anna E9:5.3:Bob END16"},
      {"last line without line end", "5.3:Anna", "E0:5.3:Anna END8"},
      {"CR LF line ends drop the LF", "5.3:Anna\r\n5.3:Bob\r\n",
       "E0:5.3:Anna D9 E10:5.3:Bob D18 END19"},
      {"no colon: the line is dropped byte by byte", "5.3 Anna\n", "D3 D4 D5 D6 D7 D8 END9"},
      {"an entry may begin inside a dropped line", "note 5.3:Anna",
       "D0 D1 D2 D3 D4 E5:5.3:Anna"
       " END13"},
      {"a second full stop drops the line", "5.3.:X", "D3 D4 D5 END6"},
      {"a tab ends the text", "5.3:Anna\tBob", "E0:5.3:Anna D9 D10 D11 END12"},
      {"empty text", "5.3:\n", "E0:5.3: END5"},
      {"text keeps colons, semicolons and high bytes", "5.3:a:b;c \xE1\xE9\x7F",
       "E0:5.3:a:b;c \xE1\xE9\x7F END13"},
      {"leading blanks", "  5.3:Anna", "D0 D1 E2:5.3:Anna END10"},
      {"byte-order mark", "\xEF\xBB\xBF" "5.3:Anna", "D0 D1 D2 E3:5.3:Anna END11"},
      {"blank lines", "\n\n5.3:A", "D0 D1 E2:5.3:A END7"},
      {"comments", ";a\r\n;b 5.3:x", "C0 D3 C4 END12"},
      {"a comment after a dropped byte", "x;y\n5.3:A", "D0 C1 E4:5.3:A END9"},
      {"';' inside a number is dropped", "5;3.1:A", "D1 E2:3.1:A END7"},
      {"comment alone", ";", "C0 END1"},
      {"zero byte inside ends the scan", std::string("5.3:A\n5.3:B\0" "5.3:C", 17),
       "E0:5.3:A E6:5.3:B END11"},
      {"zero byte in the day", std::string("5\0" "5.3:A", 7), "END1"},
      {"zero byte in the month", std::string("5.3\0:A", 6), "END3"},
      {"zero byte in a comment", std::string(";x\0" "5.3:A", 8), "C0 END2"},
      {"day clamped", "40.1:X", "E0:31.1:X END6"},
      {"month clamped", "1.15:X", "E0:1.12:X END6"},
      {"leading zeros", "0005.015:X", "E0:5.12:X END10"},
      {"huge numbers", "99999999999999999999.99999999999:X", "E0:31.12:X END34"},
      {"day 0", "0.3:X", "E0:0.3:X END5"},
      {"empty day and month", ".:X", "E0:0.0:X END3"},
      {"control byte where the day should be", "\x01" "5.3:A", "D0 E1:5.3:A END6"},
  };
  // A mismatch prints the case's name.
  for (const ScanCase& c : cases) EXPECT_EQ(Events(c.bytes), c.events) << c.name;
}

TEST(DayScanner, ClampsAfterEveryDigit) {
  // 3, 39 -> 31, 319 -> 31, ...: never a product beyond 319.
  struct Case {
    const char* line;
    int day, month;
    bool day_clamped, month_clamped;
    int day_digits, month_digits;
  };
  // Digit counts include leading zeros, and the clamped flags are set only when a value went over
  // its limit. "0031" is 4 digits and 31, not clamped. "300" goes 3, 30, 300 -> 31, with 3 digits,
  // clamped. ".:x" has no digits and gives 0.0.
  const Case cases[] = {
      {"31.12:x", 31, 12, false, false, 2, 2},
      {"32.13:x", 31, 12, true, true, 2, 2},
      {"3.9:x", 3, 9, false, false, 1, 1},
      {"300.100:x", 31, 12, true, true, 3, 3},
      {"0031.0012:x", 31, 12, false, false, 4, 4},
      {".:x", 0, 0, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    std::string buffer = c.line;
    DayScan scan;
    DayScanInit(&scan, buffer.c_str());
    DayScanEvent ev;
    // The ASSERT leaves the test if the first event is not an entry, because the field checks
    // below would then read another kind of event.
    ASSERT_EQ(DayScanNext(&scan, &ev), kDayEventEntry) << c.line;
    EXPECT_EQ(ev.day, c.day) << c.line;
    EXPECT_EQ(ev.month, c.month) << c.line;
    EXPECT_EQ(ev.day_clamped, c.day_clamped) << c.line;
    EXPECT_EQ(ev.month_clamped, c.month_clamped) << c.line;
    EXPECT_EQ(ev.day_digits, c.day_digits) << c.line;
    EXPECT_EQ(ev.month_digits, c.month_digits) << c.line;
  }
}

TEST(DayScanner, ReportsWhereThingsAre) {
  // Layout: "ab\n" is bytes 0-2 and the comment ";note" is 3-7, with its line end at 8. A blank is
  // at 9, "12.4:" at 10-14 and the text "Text here" at 15-23, then CR at 24 and LF at 25.
  std::string buffer = "ab\n;note\n 12.4:Text here\r\n";
  DayScan scan;
  DayScanInit(&scan, buffer.c_str());
  DayScanEvent ev;
  ASSERT_EQ(DayScanNext(&scan, &ev), kDayEventDropped);  // 'a'
  EXPECT_EQ(ev.offset, 0);
  ASSERT_EQ(DayScanNext(&scan, &ev), kDayEventDropped);  // 'b'
  ASSERT_EQ(DayScanNext(&scan, &ev), kDayEventDropped);  // '\n'
  ASSERT_EQ(DayScanNext(&scan, &ev), kDayEventComment);
  EXPECT_EQ(ev.offset, 3);
  // The comment's text leaves out the ';', and its end is the offset of its line end.
  EXPECT_EQ(buffer.substr(ev.text_start, ev.text_length), "note");
  EXPECT_EQ(ev.end, 8);
  ASSERT_EQ(DayScanNext(&scan, &ev), kDayEventDropped);  // ' '
  EXPECT_EQ(ev.offset, 9);
  ASSERT_EQ(DayScanNext(&scan, &ev), kDayEventEntry);
  EXPECT_EQ(ev.offset, 10);
  // The text starts right after "12.4:". Its end, 24, is the CR, which the entry takes, so only
  // the LF is left as a dropped byte.
  EXPECT_EQ(ev.text_start, 15);
  EXPECT_EQ(ev.text_length, 9);
  EXPECT_EQ(ev.end, 24);
  ASSERT_EQ(DayScanNext(&scan, &ev), kDayEventDropped);  // '\n' of CR LF
  // A dropped byte within a number reports where its line began.
  buffer = "12.x";
  // The same DayScan is started again on another buffer.
  DayScanInit(&scan, buffer.c_str());
  ASSERT_EQ(DayScanNext(&scan, &ev), kDayEventDropped);
  EXPECT_EQ(ev.offset, 3);
  EXPECT_EQ(ev.start, 0);
  // The end's offset, 4, is the terminating 0 byte after "12.x".
  ASSERT_EQ(DayScanNext(&scan, &ev), kDayEventEnd);
  EXPECT_EQ(ev.offset, 4);
  // The end repeats.
  ASSERT_EQ(DayScanNext(&scan, &ev), kDayEventEnd);
  // Calls after the end keep returning the end at the same offset, so a caller that calls again
  // still gets the end.
  EXPECT_EQ(ev.offset, 4);
}

// ------------------------------------------------------ collecting ----

struct Reading {
  std::string text;
  DayCollectOutcome outcome;
  // composed_length is what DayTextsCompose returns, the length before the cut. The text can be
  // shorter: in ComposedTextIsCutWithDots, 196 composed bytes give a 100-byte text.
  int composed_length;
};

// Reads `file` for the window of 5 March 2024 (or another date) with
// maxPredict `last`, as the readers do.
Reading Read(int kind, const std::string& file, int last, int day = 5, int month = 3) {
  // The window arrays are filled for day.month of 2024 through day `last`. A DayWindowView then
  // hands them to the collector, carrying `last` as well.
  unsigned char den[kDayWindowSize], mesic[kDayWindowSize];
  FillDayWindow(den, mesic, kDayWindowSize, day, month, 2024, last);
  // Each day text gets its own kDayTextSize bytes, owned by storage. texts only points into them,
  // so storage must live until Compose has run.
  std::vector<std::vector<char>> storage(kDayTextCount, std::vector<char>(kDayTextSize));
  DayTexts texts{};
  for (int i = 0; i < kDayTextCount; ++i) texts.text[i] = storage[i].data();
  const std::string buffer = file;
  Reading r;
  r.outcome = DayTextsCollect(&texts, kind, DayWindowView{den, mesic, last}, buffer.c_str());
  for (int i = 0; i < kDayTextCount; ++i) {
    // After every collection, each day text's recorded length must equal its C string length and
    // stay at most 528 bytes, whatever the file.
    EXPECT_EQ(texts.length[i], static_cast<int>(std::string(texts.text[i]).size()));
    EXPECT_LE(texts.length[i], 528);
  }
  // One byte past DayTextMax(kind) leaves room for the terminator. The 0x7F fill makes any byte
  // Compose did not write show up in the text.
  std::vector<char> out(static_cast<std::size_t>(DayTextMax(kind)) + 1, '\x7F');
  r.composed_length = DayTextsCompose(&texts, kind, last, out.data());
  r.text = out.data();
  return r;
}

// One file, read with the same `last` for both kinds. names and reminders are the composed texts,
// and matched is the reminders' outcome.
struct CollectCase {
  const char* name;
  std::string file;
  int last;
  const char* names;
  const char* reminders;
  bool matched;
};

TEST(DayTexts, MatchSeparateAndCompose) {
  // Names mark later window days with one '+' per day after today; reminders give them a "d.m.: "
  // prefix. A second entry of today is joined by "\n  *" in names and "\n-" in reminders. File
  // order does not matter: tomorrow first in the file still composes today first.
  const CollectCase cases[] = {
      {"empty file", "", 0, "", "", false},
      {"comments only", ";a\r\n;b 5.3:x", 0, "", "", false},
      {"two entries today", "5.3:Anna\n5.3:Bob", 0, "Anna\n  *Bob", "Anna\n-Bob", true},
      {"tomorrow only", "6.3:Carl", 1, "+Carl", "6.3.: Carl", true},
      {"tomorrow outside the window", "6.3:Carl", 0, "", "", false},
      {"today and tomorrow", "5.3:Anna\n6.3:Carl", 1, "Anna\n  +Carl", "Anna\n-6.3.: Carl", true},
      {"tomorrow first in the file", "6.3:Carl\n5.3:Anna", 1, "Anna\n  +Carl",
       "Anna\n-6.3.: Carl", true},
      {"names end in the separator", "5.3:Anna", 1, "Anna\n  ", "Anna", true},
      {"two entries of a later day", "6.3:A\n6.3:B", 1, "+A\n  +B", "6.3.: A\n-6.3.: B", true},
      {"days 0 and 2 of four", "5.3:Anna\n7.3:Carl", 3, "Anna\n  ++Carl\n  ",
       "Anna\n-7.3.: Carl", true},
      {"the last day", "8.3:Dan\n8.3:Eva", 3, "+++Dan\n  +++Eva", "8.3.: Dan\n-8.3.: Eva", true},
      {"no colon ignored", "5.3 Anna", 0, "", "", false},
      {"entry inside a dropped line", "note 5.3:Anna", 0, "Anna", "Anna", true},
      {"second full stop ignored", "5.3.:X", 0, "", "", false},
      {"tab ends the text", "5.3:Anna\tBob", 0, "Anna", "Anna", true},
      {"CR LF", "5.3:Anna\r\n5.3:Bob\r\n", 0, "Anna\n  *Bob", "Anna\n-Bob", true},
      {"byte-order mark and blanks", "\xEF\xBB\xBF  5.3:Anna", 0, "Anna", "Anna", true},
      {"high bytes stay", "5.3:\xE1\xE9", 0, "\xE1\xE9", "\xE1\xE9", true},
      {"zero byte ends the file", std::string("5.3:Anna\n\0" "5.3:Bob", 17), 0, "Anna", "Anna",
       true},
      {"day 0 never matches", "0.3:X", 0, "", "", false},
      {"empty text matches", "5.3:\n5.3:B", 0, "B", "B", true},
  };
  // Each file is read once per kind. Only the reminders' matched flag is checked, and no file here
  // is long enough to stop the names reading.
  for (const CollectCase& c : cases) {
    const Reading names = Read(kDayFileNames, c.file, c.last);
    const Reading reminders = Read(kDayFileReminders, c.file, c.last);
    EXPECT_EQ(names.text, c.names) << c.name;
    EXPECT_EQ(reminders.text, c.reminders) << c.name;
    EXPECT_EQ(reminders.outcome.matched, c.matched) << c.name;
    EXPECT_FALSE(names.outcome.stopped) << c.name;
  }
}

TEST(DayTexts, ClampedDatesMatchTheirClampedDay) {
  // 40.1 is clamped to 31.1 and then matches the window of 31 January; likewise 1.15 becomes 1.12.
  EXPECT_EQ(Read(kDayFileNames, "40.1:X", 0, 31, 1).text, "X");
  EXPECT_EQ(Read(kDayFileNames, "1.15:X", 0, 1, 12).text, "X");
  EXPECT_EQ(Read(kDayFileNames, "0.3:X", 0, 0, 3).text, "X");  // only an odd clock has day 0
}

TEST(DayTexts, AnEntryGoesIntoEveryWindowDayItEquals) {
  // A clock with month 0 repeats one date through the window.
  EXPECT_EQ(Read(kDayFileNames, "15.:X", 3, 15, 0).text, "X\n  +X\n  ++X\n  +++X");
  // In reminders the later days get the prefix "15.0.: " and are joined by "\n-", here over three
  // days.
  EXPECT_EQ(Read(kDayFileReminders, "15.:X", 2, 15, 0).text, "X\n-15.0.: X\n-15.0.: X");
}

// A line of date, colon, `length` fill bytes and a line end, date.size() + length + 2 bytes in
// all.
std::string Line(const std::string& date, int length, char fill) {
  return date + ":" + std::string(static_cast<std::size_t>(length), fill) + "\n";
}

TEST(DayTexts, LongEntryIsCutTo512AndFillsTheDayTexts) {
  // 600 bytes: the first 512 are used; the next matching entry stops the
  // reading (the day texts hold 512), and nothing after it is read.
  const std::string file = Line("5.3", 600, 'a') + "5.3:b\n6.3:c\n";
  const Reading r = Read(kDayFileReminders, file, 1);
  EXPECT_TRUE(r.outcome.stopped);
  EXPECT_EQ(r.outcome.stop_offset, 605);
  EXPECT_EQ(r.composed_length, 512);
  EXPECT_EQ(r.text, std::string(116, 'a') + " ...");
  EXPECT_TRUE(r.outcome.matched);
}

TEST(DayTexts, EntryThatWouldPassTheLimitStopsTheReading) {
  // The long entry starts at 6, after "5.3:b\n". 1 + 512 passes 512, so it stops the reading, and
  // neither 6.3:c nor 5.3:d is read.
  const std::string file = "5.3:b\n" + Line("5.3", 600, 'a') + "6.3:c\n5.3:d\n";
  for (int kind : {kDayFileNames, kDayFileReminders}) {
    const Reading r = Read(kind, file, 1);
    EXPECT_TRUE(r.outcome.stopped);
    EXPECT_EQ(r.outcome.stop_offset, 6);
    EXPECT_EQ(r.text, kind == kDayFileNames ? "b\n  " : "b");
  }
}

TEST(DayTexts, LimitsCountWhatTheDayTextsHold) {
  struct Case {
    const char* name;
    std::string file;
    int kind;
    bool stopped;
    int composed;  // composed length
  };
  const Case cases[] = {
      // 500 + 12 = 512: added. The day text then holds 516 bytes with its
      // separator; the names text adds "\n  " after it (window of 3 days).
      {"sum 512 is added", Line("5.3", 500, 'a') + Line("5.3", 12, 'b'), kDayFileNames, false,
       519},
      // 500 + 13 = 513: not added, and the reading stops.
      {"sum 513 stops", Line("5.3", 500, 'a') + Line("5.3", 13, 'b') + "5.3:c\n", kDayFileNames,
       true, 503},
      // The separators already in the day texts count: 500 + "\n  *" + 8 is
      // 512, so the next entry, however short, stops the reading.
      {"separators count", Line("5.3", 500, 'a') + Line("5.3", 8, 'b') + "5.3:c\n",
       kDayFileNames, true, 515},
      // So do the date prefixes: "6.3.: " + 506 bytes is 512.
      {"date prefixes count", Line("6.3", 506, 'a') + "7.3:c\n", kDayFileReminders, true, 512},
      {"entry of exactly 512", Line("5.3", 512, 'a') + "5.3:c\n", kDayFileReminders, true, 512},
      {"entry of 513 is cut", Line("5.3", 513, 'a'), kDayFileReminders, false, 512},
  };
  for (const Case& c : cases) {
    // In the reminders cases, an entry of exactly 512 fills the texts, so "5.3:c" stops the
    // reading. A single 513-byte entry is only cut to 512, and nothing stops.
    const Reading r = Read(c.kind, c.file, 2);
    EXPECT_EQ(r.outcome.stopped, c.stopped) << c.name;
    EXPECT_EQ(r.composed_length, c.composed) << c.name;
  }
}

TEST(DayTexts, ComposedTextIsCutWithDots) {
  // Twenty entries Name00..Name19 for today.
  std::string file;
  std::string names_full, reminders_full;
  for (int k = 0; k < 20; ++k) {
    // Zero-padding makes every name six bytes. names_full is therefore 20 * 6 + 19 * 4 = 196 bytes
    // and reminders_full 20 * 6 + 19 * 2 = 158.
    const std::string name = std::string("Name") + (k < 10 ? "0" : "") + std::to_string(k);
    file += "5.3:" + name + "\n";
    names_full += (k ? "\n  *" : "") + name;
    reminders_full += (k ? "\n-" : "") + name;
  }
  const Reading names = Read(kDayFileNames, file, 0);
  // Names are cut to their first 96 bytes plus " ...", 100 in all, yet composed_length still
  // reports the full 196.
  EXPECT_EQ(names.text, names_full.substr(0, 96) + " ...");
  EXPECT_EQ(names.text.size(), 100u);
  EXPECT_EQ(names.composed_length, static_cast<int>(names_full.size()));
  const Reading reminders = Read(kDayFileReminders, file, 0);
  // Reminders allow 120 bytes: 116 kept bytes and " ...".
  EXPECT_EQ(reminders.text, reminders_full.substr(0, 116) + " ...");
  EXPECT_EQ(reminders.text.size(), 120u);
}

TEST(DayTexts, CutBoundaries) {
  struct Case {
    int kind;
    int length;
    std::string text;
  };
  // 100 and 120 bytes fit their kind whole. One byte more cuts the text to 96 or 116 bytes plus "
  // ...", still 100 or 120 in all.
  const Case cases[] = {
      {kDayFileNames, 100, std::string(100, 'n')},
      {kDayFileNames, 101, std::string(96, 'n') + " ..."},
      {kDayFileReminders, 120, std::string(120, 'r')},
      {kDayFileReminders, 121, std::string(116, 'r') + " ..."},
  };
  for (const Case& c : cases) {
    const char fill = c.kind == kDayFileNames ? 'n' : 'r';
    EXPECT_EQ(Read(c.kind, Line("5.3", c.length, fill), 0).text, c.text) << c.length;
  }
  // The cut may fall inside a separator: 94 bytes, "\n  *", more.
  const std::string file = Line("5.3", 94, 'x') + "5.3:yyyyyyyy\n";
  // 94 'x' plus "\n " make up the 96 kept bytes. The " ..." then follows the separator's first
  // blank, and the text ends "\n  ...".
  EXPECT_EQ(Read(kDayFileNames, file, 0).text, std::string(94, 'x') + "\n  ...");
}

}  // namespace
}  // namespace dorvel
