// Reading host files whole, with every failure reported and a bound on
// every read. The C++ streams take a read error for the end of the file (or
// throw from deep inside an iterator), so a folder, a file on a failing disk
// or a broken pipe on standard input would read as empty or end the command;
// and a read without a bound ends, fed /dev/zero or a sparse file of
// gigabytes, in an allocation that fails. Both the simulated phone (images)
// and the tools (scripts, settings, day files, calendars, fonts, standard
// input) read through these instead, each with the limit of what it reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace dorvel::sim {

// How much a reader takes at most, and what it reads: an input beyond it is
// refused with a message that names both ("x.cfg: larger than 256 MiB, the
// limit for a day file").
struct ReadLimit {
  std::uintmax_t bytes;
  const char* what;  // "a day file"
};

// A size as a message gives it: "64 KiB", "256 MiB", "1460 bytes".
std::string SizeText(std::uintmax_t bytes);

// Everything the open descriptor `fd` yields up to its end, within `limit`.
// Nothing, with `error` saying why (a folder, a read error, more than the
// limit), otherwise. The descriptor stays open. A regular file is read into
// one buffer of its size: no copy is made after reading.
std::optional<std::string> ReadDescriptor(int fd, std::string& error, ReadLimit limit);

// The whole file, or nothing with `error` saying why, starting with the
// file's name ("x.cfg: is a folder, not a file").
std::optional<std::string> ReadHostFile(const std::filesystem::path& path, std::string& error,
                                        ReadLimit limit);

// At most the first `count` bytes of the file: what a reader that needs no
// more makes of a file of any size. Nothing, with `error`, when it cannot
// be read.
std::optional<std::string> ReadHostFilePrefix(const std::filesystem::path& path,
                                              std::string& error, std::size_t count);

}  // namespace dorvel::sim
