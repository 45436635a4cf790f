// The command-line behaviour the dorvel commands share (see command_line.h):
// CLI11 parses, and this file gives every command the same help, version,
// suggestions and exit statuses.
#include "tools/command_line.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include <unistd.h>

#include "tools/days/languages.h"

#ifndef DORVEL_VERSION
#error "the build defines DORVEL_VERSION as the project's version"
#endif

namespace dorvel::tools {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Fold(c);
  return out;
}

// Edits (insert, delete, replace, swap two neighbours) between a and b.
// Three rows of the table are enough (a swap looks two rows back), in one
// block.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::size_t> rows(3 * (m + 1));
  std::size_t* two_up = rows.data();
  std::size_t* up = two_up + (m + 1);
  std::size_t* row = up + (m + 1);
  for (std::size_t j = 0; j <= m; ++j) up[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({up[j] + 1, row[j - 1] + 1, up[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], two_up[j - 2] + 1);
    }
    std::size_t* const spare = two_up;
    two_up = up;
    up = row;
    row = spare;
  }
  return up[m];
}

// How many edits still count as a near miss of a name this long: one for
// short names (so that "get" does not suggest "set" only by chance), more
// for long labels.
std::size_t EditsAllowed(std::size_t length) {
  if (length <= 4) return 1;
  if (length <= 8) return 2;
  return 3;
}

// Help with a blank line under the description and every line wrapped.
class WrappingFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    return WrapText(CLI::Formatter::make_help(app, std::move(name), mode));
  }
  std::string make_description(const CLI::App* app) const override {
    std::string text = CLI::Formatter::make_description(app);
    if (!text.empty()) text += "\n";
    return text;
  }
};

// Every (sub)command below `app`, and `app` itself: the same formatter and
// --version everywhere.
void Prepare(CLI::App& app, const std::shared_ptr<CLI::Formatter>& formatter) {
  app.formatter(formatter);
  if (app.get_option_no_throw("--version") == nullptr)
    app.set_version_flag("--version", "dorvel " + std::string(Version()),
                         "print the version of dorvel and exit");
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    Prepare(*sub, formatter);
}

std::vector<CLI::App*> Subcommands(const CLI::App& app) {
  return const_cast<CLI::App&>(app).get_subcommands([](CLI::App*) { return true; });
}

std::vector<std::string> SubcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : Subcommands(app)) names.push_back(sub->get_name());
  return names;
}

std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

int UsageError(const std::string& command, const std::string& message) {
  std::cerr << command << ": " << message << "\nFor usage, run: " << command << " --help\n";
  return kExitUsage;
}

// `help [SUBCOMMAND...]`: the help of the command or of the subcommand
// named, as --help prints it.
int HelpFor(CLI::App& app, std::span<const std::string> words) {
  CLI::App* target = &app;
  std::string path = app.get_name();
  std::string parent;
  for (const std::string& word : words) {
    CLI::App* found = nullptr;
    for (CLI::App* sub : Subcommands(*target))
      if (sub->get_name() == word) found = sub;
    if (found == nullptr) {
      const std::vector<std::string> names = SubcommandNames(*target);
      if (names.empty()) return UsageError(path, "'" + word + "': " + path + " has no subcommands");
      return UsageError(path, "unknown subcommand '" + word + "'" + DidYouMean(word, names) +
                                  " (the subcommands are " + Join(names) + ")");
    }
    parent = path;
    path += " " + word;
    target = found;
  }
  std::cout << (target == &app ? app.help() : target->help(parent));
  return kExitClean;
}

// The command and the subcommands the parse selected, outermost first.
std::vector<CLI::App*> SelectedChain(CLI::App& app) {
  std::vector<CLI::App*> chain = {&app};
  while (true) {
    std::vector<CLI::App*> parsed = chain.back()->get_subcommands();
    if (parsed.empty()) return chain;
    chain.push_back(parsed.front());
  }
}

std::string FullName(const std::vector<CLI::App*>& chain, std::size_t last) {
  std::string name;
  for (std::size_t i = 0; i <= last; ++i) name += (i ? " " : "") + chain[i]->get_name();
  return name;
}

// The message for a command line that did not parse. A word the command
// does not know is the likeliest cause (a misspelt option also leaves a
// required one missing), so it is named first.
int ReportParseError(CLI::App& app, const CLI::ParseError& error) {
  const std::vector<CLI::App*> chain = SelectedChain(app);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::vector<std::string> unknown = chain[i]->remaining();
    if (unknown.empty()) continue;
    const std::string& word = unknown.front();
    const std::string name = FullName(chain, i);
    if (word.size() > 1 && word[0] == '-') {
      const std::string option = word.substr(0, word.find('='));
      return UsageError(name, "unknown option '" + option + "'" +
                                  DidYouMean(option, OptionNames(*chain[i])));
    }
    const std::vector<std::string> subcommands = SubcommandNames(*chain[i]);
    if (!subcommands.empty()) {
      std::vector<std::string> candidates = subcommands;
      candidates.push_back("help");
      return UsageError(name, "unknown subcommand '" + word + "'" +
                                  DidYouMean(word, candidates) + " (the subcommands are " +
                                  Join(subcommands) + ")");
    }
    return UsageError(name, "unexpected argument '" + word + "'");
  }
  const std::string name = FullName(chain, chain.size() - 1);
  const std::vector<std::string> subcommands = SubcommandNames(*chain.back());
  if (!subcommands.empty() && chain.back()->get_subcommands().empty())
    return UsageError(name, "a subcommand is required: " + Join(subcommands));
  return UsageError(name, error.what());
}

}  // namespace

