// A day file as the phone reads it, as a piece the tools share: `dorvel days
// lint` prints its reports line by line, `dorvel check` turns them into
// findings about a whole phone folder. The program's own scanner walks the
// file once; the program's own collecting and composing steps tell, for any
// date, whether the text would be cut or the reading stopped.
#pragma once

#include <string>
#include <vector>

#include "daytext/daycollect.h"
#include "tools/font/drawing_codes.h"

namespace dorvel::tools::days {

// One line of the lint's output.
struct LintReport {
  int line;  // counted from 1
  std::string text;  // empty for the listing of an entry, which is made when printed
  bool warning;      // false: the listing of an entry
  int entry = -1;    // the listing's entry, an index in entries()
};

// A complete entry D.M:text as the scanner found it.
struct LintEntry {
  int line;
  int day;  // as matched (clamped); 0 never matches
  int month;
  int text_start;  // offset of the text in the file
  int text_length;
};

// What the readers make of the file on one date.
struct LintDateOutcome {
  int length = 0;       // the composed text's length before any cut
  int max = 0;          // the longest text of the file's kind (100 or 120)
  bool cut = false;     // length > max: the phone shows max - 4 bytes and " ..."
  bool stopped = false;  // a limit stopped the reading at the entry on stop_line
  int stop_line = 0;
  int first_line = 0;  // the first entry that meets the date's window, 0 when none
};

class DayFileLint {
 public:
  // Scans `bytes` as a file of `kind` (kDayFileNames / kDayFileReminders)
  // whose bytes the phone reads in code page `page`.
  DayFileLint(std::vector<unsigned char> bytes, int kind, FontCodePage page);

  int kind() const { return kind_; }
  FontCodePage page() const { return page_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  // Every entry (a listing) and every warning of the scan, in the order
  // found. A listing's text ("5.3: Anna") is left to the printing, as a large
  // file lists a megabyte of them.
  const std::vector<LintReport>& reports() const { return reports_; }
  const std::vector<LintEntry>& entries() const { return entries_; }

  // The readers' work on day.month of `year` with a window of that day and
  // the `last` days after it (maxPredict, 0..3).
  LintDateOutcome OnDate(int day, int month, int year, int last) const;
  // The warnings the lint prints for that outcome ("on 5.3 the names text
  // would be ..."); none when the file reads in full and uncut.
  std::vector<LintReport> DateWarnings(const LintDateOutcome& outcome, int day, int month) const;

  // The line of a byte offset: LF, CR and CR LF each end one line.
  int LineOf(std::size_t offset) const;

 private:
  void Scan();

  std::vector<unsigned char> bytes_;
  std::vector<unsigned char> buffer_;  // the bytes and a 0 byte, as the readers hold them
  int kind_;
  FontCodePage page_;
  std::vector<std::size_t> line_starts_;
  std::vector<LintReport> reports_;
  std::vector<LintEntry> entries_;
  // The entries of each date (day * 13 + month, as matched: 0..31, 0..12),
  // in file order: a date's reading meets only the entries of its window's
  // days, so each date costs its own entries, not a pass over the file.
  std::vector<std::vector<int>> by_date_;
};

}  // namespace dorvel::tools::days
