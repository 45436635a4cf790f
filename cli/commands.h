// The subcommands of the dorvel command. Each takes the arguments after its
// own name (argv[0] is the subcommand's name) and returns the exit status.
#pragma once

namespace dorvel::tools {

int RunCommand(int argc, char** argv);     // dorvel run: the phone simulator
int FontCommand(int argc, char** argv);    // dorvel font: glyph folders from TrueType
int ConfigCommand(int argc, char** argv);  // dorvel config: the settings editor
int DaysCommand(int argc, char** argv);    // dorvel days: day-file tools
int CheckCommand(int argc, char** argv);   // dorvel check: what is wrong with a phone folder
int ViewCommand(int argc, char** argv);    // dorvel view: the screen live in a window

}  // namespace dorvel::tools
