// The command-line parsing the dorvel subcommands share: CLI11 reads the
// arguments, --help ends the command with status 0 and a command line that
// does not parse ends it with status 2 and one message naming the command.
#pragma once

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>

namespace dorvel::tools {

// The exit status to end the command with when `argv` says to stop (0 after
// --help or --version, 2 for a usage error, with the message on standard
// error); none when the command goes on. The message starts with the app's
// name ("dorvel days: ...") so that a script's log says which tool refused.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << app.get_name() << ": " << e.what() << "\nRun '" << app.get_name()
              << " --help' for usage.\n";
    return 2;
  }
  return std::nullopt;
}

}  // namespace dorvel::tools