std::string ExitStatusHelp(std::string_view findings) {
  std::string text = "Exit status: 0 done and clean; ";
  if (!findings.empty()) text += "1 " + std::string(findings) + "; ";
  return text + "2 a usage error, or input that cannot be read or is not well-formed.";
}

std::string_view Version() { return DORVEL_VERSION; }

std::string WrapText(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() <= width) {
      out += line;
    } else {
      // The hanging indent: the second column of "  NAME  text", else the
      // line's own indentation.
      std::size_t indent = line.find_first_not_of(' ');
      if (indent == std::string_view::npos) indent = 0;
      const std::size_t gap = line.find("  ", indent);
      if (indent > 0 && gap != std::string_view::npos) {
        const std::size_t column = line.find_first_not_of(' ', gap);
        if (column != std::string_view::npos && column <= width / 2) indent = column;
      }
      std::size_t pos = 0;
      bool first = true;
      while (pos < line.size()) {
        const std::size_t room = first ? width : width - indent;
        std::string_view rest = line.substr(pos);
        std::size_t cut = rest.size();
        if (rest.size() > room) {
          cut = rest.rfind(' ', room);
          // Never break inside the indentation or the first column.
          const std::size_t floor = first ? indent : 0;
          if (cut == std::string_view::npos || cut <= floor) {
            cut = rest.find(' ', room);
            if (cut == std::string_view::npos) cut = rest.size();
          }
        }
        std::string_view piece = rest.substr(0, cut);
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        if (!first) out += "\n" + std::string(indent, ' ');
        out += piece;
        pos += cut;
        while (pos < line.size() && line[pos] == ' ') ++pos;
        first = false;
      }
    }
    if (last) break;
    out += '\n';
  }
  return out;
}

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  Prepare(app, std::make_shared<WrappingFormatter>());
  std::vector<std::string> args(argv + 1, argv + argc);
  // `help` is a word of its own where it cannot be an argument: before a
  // subcommand, or in a command that takes no positional arguments.
  if (!args.empty() && args.front() == "help" &&
      (!Subcommands(app).empty() ||
       app.get_options([](const CLI::Option* o) { return o->get_positional(); }).empty()))
    return HelpFor(app, std::span(args).subspan(1));

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kExitClean;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kExitClean;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return kExitClean;
  } catch (const CLI::ParseError& e) {
    return ReportParseError(app, e);
  }
  return std::nullopt;
}

std::optional<std::string> Nearest(std::string_view typed, std::span<const std::string> names) {
  const std::string want = Folded(typed);
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const std::string& name : names) {
    const std::size_t d = EditDistance(want, Folded(name));
    if (d > EditsAllowed(name.size())) continue;
    if (!best || d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  if (best) return best;
  // A beginning of exactly one name ("--code" for "--codepage").
  const std::size_t letters = want.size() - std::min(want.find_first_not_of('-'), want.size());
  if (letters < 2) return std::nullopt;
  for (const std::string& name : names) {
    if (Folded(name).starts_with(want)) {
      if (best) return std::nullopt;
      best = name;
    }
  }
  return best;
}

std::string DidYouMean(std::string_view typed, std::span<const std::string> names) {
  auto nearest = Nearest(typed, names);
  return nearest ? "; did you mean '" + *nearest + "'?" : std::string();
}

std::string Count(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

CLI::Option* AddCodePageOption(CLI::App* app, std::string& value, const std::string& help) {
  return app->add_option("--codepage", value, help)
      ->type_name("PAGE")
      ->check(CLI::Validator(
          [](std::string& name) -> std::string {
            if (ParseFontCodePage(name)) return {};
            // A language's name where its code page is meant (hu, pl, uk):
            // the page that writes it, not the nearest spelling.
            if (std::string language = days::LanguageAnswer(name); !language.empty())
              return "'" + name + "' is a language, not a code page: " + language;
            return "unknown code page '" + name + "'" +
                   DidYouMean(name, FontCodePageNames()) +
                   " (cz, sk, cs or cz/sk for CZ/SK; ru, int or ru/int for RU/Int)";
          },
          "", "code page"));
}

bool IsStandardOutput(std::string_view target) {
  return target == "-" || target == "/dev/stdout" || target == "/dev/fd/1";
}

bool RefusedOnTerminal(std::string_view command, std::string_view option,
                       std::string_view target, std::string_view what) {
  if (!IsStandardOutput(target) || ::isatty(STDOUT_FILENO) != 1) return false;
  std::cerr << "dorvel " << command << ": " << option << " " << target << ": " << what
            << ", not for a terminal; redirect standard output (> FILE) or name a file\n";
  return true;
}

}  // namespace dorvel::tools
