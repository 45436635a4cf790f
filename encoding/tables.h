// Tables of the encoding subsystem that only its own conversions use.
#pragma once

#include <cstdint>

namespace dorvel {

inline constexpr int kWindows1251Pairs = 63;
// (code point, Windows-1251 code) for the codes 0x80..0xBF, ascending.
extern const std::uint16_t windows1251_upper[kWindows1251Pairs][2];

}  // namespace dorvel
