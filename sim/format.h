// The firmware's format interpreter, behind sprintf and WsFormat in both
// builds. It knows the conversions a phone's firmware formats with:
//
//   %d %i %u %x %X %o %c %s %p %%    with the flags - + space # 0, a width
//                                    and a precision (digits or *), and the
//                                    lengths hh, h and l
//   %w                               a WideString*, in WsFormat only
//
// Anything else ends the formatting as a misuse of the firmware. The
// variadic arguments come from wherever the build keeps them (the host
// build's va_list, the image's registers and stack).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/address_space.h"

namespace dorvel::sim {

// The variadic arguments of one call, taken in order.
class VariadicArgs {
 public:
  virtual ~VariadicArgs() = default;
  // An int, or anything promoted to one (char, short), or an unsigned.
  virtual std::uint32_t Int() = 0;
  // A long: 64 bits in the host build's data model, 32 on the phone.
  virtual std::uint64_t Long() = 0;
  // A pointer, as an address of the program's memory.
  virtual Address Pointer() = 0;
};

// The units of a wide string as they lie in the program's memory
// (little-endian, not necessarily aligned).
struct WideUnits {
  const std::byte* units = nullptr;
  std::size_t length = 0;
  std::uint16_t operator[](std::size_t i) const {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(units[2 * i]) |
                                      std::to_integer<unsigned>(units[2 * i + 1]) << 8);
  }
};

// What %s and %w read. Each returns none when the argument (never null) is
// not the program's to hand over: a misuse.
class FormatSources {
 public:
  virtual ~FormatSources() = default;
  virtual std::optional<std::string_view> Text(Address text) = 0;
  virtual std::optional<WideUnits> Wide(Address ws) = 0;
};

enum class FormatTarget { kBytes, kUnits };  // sprintf, WsFormat

struct FormatResult {
  // The misuse that ended the formatting, as the phone's fault message
  // says it, or empty; what came before it stays in the output.
  std::string misuse;
  // Units beyond the limit were dropped.
  bool cut = false;
};

// Formats into `out` (cleared first), one unit per 8-bit byte for kBytes.
// At most `limit` units are kept; the arguments are read all the same.
FormatResult Format(std::string_view format, FormatTarget target, VariadicArgs& args,
                    FormatSources& sources, std::vector<std::uint16_t>& out,
                    std::size_t limit);

}  // namespace dorvel::sim
