// Dates written otherwise than D.M: (see entry_syntax.h).
#include "tools/days/entry_syntax.h"

#include <vector>

namespace dorvel::tools::days {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The line's leading date-like word: runs of digits and the separators
// between them, as found.
struct DateWord {
  std::vector<std::string_view> numbers;
  std::string separators;  // one between each two numbers, then what ends the word
  std::string_view rest;   // after the word and its ':' (if any)
  bool colon = false;      // a ':' ends the word
};

DateWord Split(std::string_view line) {
  DateWord word;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  while (i < line.size() && IsDigit(line[i])) {
    const std::size_t start = i;
    while (i < line.size() && IsDigit(line[i])) ++i;
    word.numbers.push_back(line.substr(start, i - start));
    if (i < line.size() && (line[i] == '.' || line[i] == '/' || line[i] == '-')) {
      word.separators.push_back(line[i++]);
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

std::string Entry(std::string_view day, std::string_view month, std::string_view text) {
  return std::string(day) + "." + std::string(month) + ":" + std::string(text);
}

}  // namespace

std::optional<DateFault> BadDate(std::string_view line) {
  const DateWord w = Split(line);
  const std::size_t n = w.numbers.size();
  if (n < 2) return std::nullopt;
  const std::string day(w.numbers[0]), month(w.numbers[1]);
  // D.M.: a full stop after the month, as dates are written in Czech.
  if (n == 2 && w.separators == ".." && w.colon)
    return DateFault{"the date " + day + "." + month + ". has a full stop before the colon",
                     Entry(day, month, w.rest)};
  // D.M.YYYY: a year, which an entry does not take (it comes back every year).
  if (n == 3 && w.separators.substr(0, 2) == ".." && w.colon)
    return DateFault{"the date has a year, which an entry does not take (it comes back every year)",
                     Entry(day, month, w.rest)};
  // YYYY-MM-DD.
  if (n == 3 && w.separators.substr(0, 2) == "--" && w.numbers[0].size() == 4 && w.colon) {
    std::string_view m = w.numbers[1], d = w.numbers[2];
    while (m.size() > 1 && m.front() == '0') m.remove_prefix(1);
    while (d.size() > 1 && d.front() == '0') d.remove_prefix(1);
    return DateFault{"the date is written year-month-day; an entry's date is day.month without a year",
                     Entry(d, m, w.rest)};
  }
  // D/M or D-M: another separator.
  if (n == 2 && (w.separators[0] == '/' || w.separators[0] == '-') && w.colon)
    return DateFault{std::string("the day and the month are separated by '") + w.separators[0] +
                         "', where an entry has a full stop",
                     Entry(day, month, w.rest)};
  // D.M text: no colon after the date.
  if (n == 2 && w.separators == "." && !w.colon)
    return DateFault{"no colon after the date " + day + "." + month, Entry(day, month, w.rest)};
  if (n == 2 && w.separators == ".." && !w.colon)
    return DateFault{"the date " + day + "." + month + ". has a full stop where the colon belongs",
                     Entry(day, month, w.rest)};
  return std::nullopt;
}

}  // namespace dorvel::tools::days
