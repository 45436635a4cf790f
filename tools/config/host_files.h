// Whole-file reading for the host tools, and where a tool's FILE argument
// lies in a phone folder. (Every output is written by host/output_file.h.)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/drives.h"
#include "sim/host_io.h"

namespace dorvel::tools {

// What each of the tools' readers takes at most: far above any real input,
// and a bound on what a hostile one (/dev/zero, a sparse file of
// gigabytes) can make a command hold. Each is named in its own message.
//
// A settings record is 1460 bytes; a file may carry bytes after it, which
// `config set` keeps.
inline constexpr sim::ReadLimit kSettingsFileLimit{64u << 10, "a settings file"};
// Day files are accepted up to 256 MiB (the largest real one has some 30
// KB); their UTF-8 text takes up to twice the bytes.
inline constexpr sim::ReadLimit kDayFileLimit{256u << 20, "a day file"};
inline constexpr sim::ReadLimit kDayTextLimit{512u << 20, "the text of a day file"};
// Calendar files of days import, each included file too.
inline constexpr sim::ReadLimit kCalendarLimit{16u << 20, "a calendar file"};
// A scenario script of dorvel run: real ones hold a few dozen lines.
inline constexpr sim::ReadLimit kScriptLimit{1u << 20, "a script"};
// A host file a script puts on the phone.
inline constexpr sim::ReadLimit kPutLimit{256u << 20, "a file put on the phone"};
// A TrueType or OpenType font (the largest common ones, CJK collections,
// have some 60 MB).
inline constexpr sim::ReadLimit kFontFileLimit{256u << 20, "a font file"};

// All of standard input within `limit`, or nothing with `error` saying why:
// standard input that is a folder, or a read error, is no empty input.
// Every command reads standard input through this one function.
std::optional<std::string> ReadStandardInput(std::string& error, sim::ReadLimit limit);

// All of FILE, or of standard input for "-" (FILE arguments take "-" for
// standard input), within `limit`. Nothing, with `error` saying why, when
// it cannot be read.
std::optional<std::string> ReadInput(const std::string& file, std::string& error,
                                     sim::ReadLimit limit);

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
