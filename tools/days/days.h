// The subcommands of `dorvel days`, one function each, behind the command
// line of days_command.cpp. Each returns the exit status and prints its own
// messages ("dorvel days: ..." on standard error).
#pragma once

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

// The display text of the phone folder `root` on `date`, read by the
// program's own start-up on a simulated phone whose drives are all
// read-only; `days` overrides maxPredict for this run.
int ShowDays(const std::string& root, const Date& date, std::optional<int> days);

struct LintOptions {
  std::string root;  // phone folder, when FILE is a phone path
  std::string file;
  std::optional<FontCodePage> codepage;  // default: by the file's name
  std::optional<int> kind;               // kDayFileNames / kDayFileReminders; default by name
  int days = 0;                          // maxPredict for the cut check
  bool quiet = false;                    // warnings only
};
int LintDayFile(const LintOptions& options);

// IN or OUT "-" is standard input / output.
int DecodeDayFile(FontCodePage page, const std::string& in, const std::string& out);
int EncodeDayFile(FontCodePage page, const std::string& in, const std::string& out,
                  std::optional<char32_t> replacement);

int ImportCalendar(FontCodePage page, const std::string& file,
                   std::optional<char32_t> replacement);

}  // namespace dorvel::tools::days
