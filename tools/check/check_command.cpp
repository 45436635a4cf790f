// dorvel check: the first thing to run when the screen is wrong. It loads a
// phone folder as the program would and says, finding by finding, what is
// wrong, which setting or file it concerns, on which days it shows and how
// to fix it.
#include <CLI/CLI.hpp>

#include <ctime>
#include <filesystem>
#include <iostream>

#include "cli/commands.h"
#include "tools/check/phone_check.h"
#include "tools/command_line.h"
#include "tools/days/days.h"
#include "tools/days/drawn_chars.h"
#include "tools/wrapped_output.h"

namespace dorvel::tools {
namespace {

namespace fs = std::filesystem;
using check::CheckDate;

// Passed to CLI::App as its description, the text shown in the help above the options.
constexpr const char* kDescription =
    "Loads the phone folder DIR as the program would (its settings and the drive\n"
    "they are found on, the glyph folders, the day files, the layout on the\n"
    "screen) and reports every finding with its severity, the setting or file\n"
    "it concerns, the days it shows on and how to fix it. Nothing is written.\n";

// Set as the help footer below the options. The exit statuses it lists are those
// Findings::ExitStatus returns.
constexpr const char* kFooter =
    "Checked: the settings file (missing, short, not well-formed, values out of\n"
    "bounds); the glyph folders (not a phone path, no trailing '\\', missing,\n"
    "empty, the reminder folder not set while there are reminders, no image of\n"
    "the 8, images missing for characters the day files use, a capitals-only\n"
    "folder with Capital Font = No and the reverse); the day files as\n"
    "'dorvel days lint' reads them, in the settings' code page, and each file's\n"
    "encoding as a whole (UTF-8, the other setting's page, Windows-1251, ISO\n"
    "8859-2, KOI8-R); and on each day checked: nothing drawn, lines off the\n"
    "240 x 320 screen (every window of a marquee) or wider than the width\n"
    "limit, texts cut at their byte limits.\n"
    "\n"
    "Each fix offered has been tried first: applied to the settings and files in\n"
    "memory, the check ran again and found the finding gone and nothing new.\n"
    "\n"
    "Exit status: 0 no findings (notes at most), 1 warnings, 2 a usage error or\n"
    "an input that cannot be read or is not well-formed (an error finding).";

// Zero-padded, for example {2026, 3, 5} gives "2026-03-05". snprintf truncates to the 16-byte
// buffer rather than writing past it.
std::string Iso(const CheckDate& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Every date of the year in calendar order, 365 or 366 of them; February gains its 29th only in a
// leap year.
std::vector<CheckDate> WholeYear(int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<CheckDate> dates;
  for (int month = 1; month <= 12; ++month) {
    const int days = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
    for (int day = 1; day <= days; ++day) dates.push_back({year, month, day});
  }
  return dates;
}

// dorvel check's command line, made once (see ReusedParser).
struct CheckParser {
  // CLI11 writes the parsed options into these fields; they hold the results of the latest parse.
  struct Values {
    std::string root, date_text;
    bool year = false, as_json = false, verbose = false;
  } values;
  CLI::App app{kDescription, "dorvel check"};

  // --root is required, so a command line without it fails in parsing. --date, --year, --json and
  // -v are optional.
  CheckParser() {
    app.footer(kFooter);
    app.add_option("--root", values.root, "phone folder: one sub-folder per drive")
        ->required()
        ->type_name("DIR");
    app.add_option("--date", values.date_text, "the day to check (default: today)")
        ->type_name("YYYY-MM-DD");
    app.add_flag("--year", values.year, "every day of the year of --date, or of this year");
    app.add_flag("--json", values.as_json, "print the findings as JSON");
    app.add_flag("-v,--verbose", values.verbose,
                 "also every byte of a day file the phone draws as another character when the "
                 "whole file is in another encoding (one finding says so first)");
  }
};

}  // namespace

int CheckCommand(int argc, char** argv) {
  CheckParser& parser = ReusedParser<CheckParser>();
  // A status set here ends the command with it before any value below is read.
  if (auto status = ParseCommandLine(parser.app, argc, argv)) return *status;
  // The parsed values are copied out of the reused parser into locals.
  const std::string root = parser.values.root, date_text = parser.values.date_text;
  const bool year = parser.values.year, as_json = parser.values.as_json,
             verbose = parser.values.verbose;

  // The error_code overloads report a filesystem failure as false instead of throwing.
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::cerr << "dorvel check: --root '" << root << "' is not a folder"
              << (fs::exists(root, ec) ? "" : " (it does not exist)") << "\n";
    return kExitUsage;
  }
  CheckDate date{};
  // With no --date the day is today in local time. tm_year counts from 1900 and tm_mon from 0,
  // hence the +1900 and +1.
  if (date_text.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  } else if (auto parsed = days::ParseIsoDate(date_text)) {
    date = {parsed->year, parsed->month, parsed->day};
  } else {
    std::cerr << "dorvel check: --date takes a real date as YYYY-MM-DD, not '" << date_text
              << "'\n";
    return kExitUsage;
  }
  // Either way, dates holds at least one day, which front() and back() in the JSON rely on.
  const std::vector<CheckDate> dates = year ? WholeYear(date.year) : std::vector<CheckDate>{date};

