// dorvel days decode / encode: between a day file's 8-bit bytes and the
// UTF-8 text of what the phone draws for them. Decoding follows each byte
// through the program's own steps to its glyph; encoding picks, for each
// character, a byte that the phone draws as that character.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/config/host_files.h"
#include "tools/days/days.h"
#include "tools/days/drawn_chars.h"

namespace dorvel::tools::days {
namespace {

constexpr int kMaxErrorsShown = 50;

std::optional<std::string> ReadInput(const std::string& in) {
  if (in == "-") {
    std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return data;
  }
  std::string error;
  auto bytes = ReadWholeFile(in, error);
  if (!bytes) {
    std::cerr << "dorvel days: " << error << "\n";
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

bool WriteOutput(const std::string& out, const std::string& data) {
  if (out == "-") {
    std::cout.write(data.data(), static_cast<std::streamsize>(data.size()));
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  std::string error;
  std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(data.data()),
                                       data.size());
  if (!WriteFileAtomically(out, bytes, error)) {
    std::cerr << "dorvel days: " << error << "\n";
    return false;
  }
  return true;
}

}  // namespace

int DecodeDayFile(FontCodePage page, const std::string& in, const std::string& out) {
  auto data = ReadInput(in);
  if (!data) return 2;
  const CodePageView& view = View(page);
  std::string text;
  long no_character = 0;
  for (char c : *data) {
    const auto b = static_cast<unsigned char>(c);
    // Control bytes (and DEL) are no glyphs: they pass through, so lines
    // stay lines.
    if (b < 0x20 || b == 0x7F) {
      text.push_back(c);
    } else if (view.drawn[b] == 0) {
      AppendUtf8(text, 0xFFFD);
      ++no_character;
    } else {
      AppendUtf8(text, view.drawn[b]);
    }
  }
  if (!WriteOutput(out, text)) return 2;
  if (no_character > 0)
    std::cerr << "dorvel days: " << no_character
              << " bytes become glyphs that stand for no character; written as U+FFFD\n";
  return 0;
}

int EncodeDayFile(FontCodePage page, const std::string& in, const std::string& out,
                  std::optional<char32_t> replacement) {
  auto data = ReadInput(in);
  if (!data) return 2;
  const CodePageView& view = View(page);
  std::optional<unsigned char> replacement_byte;
  if (!ReplacementByte(view, replacement, replacement_byte)) return 2;

  const std::string_view input = *data;
  std::string bytes;
  int errors = 0;
  long replaced = 0;
  int line = 1, column = 1;
  std::size_t pos = 0;
  // A byte-order mark is an editor's marker, not text: it is left out.
  if (input.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  auto report = [&](const std::string& message) {
    if (errors < kMaxErrorsShown)
      std::cerr << (in == "-" ? std::string("<stdin>") : in) << ":" << line << ":" << column << ": "
                << message << "\n";
    ++errors;
  };
  while (pos < input.size()) {
    const std::size_t at = pos;
    auto ch = NextUtf8(input, pos);
    if (!ch) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(input[at]));
      report(std::string("malformed UTF-8 (byte ") + hex + ")");
    } else if (*ch < 0x20 || *ch == 0x7F) {
      bytes.push_back(static_cast<char>(*ch));
    } else if (auto it = view.encode.find(*ch); it != view.encode.end()) {
      bytes.push_back(static_cast<char>(it->second));
    } else if (replacement_byte) {
      bytes.push_back(static_cast<char>(*replacement_byte));
      ++replaced;
    } else {
      report(Describe(*ch) + " cannot be drawn with " + PageName(page) +
             " (--replace CHAR writes another character instead)");
    }
    if (ch && *ch == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  if (errors > 0) {
    if (errors > kMaxErrorsShown)
      std::cerr << "dorvel days: ... and " << errors - kMaxErrorsShown << " more\n";
    std::cerr << "dorvel days: " << errors << (errors == 1 ? " character" : " characters")
              << " could not be encoded; nothing was written\n";
    return 1;
  }
  if (!WriteOutput(out, bytes)) return 2;
  if (replaced > 0)
    std::cerr << "dorvel days: " << replaced << " characters replaced by "
              << Describe(*replacement) << "\n";
  return 0;
}

}  // namespace dorvel::tools::days
