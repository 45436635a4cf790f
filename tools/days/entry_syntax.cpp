// Dates written otherwise than D.M: (see entry_syntax.h).
#include "tools/days/entry_syntax.h"

#include <algorithm>

namespace dorvel::tools::days {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The line's leading date-like word: runs of digits and the separators
// between them, as found. Only words of two or three numbers are dates;
// the first four are kept, and nothing is allocated: a warnings-heavy file
// asks this of every line dropped.
struct DateWord {
  static constexpr std::size_t kKept = 4;
  std::string_view numbers[kKept];
  std::size_t n = 0;  // the numbers found, kept or not
  char separators[kKept + 1] = {};  // one between each two numbers, then what ends the word
  std::size_t separator_count = 0;  // those found, kept or not
  std::string_view rest;   // after the word and its ':' (if any)
  bool colon = false;      // a ':' ends the word

  // The separators found, when they are no more than were kept.
  std::string_view Separators() const {
    return {separators, std::min(separator_count, kKept + 1)};
  }
};

DateWord Split(std::string_view line) {
  DateWord word;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  while (i < line.size() && IsDigit(line[i])) {
    const std::size_t start = i;
    while (i < line.size() && IsDigit(line[i])) ++i;
    if (word.n < DateWord::kKept) word.numbers[word.n] = line.substr(start, i - start);
    ++word.n;
    if (i < line.size() && (line[i] == '.' || line[i] == '/' || line[i] == '-')) {
      if (word.separator_count <= DateWord::kKept) word.separators[word.separator_count] = line[i];
      ++word.separator_count;
      ++i;
      continue;
    }
    break;
  }
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == ':') {
    word.colon = true;
    ++i;
  }
  word.rest = line.substr(i);
  return word;
}

// The entry as it should be written, into `out` (whose room is kept from
// one dropped line to the next).
void Entry(std::string& out, std::string_view day, std::string_view month, std::string_view text) {
  out.assign(day);
  out += '.';
  out += month;
  out += ':';
  out += text;
}

// "<before>D.M<after>" into `out`.
void WithDate(std::string& out, std::string_view before, std::string_view day,
              std::string_view month, std::string_view after) {
  out.assign(before);
  out += day;
  out += '.';
  out += month;
  out += after;
}

}  // namespace

bool BadDate(std::string_view line, DateFault* fault) {
  const DateWord w = Split(line);
  const std::size_t n = w.n;
  if (n != 2 && n != 3) return false;
  const std::string_view separators = w.Separators();
  const std::string_view day = w.numbers[0], month = w.numbers[1];
  // D.M.: a full stop after the month, as dates are written in Czech.
  if (n == 2 && separators == ".." && w.colon) {
    WithDate(fault->why, "the date ", day, month, ". has a full stop before the colon");
    Entry(fault->entry, day, month, w.rest);
    return true;
  }
  // D.M.YYYY: a year, which an entry does not take (it comes back every year).
  if (n == 3 && separators.substr(0, 2) == ".." && w.colon) {
    fault->why = "the date has a year, which an entry does not take (it comes back every year)";
    Entry(fault->entry, day, month, w.rest);
    return true;
  }
  // YYYY-MM-DD.
  if (n == 3 && separators.substr(0, 2) == "--" && w.numbers[0].size() == 4 && w.colon) {
    std::string_view m = w.numbers[1], d = w.numbers[2];
    while (m.size() > 1 && m.front() == '0') m.remove_prefix(1);
    while (d.size() > 1 && d.front() == '0') d.remove_prefix(1);
    fault->why = "the date is written year-month-day; an entry's date is day.month without a year";
    Entry(fault->entry, d, m, w.rest);
    return true;
  }
  // D/M or D-M: another separator.
  if (n == 2 && (separators[0] == '/' || separators[0] == '-') && w.colon) {
    fault->why = "the day and the month are separated by '";
    fault->why += separators[0];
    fault->why += "', where an entry has a full stop";
    Entry(fault->entry, day, month, w.rest);
    return true;
  }
  // D.M text: no colon after the date.
  if (n == 2 && separators == "." && !w.colon) {
    WithDate(fault->why, "no colon after the date ", day, month, "");
    Entry(fault->entry, day, month, w.rest);
    return true;
  }
  if (n == 2 && separators == ".." && !w.colon) {
    WithDate(fault->why, "the date ", day, month, ". has a full stop where the colon belongs");
    Entry(fault->entry, day, month, w.rest);
    return true;
  }
  return false;
}

}  // namespace dorvel::tools::days