  check::CheckOptions options;
  options.verbose = verbose;
  const check::CheckReport report = check::CheckPhoneFolder(root, dates, options);
  const check::Findings& findings = report.findings;
  // 2 if any error, 1 if any warning, otherwise 0; it is the process status for both output forms.
  const int status = findings.ExitStatus();
  const std::string page = days::PageName(report.page);
  if (as_json) {
    // ordered_json keeps the members in the order they are set here.
    nlohmann::ordered_json out;
    out["root"] = root;
    out["dates"] = {{"first", Iso(dates.front())}, {"last", Iso(dates.back())}, {"count", dates.size()}};
    out["settings"] = {{"file", report.settings_file.empty() ? nlohmann::ordered_json(nullptr)
                                                             : nlohmann::ordered_json(report.settings_file)},
                       {"read", report.settings_read}};
    out["code_page"] = page;
    out["errors"] = findings.Count(check::Severity::kError);
    out["warnings"] = findings.Count(check::Severity::kWarning);
    out["notes"] = findings.Count(check::Severity::kNote);
    out["status"] = status;
    // The empty array is the last member, so dump(2) ends in "[]\n}"; PrintJsonWithFindings looks
    // for that ending to stream the findings in its place.
    out["findings"] = nlohmann::ordered_json::array();
    // The findings are written as they are made: a day file may give
    // millions.
    check::PrintJsonWithFindings(std::cout, out.dump(2), findings);
    return status;
  }

  // Made before anything below is written to std::cout, and kept until the function returns.
  const WrappedOutput wrapped(std::cout);
  // Print gets the number of days checked, so it lists a finding's days only when more than one
  // day was checked.
  findings.Print(std::cout, dates.size());
  const auto errors = static_cast<std::size_t>(findings.Count(check::Severity::kError));
  const auto warnings = static_cast<std::size_t>(findings.Count(check::Severity::kWarning));
  const auto notes = static_cast<std::size_t>(findings.Count(check::Severity::kNote));
  std::string counts;
  // "no findings" only when all three counts are zero; otherwise all three are named, zeros
  // included.
  if (errors + warnings + notes == 0) {
    counts = "no findings";
  } else {
    counts = Count(errors, "error", "errors") + ", " +
             Count(warnings, "warning", "warnings") + ", " +
             Count(notes, "note", "notes");
  }
  // For example "the 365 days of 2026" with --year, or "2026-03-05" without it.
  const std::string days = year ? "the " + std::to_string(dates.size()) + " days of " +
                                      std::to_string(date.year)
                                : Iso(date);
  // The settings file is named if it was read. If it was not read, the defaults are reported,
  // along with the file they were written to when one is named.
  const std::string settings =
      report.settings_read          ? "settings " + report.settings_file
      : report.settings_file.empty() ? std::string("the default settings")
                                     : "the default settings, written to " + report.settings_file;
  std::cout << "dorvel check: " << root << " on " << days << ": " << counts << " (" << settings
            << ", code page " << page << ")\n";
  return status;
}

}  // namespace dorvel::tools
