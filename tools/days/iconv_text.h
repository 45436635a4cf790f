// Text in a named character encoding and UTF-8, both ways, through the C
// library's iconv: `dorvel days encode --from` and `decode --to` take any
// encoding the host knows (cp1251, koi8-r, iso-8859-2, ...), and the look at
// a day file's encoding reads its bytes as each candidate would. No table of
// any of these encodings is kept here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace dorvel::tools::days {

// Whether `encoding` names UTF-8 (utf-8, UTF8, utf_8).
bool IsUtf8Name(std::string_view encoding);

// Whether iconv knows `encoding` (in either direction with UTF-8).
bool KnownEncoding(const std::string& encoding);

// Why a conversion stopped: the byte offset in the input, the line (counted
// from 1) and the column (in characters, from 1) there, and what was met.
struct ConversionProblem {
  std::size_t offset = 0;
  int line = 1;
  int column = 1;
  std::string what;  // "byte 0x98 is no character of cp1251", "U+0151 'ő' has no byte in cp1251"
};

// `bytes` in `encoding` as UTF-8; none, with `problem` set, at the first
// byte that is no character of the encoding.
std::optional<std::string> ToUtf8(std::string_view bytes, const std::string& encoding,
                                  ConversionProblem& problem);

// UTF-8 `text` in `encoding`. A character the encoding lacks is written as
// `substitute` when one is given (and counted in `substituted`); without one
// the conversion stops there, none with `problem` set.
std::optional<std::string> FromUtf8(std::string_view text, const std::string& encoding,
                                    ConversionProblem& problem,
                                    std::optional<char> substitute = std::nullopt,
                                    long* substituted = nullptr);

// The character each byte 0x80..0xFF stands for in a single-byte
// `encoding` (index byte - 0x80), 0 where it stands for none. All zero when
// iconv does not know the encoding.
std::array<char32_t, 128> UpperHalf(const std::string& encoding);

}  // namespace dorvel::tools::days
