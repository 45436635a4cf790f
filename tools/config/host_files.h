// Whole-file reading and atomic rewriting for the host tools. A settings file
// is rewritten through a temporary file in its own folder and a rename, so a
// reader (the simulated phone, another editor) sees either the old record or
// the new one, never a half-written file.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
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

// Replaces (or creates) `path` with `bytes`: a temporary file beside it is
// written, flushed to disk and renamed over it. An existing file keeps its
// permission bits. A symbolic link is followed to the end of its chain, and
// that final target is replaced; the links stay links. On failure the
// original file is untouched and no temporary file is left.
//
// The new bytes are written into an unnamed file (O_TMPFILE), which the
// kernel discards whatever ends the command, even SIGKILL; it gets its name
// ".NAME.PID.tmp" only for the two calls that link and rename it, with the
// catchable signals held back. Where the file system has no unnamed files,
// that name is created at once instead. A name of that form whose process
// no longer runs (a command killed in that moment) is removed by the next
// write of the same file.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const unsigned char> bytes,
                         std::string& error);

// Where a write through `path` lands: the end of its chain of symbolic links
// (relative links resolved from the folder of the link), or `path` itself.
// Nothing, with `error` set, for a chain of more than 40 links or a loop.
std::optional<std::filesystem::path> FinalLinkTarget(const std::filesystem::path& path,
                                                     std::string& error);

// The host file a tool's FILE argument names. Without a phone folder
// (`root` empty) FILE is a host path, taken as it is. With one, FILE is a
// phone path such as 4:\ZBin\etc\Dorvel_ex.bcfg, found in the phone folder
// by the simulated phone's own rules (letter case ignored, never outside the
// folder). Nothing, with `error` saying why, when it names nothing there.
std::optional<std::filesystem::path> LocateFile(const std::string& root, const std::string& file,
                                                sim::Lookup lookup, std::string& error);

}  // namespace dorvel::tools
