// A day file as the phone reads it, as a piece the tools share: `dorvel days
// lint` prints its reports line by line, `dorvel check` turns them into
// findings about a whole phone folder. The program's own scanner walks the
// file; the program's own collecting and composing steps tell, for any
// date, whether the text would be cut or the reading stopped.
//
// Beside the file's bytes nothing grows with the file: the reports are
// handed on as the scan finds them, and the dates are worked out in one
// pass with a fixed state per date, so a day file of 200 MB is linted in
// its own size and a few megabytes.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "daytext/daycollect.h"
#include "daytext/dayscan.h"
#include "tools/font/drawing_codes.h"

namespace dorvel::tools::days {

// A warning about a date, as the lint prints it.
struct LintReport {
  int line;  // counted from 1
  std::string text;
};

// What the readers make of the file on one date.
struct LintDateOutcome {
  int length = 0;       // the composed text's length before any cut
  int max = 0;          // the longest text of the file's kind (100 or 120)
  bool cut = false;     // length > max: the phone shows max - 4 bytes and " ..."
  bool stopped = false;  // a limit stopped the reading at the entry on stop_line
  int stop_line = 0;
  int first_line = 0;  // the first entry that meets the date's window, 0 when none
  bool operator==(const LintDateOutcome&) const = default;
};

struct LintDate {
  int day, month, year;
};

class DayFileLint {
 public:
  // Takes `bytes` as a file of `kind` (kDayFileNames / kDayFileReminders)
  // whose bytes the phone reads in code page `page`. Its string's
  // terminating 0 ends the readers' buffer, as on the phone.
  DayFileLint(std::string bytes, int kind, FontCodePage page);

  int kind() const { return kind_; }
  FontCodePage page() const { return page_; }
  const std::string& bytes() const { return bytes_; }

  // Receives what the scan finds, in the order of the file (and so of its
  // lines).
  class Reports {
   public:
    virtual ~Reports() = default;
    // A complete entry D.M:text: `entry` is the scanner's event (the date as
    // matched, where its text lies in bytes()).
    virtual void Entry(int line, const DayScanEvent& entry) = 0;
    // A warning; `text` lasts until the call returns. `per_byte`: a byte
    // the phone draws as another character (or a byte-order mark it drops),
    // which the whole file's encoding, when it is another, says first.
    virtual void Warning(int line, std::string_view text, bool per_byte) = 0;
  };
  // The scanner's events of one walk over the file, kept for the next walk
  // to go through again rather than scan the bytes anew, up to a byte
  // budget: past it, the next walk goes on with the scanner from there.
  class Replay {
   public:
    explicit Replay(std::size_t budget = kBudget) : budget_words_(budget / sizeof(int)) {}
    static constexpr std::size_t kBudget = 16 << 20;

   private:
    friend class DayFileLint;
    bool Full() const { return used_ + kEventWords > budget_words_; }
    void Add(const DayScanEvent& event);
    int Next(std::size_t* at, DayScanEvent* event) const;
    static constexpr std::size_t kEventWords = 11;  // the most an event takes
    std::size_t budget_words_;
    // Made at the first event, as large as the budget and not cleared:
    // what lies past used_ is never read (a warnings-heavy file keeps
    // millions of words).
    std::unique_ptr<int[]> words_;
    std::size_t used_ = 0;
    DayScan resume_{};  // the scanner after the last event kept
  };

  // Walks the file with the program's scanner: every entry and every
  // warning (dropped bytes, clamped or impossible dates, long texts, bytes
  // drawn as another character, a 0 byte that ends the reading). With
  // `replay` filled by OnDates, its events are gone through first.
  void Scan(Reports& reports, const Replay* replay = nullptr) const;

  // The readers' work on each of `dates` with a window of that day and the
  // `last` days after it (maxPredict, 0..3), all in one pass over the file.
  // The scanner's events are kept in `keep` for Scan, when given.
  std::vector<LintDateOutcome> OnDates(std::span<const LintDate> dates, int last,
                                       Replay* keep = nullptr) const;
  // The warnings the lint prints for an outcome ("on 5.3 the names text
  // would be ..."); none when the file reads in full and uncut.
  std::vector<LintReport> DateWarnings(const LintDateOutcome& outcome, int day, int month) const;

 private:
  std::string bytes_;
  int kind_;
  FontCodePage page_;
};

}  // namespace dorvel::tools::days
