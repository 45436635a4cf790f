// Text conversions between the phone's texts and the host's UTF-8: 8-bit
// texts keep every byte by standing as U+0000..U+00FF, and UTF-16 wide
// strings become their Unicode text. Used by the trace and the state record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dorvel::sim {

// Each byte 0xHH becomes the character U+00HH, encoded as UTF-8.
std::string BytesAsUtf8(std::string_view bytes);

// UTF-16 units as UTF-8. Surrogate pairs are joined; a lone surrogate
// becomes U+FFFD.
std::string Utf16ToUtf8(std::span<const std::uint16_t> units);

// One code point as UTF-8 in `out`; the number of bytes (1 to 4).
inline int EncodeUtf8(std::uint32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t code_point);

// ASCII-only lower case, as the phone's memory card compares names.
std::string AsciiLower(std::string_view text);

}  // namespace dorvel::sim
