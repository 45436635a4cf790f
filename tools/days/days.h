// The subcommands of `dorvel days`, one function each, behind the command
// line of days_command.cpp. Each returns the exit status and prints its own
// messages ("dorvel days: ..." on standard error).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "tools/font/drawing_codes.h"

namespace dorvel::tools::days {

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

// "YYYY-MM-DD" as a real calendar date.
std::optional<Date> ParseIsoDate(const std::string& text);

// What the phone folder `root` shows on `date`, read by the program's own
// start-up on a simulated phone whose drives are all read-only: the text
// the phone draws, or with `by_day` one line per date of the window.
struct ShowOptions {
  std::string root;
  Date date;
  std::optional<int> days;  // overrides maxPredict for this run
  bool by_day = false;
};
int ShowDays(const ShowOptions& options);

struct LintOptions {
  std::string root;  // phone folder, when FILE is a phone path
  std::string file;  // "-": standard input; empty with `root`: the phone's own day files
  std::optional<FontCodePage> codepage;  // default: root's settings, else by the file's name
  std::optional<int> kind;               // kDayFileNames / kDayFileReminders; default by name
  int days = 0;                          // maxPredict for the cut check
  bool quiet = false;                    // warnings only
};
int LintDayFile(const LintOptions& options);

// IN or OUT "-" is standard input / output. `to` (decode) and `from`
// (encode) name the encoding of the text side, UTF-8 when empty; any
// encoding iconv knows.
int DecodeDayFile(FontCodePage page, const std::string& in, const std::string& out,
                  const std::string& to = {});
int EncodeDayFile(FontCodePage page, const std::string& in, const std::string& out,
                  std::optional<char32_t> replacement, const std::string& from = {});

// What --map FROM=TO asks: each FROM written as TO (empty: left out).
using CharacterMap = std::map<char32_t, std::u32string>;

struct ImportOptions {
  FontCodePage page = FontCodePage::kCzSk;
  std::string file;                     // "-": standard input
  std::optional<char32_t> replacement;  // for every character the code page lacks
  CharacterMap map;
  std::string out;  // empty or "-": standard output
};
int ImportCalendar(const ImportOptions& options);

}  // namespace dorvel::tools::days
