// Whole-file reading for the host tools, and where a tool's FILE argument
// lies in a phone folder. (Every output is written by host/output_file.h.)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/drives.h"

namespace dorvel::tools {

// The whole file, or nothing with `error` saying why (a folder, a read
// error).
std::optional<std::vector<unsigned char>> ReadWholeFile(const std::filesystem::path& path,
                                                        std::string& error);

// All of standard input, or nothing with `error` saying why: standard input
// that is a folder, or a read error, is no empty input. Every command reads
// standard input through this one function.
std::optional<std::string> ReadStandardInput(std::string& error);

// All of FILE, or of standard input for "-" (FILE arguments take "-" for
// standard input). Nothing, with `error` saying why, when it cannot be read.
std::optional<std::string> ReadInput(const std::string& file, std::string& error);

// The name of an input in messages: FILE as given, "<stdin>" for "-".
std::string InputLabel(const std::string& file);

// The host file a tool's FILE argument names. Without a phone folder
// (`root` empty) FILE is a host path, taken as it is. With one, FILE is a
// phone path such as 4:\ZBin\etc\Dorvel_ex.bcfg, found in the phone folder
// by the simulated phone's own rules (letter case ignored, never outside the
// folder). Nothing, with `error` saying why, when it names nothing there.
std::optional<std::filesystem::path> LocateFile(const std::string& root, const std::string& file,
                                                sim::Lookup lookup, std::string& error);

}  // namespace dorvel::tools
