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

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t code_point);

// ASCII-only lower case, as the phone's memory card compares names.
std::string AsciiLower(std::string_view text);

}  // namespace dorvel::sim
