// dorvel days: the tools around the day files (jmena.cfg, namedays.cfg,
// remind.cfg). They read every file through the program's own scanner,
// readers and code-page steps, so they see a file as the phone sees it.
#include <CLI/CLI.hpp>

#include <chrono>
#include <ctime>
#include <iostream>

#include "cli/commands.h"
#include "daytext/daycollect.h"
#include "tools/command_line.h"
#include "tools/days/days.h"
#include "tools/days/drawn_chars.h"

namespace dorvel::tools {
namespace {

constexpr int kExitUsage = 2;

days::Date Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// One character given on the command line (UTF-8), for --replace.
std::optional<char32_t> OneCharacter(const std::string& text) {
  std::size_t pos = 0;
  if (text.empty()) return std::nullopt;
  auto ch = days::NextUtf8(text, pos);
  if (!ch || pos != text.size()) return std::nullopt;
  return ch;
}

}  // namespace

int DaysCommand(int argc, char** argv) {
  CLI::App app{
      "Tools for the day files: the name-day calendar (4:\\ZBin\\etc\\jmena.cfg with CZ/SK, "
      "namedays.cfg with RU/Int) and the reminders (remind.cfg). Each line is D.M:text in the "
      "code page of the settings' \"Code Page\": cz (CZ/SK, a Windows-1250 variant) or ru "
      "(RU/Int, a code page 866 variant).",
      "dorvel days"};
  app.require_subcommand(1);

  // show
  std::string root, date_text;
  int days_count = -1;
  auto* show = app.add_subcommand("show", "print what the phone shows on a date");
  show->footer(
      "Print, as UTF-8, what the phone shows on a date (the display text): the program starts on "
      "a simulated phone over the phone folder and reads its settings and day files. Nothing is "
      "written into the folder; without a settings file the defaults are in force.");
  show->add_option("--root", root, "phone folder")->required()->type_name("DIR");
  show->add_option("--date", date_text, "the phone's date (default: today)")
      ->type_name("YYYY-MM-DD");
  show->add_option("--days", days_count, "next days shown besides today, for this run only "
                                         "(overrides the settings' maxPredict)")
      ->check(CLI::Range(0, 3))
      ->type_name("N");

  // lint
  days::LintOptions lint_options;
  std::string lint_codepage, lint_kind;
  auto* lint = app.add_subcommand("lint", "check a day file as the phone reads it");
  lint->footer(
      "Read a day file with the program's own scanner and report, by line: each entry's date; "
      "dates clamped to another day (40.1 is 31.1); dates that never occur; bytes the scanner "
      "drops; texts over 512 bytes; bytes drawn as another character than the file's code page "
      "means; dates whose composed text the phone cuts (over 100 bytes of names, 120 of "
      "reminders). Exit status 0 when clean, 1 with warnings, 2 when the file cannot be read.");
  lint->add_option("FILE", lint_options.file, "day file (a phone path with --root)")->required();
  lint->add_option("--root", lint_options.root, "phone folder in which FILE is a phone path")
      ->type_name("DIR");
  lint->add_option("--codepage", lint_codepage,
                   "cz or ru (default: ru for namedays.cfg, else cz)");
  lint->add_option("--kind", lint_kind,
                   "names or reminders (default: reminders for remind.cfg, else names)");
  lint->add_option("--days", lint_options.days,
                   "next days shown besides today (maxPredict) for the check of cut texts")
      ->check(CLI::Range(0, 3))
      ->type_name("N");
  lint->add_flag("-q,--quiet", lint_options.quiet, "print warnings only, not every entry");

  // decode / encode
  std::string codepage, in, out, replace;
  auto* decode = app.add_subcommand("decode", "8-bit day file to UTF-8 text of what the phone draws");
  decode->footer(
      "Write, as UTF-8, what the phone draws for each byte of an 8-bit day file: the byte "
      "through the program's steps to its drawing code, then that code's character in the glyph "
      "fonts' code page (Windows-1250 with cz, Windows-1251 with ru). Bytes below 0x20 pass "
      "through. IN or OUT '-' is standard input or output.");
  decode->add_option("--codepage", codepage, "cz or ru")->required();
  decode->add_option("IN", in, "8-bit day file")->required();
  decode->add_option("OUT", out, "UTF-8 text to write")->required();

  auto* encode = app.add_subcommand("encode", "UTF-8 text to 8-bit day file");
  encode->footer(
      "Turn a UTF-8 day file into the 8-bit file the phone reads (the inverse of decode). A "
      "character the phone cannot draw is an error naming its line and column (counted from 1, "
      "in characters), and nothing is written. Where several bytes draw the same character, the "
      "byte that means it in the file's code page is written, else the lowest.");
  encode->add_option("--codepage", codepage, "cz or ru")->required();
  encode->add_option("--replace", replace, "write this character for every one the phone "
                                           "cannot draw")
      ->type_name("CHAR");
  encode->add_option("IN", in, "UTF-8 text")->required();
  encode->add_option("OUT", out, "8-bit day file to write")->required();

  // import
  std::string calendar_file;
  auto* import = app.add_subcommand("import", "BSD calendar file to day-file lines");
  import->footer(
      "Convert a calendar file of the BSD calendar program into day-file lines D.M:text in a "
      "code page, to standard output. Understands MM/DD<TAB>text, Mon DD<TAB>text and DD "
      "Mon<TAB>text, continuation lines (a leading tab), LANG= lines, C comments, #include of "
      "files beside it or in /usr/share/calendar and #ifndef/#define/#endif. Lines it cannot "
      "convert (Easter, weekday rules, wildcards, characters the code page lacks) are listed on "
      "standard error with file and line; the exit status is then 1.");
  import->add_option("FILE", calendar_file, "calendar file")->required();
  import->add_option("--codepage", codepage, "cz or ru")->required();
  import->add_option("--replace", replace, "write this character for every one the phone "
                                           "cannot draw")
      ->type_name("CHAR");

  if (auto status = ParseCommandLine(app, argc, argv)) return *status;

  auto parse_codepage = [](const std::string& text) -> std::optional<FontCodePage> {
    auto page = days::ParseCodePage(text);
    if (!page) std::cerr << "dorvel days: --codepage takes cz or ru, not '" << text << "'\n";
    return page;
  };
  std::optional<char32_t> replacement;
  if (!replace.empty() || (encode->parsed() && encode->count("--replace")) ||
      (import->parsed() && import->count("--replace"))) {
    replacement = OneCharacter(replace);
    if (!replacement) {
      std::cerr << "dorvel days: --replace takes one character, not '" << replace << "'\n";
      return kExitUsage;
    }
  }

  if (show->parsed()) {
    days::Date date = Today();
    if (!date_text.empty()) {
      auto parsed = days::ParseIsoDate(date_text);
      if (!parsed) {
        std::cerr << "dorvel days: --date takes a real date as YYYY-MM-DD, not '" << date_text
                  << "'\n";
        return kExitUsage;
      }
      date = *parsed;
    }
    return days::ShowDays(root, date,
                          days_count >= 0 ? std::optional<int>(days_count) : std::nullopt);
  }
  if (lint->parsed()) {
    if (!lint_codepage.empty()) {
      lint_options.codepage = parse_codepage(lint_codepage);
      if (!lint_options.codepage) return kExitUsage;
    }
    if (!lint_kind.empty()) {
      if (lint_kind == "names") {
        lint_options.kind = kDayFileNames;
      } else if (lint_kind == "reminders") {
        lint_options.kind = kDayFileReminders;
      } else {
        std::cerr << "dorvel days: --kind takes names or reminders, not '" << lint_kind << "'\n";
        return kExitUsage;
      }
    }
    return days::LintDayFile(lint_options);
  }
  auto page = parse_codepage(codepage);
  if (!page) return kExitUsage;
  if (decode->parsed()) return days::DecodeDayFile(*page, in, out);
  if (encode->parsed()) return days::EncodeDayFile(*page, in, out, replacement);
  if (import->parsed()) return days::ImportCalendar(*page, calendar_file, replacement);
  return kExitUsage;
}

}  // namespace dorvel::tools
