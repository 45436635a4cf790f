// The command line every dorvel command shares, so that they all behave
// alike: one table of exit statuses; --help, --version and `help [NAME]`;
// help text wrapped at 80 columns; an unknown command, subcommand or option
// named as typed with the nearest valid name suggested; code-page names with
// their aliases; counts in correct English.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/font/drawing_codes.h"

namespace dorvel::tools {

// Exit statuses, the same in every command.
inline constexpr int kExitClean = 0;     // done, nothing to report
inline constexpr int kExitFindings = 1;  // done with findings (warnings, refused values),
                                         // or a step that failed
inline constexpr int kExitUsage = 2;     // a usage error, or input that cannot be read or
                                         // is not well-formed

// The help paragraph that states the table, with what status 1 means for
// the command at hand ("warnings about the file"; empty for a command that
// has no findings).
std::string ExitStatusHelp(std::string_view findings);

// The version of dorvel, as the build's project version gives it ("0.59").
std::string_view Version();

// Help text is wrapped to this many columns.
inline constexpr std::size_t kHelpWidth = 80;

// Wraps every line of `text` longer than `width` at blanks. A continued line
// is indented as far as the text of its first line: to the second column of
// a two-column line ("  --root DIR    phone folder"), else to the line's own
// indentation.
std::string WrapText(std::string_view text, std::size_t width = kHelpWidth);

// Parses the command line of one command (`argv[0]` is its name). Before
// parsing, every (sub)command gets --version and wrapped help, and
// `help [SUBCOMMAND...]` as the first argument of a command with
// subcommands prints that subcommand's help. Returns the exit status to end
// with when the command should stop here: 0 after help or the version, 2 for
// a usage error (one message on standard error naming the command, the
// unknown word as typed and the nearest valid one); none when it goes on.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv);

// A command's parser, made once per process and reused by every call of the
// command: making one (every option with its help text and checks) costs
// many times what parsing a command line does, and one process may run a
// command many times over. `Parser` holds the CLI::App in a member `app`
// and, in a member `values`, everything its options write into; each call
// starts from fresh values and a parser that has seen nothing, so nothing
// one call was given reaches the next. One call at a time: the values live
// until the next call.
template <class Parser>
Parser& ReusedParser() {
  static Parser parser;
  parser.values = {};
  parser.app.clear();
  return parser;
}

// The name among `names` nearest to `typed` (letter case ignored; at most
// a few edits away, or the only name that `typed` begins), or none.
std::optional<std::string> Nearest(std::string_view typed, std::span<const std::string> names);

// "; did you mean 'NAME'?" for the nearest name, or "" when none is near.
std::string DidYouMean(std::string_view typed, std::span<const std::string> names);

// "1 line", "2 lines", "0 lines".
std::string Count(long long n, std::string_view one, std::string_view many);

// Adds --codepage to `app`, checked against the names above: a wrong name
// is a usage error with a suggestion. `help` says what the page means for
// this command (which code page it reads or writes).
CLI::Option* AddCodePageOption(CLI::App* app, std::string& value, const std::string& help);

// Whether an output `target` is standard output: "-", /dev/stdout or
// /dev/fd/1.
bool IsStandardOutput(std::string_view target);

// Binary output (`what`: "the screenshot is PNG data") for standard output
// while that is a terminal, where it would only garble the screen: says so
// on standard error, naming the option, and returns true (a usage error).
bool RefusedOnTerminal(std::string_view command, std::string_view option,
                       std::string_view target, std::string_view what);

}  // namespace dorvel::tools
