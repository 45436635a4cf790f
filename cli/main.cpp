// The dorvel command: runs the resident program on the simulated phone and
// offers the tools around it.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "host/output_file.h"
#include "tools/command_line.h"
#include "tools/wrapped_output.h"

// Two libraries keep memory of their own to the end of the process: D-Bus,
// which SDL starts for a window, and Unicorn, whose engine may keep a page's
// table of translated code when the image is written near its code. The
// sanitizer build's leak check is told so and still checks everything else.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libunicorn.so\n";
}

namespace {

using dorvel::tools::kExitClean;
using dorvel::tools::kExitFindings;
using dorvel::tools::kExitUsage;

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

constexpr Command kCommands[] = {
    {"check", dorvel::tools::CheckCommand, "find what is wrong with a phone folder; run it first "
                                           "when the screen is blank or wrong"},
    {"run", dorvel::tools::RunCommand, "run the program on a simulated phone (scripts, trace, "
                                       "screenshots, animations)"},
    {"view", dorvel::tools::ViewCommand, "the program live in a window, watching the phone "
                                         "folder"},
    {"font", dorvel::tools::FontCommand, "make a glyph folder from a TrueType/OpenType font"},
    {"config", dorvel::tools::ConfigCommand, "show, check and edit a settings file"},
    {"days", dorvel::tools::DaysCommand, "show, check, convert and import day files"},
};

std::string Usage() {
  std::string text =
      "Usage: dorvel COMMAND [ARGS...]\n"
      "  or:  dorvel help [COMMAND [SUBCOMMAND]]\n"
      "  or:  dorvel --version\n"
      "\n"
      "commands:\n";
  for (const Command& c : kCommands) {
    std::string name = c.name;
    text += "  " + name + std::string(8 - name.size(), ' ') + c.summary + "\n";
  }
  text +=
      "\n"
      "'dorvel help COMMAND' or 'dorvel COMMAND --help' describes each command. A FILE of "
      "'-' is standard input (or output). " +
      dorvel::tools::ExitStatusHelp("done with findings (warnings, refused values), or a step "
                                    "that failed") +
      "\n";
  return dorvel::tools::WrapText(text);
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const Command& c : kCommands) names.push_back(c.name);
  return names;
}

const Command* Find(std::string_view name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

int UnknownCommand(std::string_view name) {
  std::cerr << "dorvel: unknown command '" << name << "'"
            << dorvel::tools::DidYouMean(name, CommandNames())
            << "\nFor the list of commands, run: dorvel help\n";
  return kExitUsage;
}

// Runs a command with the arguments given (the first is its name).
int Dispatch(const Command& command, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return command.run(static_cast<int>(args.size()), argv.data());
}

// Every command ends here: what it wrote to standard output is flushed and
// checked, and a write that failed there is a step that failed.
int Finish(int status) {
  std::string error;
  if (dorvel::host::FlushStandardOutput(error)) return status;
  if (!error.empty()) std::cerr << "dorvel: " << error << "\n";
  return status == kExitUsage ? status : kExitFindings;
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << Usage();
    return kExitUsage;
  }
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    std::cout << Usage();
    return kExitClean;
  }
  if (first == "--version") {
    std::cout << "dorvel " << dorvel::tools::Version() << "\n";
    return kExitClean;
  }
  if (first == "help") {
    // dorvel help COMMAND [SUBCOMMAND...] is COMMAND's own help.
    if (argc == 2) {
      std::cout << Usage();
      return kExitClean;
    }
    const Command* command = Find(argv[2]);
    if (command == nullptr) return UnknownCommand(argv[2]);
    std::vector<std::string> args = {argv[2], "help"};
    args.insert(args.end(), argv + 3, argv + argc);
    return Dispatch(*command, args);
  }
  if (first.size() > 1 && first[0] == '-') {
    std::cerr << "dorvel: unknown option '" << first << "'"
              << dorvel::tools::DidYouMean(first, std::vector<std::string>{"--help", "--version"})
              << "\nFor usage, run: dorvel help\n";
    return kExitUsage;
  }
  const Command* command = Find(first);
  if (command == nullptr) return UnknownCommand(first);
  return command->run(argc - 1, argv + 1);
}

}  // namespace

int main(int argc, char** argv) {
  dorvel::host::InstallStandardOutput();
  // Every message on standard error fits the terminal it goes to.
  const dorvel::tools::WrappedOutput messages(std::cerr);
  return Finish(Main(argc, argv));
}
