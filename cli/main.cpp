// The dorvel command: runs the resident program on the simulated phone and
// offers the tools around it.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/commands.h"

namespace {

constexpr const char* kUsage =
    "usage: dorvel COMMAND [ARGS...]\n"
    "\n"
    "commands:\n"
    "  check   find what is wrong with a phone folder; run it first when the screen\n"
    "          is blank or wrong\n"
    "  run     run the program on a simulated phone (scripts, trace, screenshots)\n"
    "  font    make a glyph folder from a TrueType/OpenType font\n"
    "  config  show, check and edit a settings file\n"
    "  days    show, check, convert and import day files\n"
    "\n"
    "'dorvel COMMAND --help' describes each command.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  using namespace dorvel::tools;
  if (command == "check") return CheckCommand(argc - 1, argv + 1);
  if (command == "run") return RunCommand(argc - 1, argv + 1);
  if (command == "font") return FontCommand(argc - 1, argv + 1);
  if (command == "config") return ConfigCommand(argc - 1, argv + 1);
  if (command == "days") return DaysCommand(argc - 1, argv + 1);
  std::fprintf(stderr, "dorvel: unknown command '%s'\n\n%s", argv[1], kUsage);
  return 2;
}
