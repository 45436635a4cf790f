// The --heap option of dorvel run and dorvel view: the size of the phone's
// heap that the program's memory comes from, so that a phone with less
// memory can be tried.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace dorvel::tools::run {

inline constexpr std::size_t kMinHeapBytes = 1024;
inline constexpr std::size_t kMaxHeapBytes = std::size_t{256} << 20;

// Adds --heap BYTES to `app`; `value` keeps what was typed.
CLI::Option* AddHeapOption(CLI::App* app, std::string& value);

// A heap size: a number of bytes, or of KiB or MiB with K or M after it
// ("262144", "256K", "1M"), from kMinHeapBytes to kMaxHeapBytes. None
// otherwise.
std::optional<std::size_t> ParseHeapSize(std::string_view text);

// The usage error for a size that ParseHeapSize refused, for `command`.
std::string HeapSizeError(std::string_view command, std::string_view text);

}  // namespace dorvel::tools::run
