// Reading whole host files with every failure reported. The C++ streams
// take a read error for the end of the file (or throw from deep inside an
// iterator), so a folder, a file on a failing disk or a broken pipe on
// standard input would read as empty or end the command. Both the simulated
// phone (images) and the tools (scripts, settings and day files, standard
// input) read through these instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace dorvel::sim {

// Everything the open descriptor `fd` yields up to its end, at most
// `max_bytes`. Nothing, with `error` saying why (a folder, a read error,
// more than max_bytes), otherwise. The descriptor stays open.
std::optional<std::string> ReadDescriptor(int fd, std::string& error,
                                          std::uintmax_t max_bytes = UINTMAX_MAX);

// The whole file, or nothing with `error` saying why, starting with the
// file's name ("x.cfg: is a folder, not a file").
std::optional<std::string> ReadHostFile(const std::filesystem::path& path, std::string& error,
                                        std::uintmax_t max_bytes = UINTMAX_MAX);

}  // namespace dorvel::sim
