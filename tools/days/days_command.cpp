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
#include "tools/days/encoding_guess.h"
#include "tools/days/iconv_text.h"

namespace dorvel::tools {
namespace {

// What --codepage means for the day files: the file's bytes are read in one
// code page and drawn through the glyph fonts' code page, which differ for
// RU/Int.
constexpr const char* kDayFilePages =
    "the settings' \"Code Page\": cz for CZ/SK (the day file in a Windows-1250 variant, "
    "drawn with Windows-1250 glyph fonts) or ru for RU/Int (the day file in a code page 866 "
    "variant, drawn with Windows-1251 glyph fonts); also sk, cs, cz/sk, int, ru/int";

// Gives the local calendar date of the current moment; struct tm counts years from 1900 and months
// from 0, hence the +1900 and +1.
days::Date Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// --from and --to: an encoding iconv knows, with the names of the usual ones
// for a near miss.
CLI::Validator EncodingName() {
  // A CLI11 validator accepts a value when its function returns an empty string; any other string
  // is the error message the parser prints.
  return CLI::Validator(
      [](std::string& name) -> std::string {
        // Only a name KnownEncoding refuses gets the message, which lists the CandidateEncodings
        // names and adds DidYouMean's suggestion drawn from that same list, so the hint only ever
        // names a usual encoding.
        if (days::KnownEncoding(name)) return {};
        std::vector<std::string> names;
        for (const days::TextEncoding& e : days::CandidateEncodings()) names.emplace_back(e.name);
        std::string list;
        for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
        return "unknown encoding '" + name + "'" + DidYouMean(name, names) + " (" + list +
               ", or another that 'iconv --list' names)";
      },
      "", "encoding");
}

// One character given on the command line (UTF-8), for --replace.
std::optional<char32_t> OneCharacter(const std::string& text) {
  // Accepts exactly one UTF-8 character: "é" is two bytes, NextUtf8 leaves pos at 2 == size and it
  // is taken, while "ab" leaves pos at 1 and an undecodable byte gives no character, so both are
  // refused, as is an empty text.
  std::size_t pos = 0;
  if (text.empty()) return std::nullopt;
  auto ch = days::NextUtf8(text, pos);
  if (!ch || pos != text.size()) return std::nullopt;
  return ch;
}

// dorvel days' command line, made once (see ReusedParser).
struct DaysParser {
  // Every option's target across all subcommands, grouped so that DaysCommand can copy them in one
  // step after parsing; days_count -1 stands for "--days not given", since the option's own range
  // is 0..3.
  struct Values {
    days::ShowOptions show_options;
    std::string date_text;
    int days_count = -1;
    days::LintOptions lint_options;
    std::string lint_codepage, lint_kind;
    std::string codepage, in, out, replace, from, to;
    days::ImportOptions import_options;
    std::vector<std::string> maps;
  } values;
  // The top-level parser; its description and each subcommand's footer are the help text users
  // read, so they must stay in step with what ShowDays, LintDayFile and the codecs do.
  CLI::App app{
      "Tools for the day files: the name-day calendar (4:\\ZBin\\etc\\jmena.cfg with CZ/SK, "
      "namedays.cfg with RU/Int) and the reminders (remind.cfg). Each line is D.M:text in the "
      "code page of the settings' \"Code Page\": with CZ/SK (--codepage cz) a Windows-1250 "
      "variant, drawn with Windows-1250 glyph fonts; with RU/Int (--codepage ru) a code page 866 "
      "variant, drawn with Windows-1251 glyph fonts. 'dorvel days help SUBCOMMAND' describes "
      "each subcommand.",
      "dorvel days"};
  // Set by the constructor and read by DaysCommand, which asks each one's parsed() to find the
  // subcommand that ran.
  CLI::App *show, *lint, *decode, *encode, *import;

  // Registers all five subcommands on one parser and binds each option to a field of values;
  // require_subcommand(1) makes a bare "dorvel days" a usage error.
  DaysParser() {
    app.require_subcommand(1);
    app.footer(ExitStatusHelp("findings (each subcommand's help says which)"));

    // show
    show = app.add_subcommand("show", "print what the phone draws on a date");
    show->footer(
        "Print, as UTF-8, what the phone draws on a date: the program starts on a simulated "
        "phone over the phone folder, reads its settings and day files and composes the display "
        "text, and each code of its drawing text is printed as the character the glyph fonts "
        "draw for it. Reminders stand after a '-'; when there are reminders, the names follow on "
        "a line of their own after '  *'; names of the next days stand after one '+' a day.\n"
        "With --by-day, one line per date (today and the next days) with its weekday, the names "
        "and the reminders of that date in full.\n"
        "Nothing is written into the folder; without a settings file the defaults are in "
        "force.\n\n" +
        ExitStatusHelp("the text cannot be drawn, or the program misused the simulated "
                       "firmware"));
    // required() makes CLI11 refuse show without --root before ShowDays is reached.
    show->add_option("--root", values.show_options.root, "phone folder")
        ->required()
        ->type_name("DIR");
    // Left empty when not given, and DaysCommand then uses Today().
    show->add_option("--date", values.date_text, "the phone's date (default: today)")
        ->type_name("YYYY-MM-DD");
    // Stays -1 when absent, so DaysCommand leaves show_options.days empty and the settings'
    // maxPredict stays in force.
    show->add_option("--days", values.days_count,
                     "next days shown besides today, for this run only "
                     "(overrides the settings' maxPredict)")
        ->check(CLI::Range(0, 3))
        ->type_name("N");
    show->add_flag("--by-day", values.show_options.by_day,
                   "one line per date with its weekday, as calendar(1) prints them");

    // lint
    lint = app.add_subcommand("lint", "check a day file as the phone reads it");
    lint->footer(
        "Read a day file with the program's own scanner and report, by line: each entry's date; "
        "dates clamped to another day (40.1 is 31.1); dates that never occur; bytes the scanner "
        "drops; texts over 512 bytes; bytes drawn as another character than the file's code page "
        "means; dates whose composed text the phone cuts (over 100 bytes of names, 120 of "
        "reminders).\n"
        "FILE '-' is standard input. With --root DIR, FILE is a phone path and is read in the "
        "code page that DIR's settings select (as the phone reads it); without FILE, the names "
        "file and the reminders file that the phone reads are checked.\n\n" +
        ExitStatusHelp("warnings about the file"));
    lint->add_option("FILE", values.lint_options.file,
                     "day file, '-' for standard input (a phone path with --root; optional with "
                     "--root)");
    lint->add_option(
            "--root", values.lint_options.root,
            "phone folder in which FILE is a phone path; its settings select the code page")
        ->type_name("DIR");
    // Lint keeps its code page in its own string, unlike decode, encode and import, because for
    // lint it is optional: an empty string means the default from --root's settings or from the
    // file's name.
    AddCodePageOption(lint, values.lint_codepage,
                      std::string(kDayFilePages) +
                          " (default: the settings' with --root, else ru for namedays.cfg and cz "
                          "for other files)");
    // Taken as free text and checked in DaysCommand, which turns names or reminders into
    // kDayFileNames or kDayFileReminders and refuses any other word.
    lint->add_option("--kind", values.lint_kind,
                     "names or reminders (default: reminders for remind.cfg, else names)");
    lint->add_option("--days", values.lint_options.days,
                     "next days shown besides today (maxPredict) for the check of cut texts")
        ->check(CLI::Range(0, 3))
        ->type_name("N");
    lint->add_flag("-q,--quiet", values.lint_options.quiet, "print warnings only, not every entry");

    // decode / encode
    decode = app.add_subcommand("decode", "8-bit day file to UTF-8 text of what the phone draws");
    decode->footer(
        "Write, as UTF-8, what the phone draws for each byte of an 8-bit day file: the byte "
        "through the program's steps to its drawing code, then that code's character in the glyph "
        "fonts' code page (Windows-1250 with cz, Windows-1251 with ru). Bytes below 0x20 pass "
        "through. With --to, the text is written in that encoding instead of UTF-8; a character "
        "it lacks is an error naming its line and column, and nothing is written. IN or OUT '-' "
        "is standard input or output.\n" +
        ExitStatusHelp("bytes that the phone draws as no character (written as U+FFFD), or a "
                       "character the --to encoding lacks"));
    // Decode, encode and import share codepage, in and out; only one subcommand is parsed per run,
    // so the shared fields never hold two subcommands' values.
    AddCodePageOption(decode, values.codepage, kDayFilePages)->required();
    decode
        ->add_option("--to", values.to,
                     "write the text in this encoding (default utf-8): cp1250, "
                     "cp1251, koi8-r, iso-8859-2, ...")
        ->type_name("ENCODING")
        ->check(EncodingName());
    decode->add_option("IN", values.in, "8-bit day file")->required();
    decode->add_option("OUT", values.out, "UTF-8 text to write")->required();

    encode = app.add_subcommand("encode", "UTF-8 text to 8-bit day file");
    encode->footer(
        "Turn a UTF-8 day file into the 8-bit file the phone reads (the inverse of decode). A "
        "character the phone cannot draw is an error naming its line and column (counted from 1, "
        "in characters), and nothing is written. Where several bytes draw the same character, the "
        "byte that means it in the file's code page is written, else the lowest. With --from, IN "
        "is read in that encoding instead of UTF-8: a file saved in Windows-1251, KOI8-R, ISO "
        "8859-2 or the other setting's page is converted in one step, also in place:\n"
        "  dorvel days encode --from cp1251 --codepage ru namedays.cfg namedays.cfg\n"
        "IN or OUT '-' is standard input or output (not a terminal).\n" +
        ExitStatusHelp("characters the phone cannot draw (nothing is written)"));
    AddCodePageOption(encode, values.codepage, kDayFilePages)->required();
    encode
        ->add_option("--from", values.from,
                     "read IN in this encoding (default utf-8): cp1250, cp866, "
                     "cp1251, koi8-r, iso-8859-2, ...")
        ->type_name("ENCODING")
        ->check(EncodingName());
    // Shared with import's --replace; DaysCommand checks it once for both.
    encode
        ->add_option("--replace", values.replace,
                     "write this character for every one the phone "
                     "cannot draw")
        ->type_name("CHAR");
    encode->add_option("IN", values.in, "UTF-8 text")->required();
    encode->add_option("OUT", values.out, "8-bit day file to write")->required();

    // import
    import = app.add_subcommand("import", "BSD calendar file to day-file lines");
    import->footer(
        "Convert a calendar file of the BSD calendar program into day-file lines D.M:text in a "
        "code page. Understands MM/DD<TAB>text, Mon DD<TAB>text and DD Mon<TAB>text, "
        "continuation lines (a leading tab), LANG= lines, C comments, #include of files beside "
        "it or in /usr/share/calendar and #ifndef/#define/#endif. FILE '-' is standard input.\n"
        "Standard error says, line by line, what was changed (--map, --replace) in a line that "
        "was kept, and why a line was dropped: a date that moves from year to year (Easter, "
        "weekday rules, wildcards) or a character the code page lacks. --map writes such a "
        "character as another, e.g. --map 'õ=ő' (Hungarian calendars spell ő as õ) or "
        "--map 'і=i'; --map 'X=' leaves X out.\n"
        "The lines are 8-bit text for the phone: they go to --out FILE or to standard output when "
        "that is no terminal.\n\n"
        "Example:\n"
        "  dorvel days import /usr/share/calendar/hu_HU/calendar.nevnapok --codepage cz \\\n"
        "      --map 'õ=ő' --map 'û=ű' --out jmena.cfg\n\n" +
        ExitStatusHelp("lines that could not be converted"));
    import->add_option("FILE", values.import_options.file, "calendar file, '-' for standard input")
        ->required();
    AddCodePageOption(import, values.codepage, kDayFilePages)->required();
    import
        ->add_option("--map", values.maps,
                     "write the character FROM as TO (none or more characters); repeatable")
        ->type_name("FROM=TO");
    import
        ->add_option("--replace", values.replace,
                     "write this character for every other one the "
                     "code page lacks")
        ->type_name("CHAR");
    import
        ->add_option("-o,--out", values.import_options.out,
                     "write the day-file lines here (default: standard output), '-' for "
                     "standard output even when it is a terminal")
        ->type_name("FILE");
  }
};

}  // namespace

// Parses, copies the parsed values, checks what CLI11 cannot (one --replace character, --date,
// --kind, --map), then hands the options to the one subcommand's function and returns its exit
// status.
int DaysCommand(int argc, char** argv) {
  // The parser is made once and reused, so its values persist between calls; they are copied below
  // rather than modified in place.
  DaysParser& parser = ReusedParser<DaysParser>();
  // A status comes back when the run should end here (help shown or a parse error); no status
  // means go on.
  if (auto status = ParseCommandLine(parser.app, argc, argv)) return *status;
  // A copy, so that filling in dates, pages and maps below leaves the reused parser's values as
  // parsed.
  DaysParser::Values values = parser.values;
  days::ShowOptions& show_options = values.show_options;
  days::LintOptions& lint_options = values.lint_options;
  days::ImportOptions& import_options = values.import_options;
  const std::string &date_text = values.date_text, &lint_codepage = values.lint_codepage,
                    &lint_kind = values.lint_kind, &codepage = values.codepage, &in = values.in,
                    &out = values.out, &replace = values.replace, &from = values.from,
                    &to = values.to;
  const int days_count = values.days_count;
  const std::vector<std::string>& maps = values.maps;
  const CLI::App *show = parser.show, *lint = parser.lint, *decode = parser.decode,
                 *encode = parser.encode, *import = parser.import;

  std::optional<char32_t> replacement;
  // Also counts --replace given with an empty value, so that "--replace ''" reaches OneCharacter
  // and is refused instead of being taken as no replacement.
  if (!replace.empty() || (encode->parsed() && encode->count("--replace")) ||
      (import->parsed() && import->count("--replace"))) {
    replacement = OneCharacter(replace);
    if (!replacement) {
      std::cerr << "dorvel days: --replace takes one character, not '" << replace << "'\n";
      return kExitUsage;
    }
  }

  // Today is the default date; a given --date replaces it only when it parses as a real calendar
  // date.
  if (show->parsed()) {
    show_options.date = Today();
    if (!date_text.empty()) {
      auto parsed = days::ParseIsoDate(date_text);
      if (!parsed) {
        std::cerr << "dorvel days show: --date takes a real date as YYYY-MM-DD, not '"
                  << date_text << "'\n";
        return kExitUsage;
      }
      show_options.date = *parsed;
    }
    if (days_count >= 0) show_options.days = days_count;
    return days::ShowDays(show_options);
  }
  if (lint->parsed()) {
    // An empty string leaves codepage unset, so LintDayFile picks the default from --root's
    // settings or the file's name.
    if (!lint_codepage.empty()) {
      lint_options.codepage = ParseFontCodePage(lint_codepage);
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
    // FILE is optional to the parser because --root alone means the phone's own day files; without
    // either there is nothing to check.
    if (lint_options.file.empty() && lint_options.root.empty()) {
      std::cerr << "dorvel days lint: FILE is missing (give a day file, '-' for standard input, "
                   "or --root DIR for the phone's own day files)\n";
      return kExitUsage;
    }
    return days::LintDayFile(lint_options);
  }
  // Decode, encode and import all require --codepage, so it is converted once here for whichever
  // of them ran.
  const auto page = ParseFontCodePage(codepage);
  if (!page) return kExitUsage;  // the option's check has refused it already
  if (decode->parsed()) return days::DecodeDayFile(*page, in, out, to);
  if (encode->parsed()) {
    // 8-bit text in the phone's code page garbles a terminal, as days
    // import says too.
    if (RefusedOnTerminal("days encode", "OUT", out, "the day file is 8-bit text for the phone"))
      return kExitUsage;
    return days::EncodeDayFile(*page, in, out, replacement, from);
  }
  if (import->parsed()) {
    import_options.page = *page;
    import_options.replacement = replacement;
    // Each --map is FROM=TO with one character before '=': "õ=ő" maps õ to ő, "X=" maps X to an
    // empty TO (left out), and "==x" maps '=' to x, while "=x" is refused because the byte after
    // the first character is 'x'.
    for (const std::string& m : maps) {
      std::size_t pos = 0;
      // An empty argument gives no FROM and so falls into the refusal below.
      std::optional<char32_t> from = m.empty() ? std::nullopt : days::NextUtf8(m, pos);
      // pos >= size catches a lone character with no '='; a FROM that is not valid UTF-8 is
      // refused through the empty optional.
      if (!from || pos >= m.size() || m[pos] != '=') {
        std::cerr << "dorvel days import: --map takes FROM=TO, one character before the '=', "
                     "not '"
                  << m << "'\n";
        return kExitUsage;
      }
      std::u32string to;
      // ++pos steps over the '='; every character after it, '=' included, is decoded into TO.
      for (++pos; pos < m.size();) {
        auto ch = days::NextUtf8(m, pos);
        if (!ch) {
          std::cerr << "dorvel days import: --map '" << m << "' is not UTF-8\n";
          return kExitUsage;
        }
        to.push_back(*ch);
      }
      // A FROM given again replaces its earlier TO, so the last --map for a character wins.
      import_options.map[*from] = to;
    }
    return days::ImportCalendar(import_options);
  }
  // Reached only if none of the five subcommands reports being parsed.
  return kExitUsage;
}

}  // namespace dorvel::tools
