// dorvel days decode / encode: between a day file's 8-bit bytes and the
// UTF-8 text of what the phone draws for them. Decoding follows each byte
// through the program's own steps to its glyph; encoding picks, for each
// character, a byte that the phone draws as that character.
#include <cstdio>
#include <iostream>
#include <vector>

#include "daytext/dayscan.h"
#include "host/output_file.h"
#include "tools/command_line.h"
#include "tools/config/host_files.h"
#include "tools/days/days.h"
#include "tools/days/drawn_chars.h"

namespace dorvel::tools::days {
namespace {

constexpr int kMaxErrorsShown = 50;

// IN, or standard input for "-"; nothing after a message naming `command`.
std::optional<std::string> ReadIn(const std::string& in, const char* command) {
  std::string error;
  auto data = ReadInput(in, error);
  if (!data) std::cerr << "dorvel days " << command << ": " << error << "\n";
  return data;
}

bool WriteOut(const std::string& out, const std::string& data, const char* command) {
  std::string error;
  if (!host::WriteOutput(out, data, error)) {
    std::cerr << "dorvel days " << command << ": " << error << "\n";
    return false;
  }
  return true;
}

// Which bytes of a day file lie in a comment, by the program's own scanner:
// from the ';' up to the control byte that ends the line.
std::vector<bool> CommentBytes(const std::string& bytes) {
  std::vector<bool> comment(bytes.size(), false);
  DayScan scan;
  DayScanInit(&scan, bytes.c_str());
  DayScanEvent ev{};
  int event;
  while ((event = DayScanNext(&scan, &ev)) != kDayEventEnd) {
    if (event != kDayEventComment) continue;
    for (auto i = static_cast<std::size_t>(ev.offset);
         i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20; ++i)
      comment[i] = true;
  }
  return comment;
}

}  // namespace

int DecodeDayFile(FontCodePage page, const std::string& in, const std::string& out) {
  auto data = ReadIn(in, "decode");
  if (!data) return kExitUsage;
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
  if (!WriteOut(out, text, "decode")) return kExitFindings;
  if (no_character > 0) {
    std::cerr << "dorvel days decode: " << Count(no_character, "byte becomes a glyph",
                                                 "bytes become glyphs")
              << " that stand for no character; written as U+FFFD\n";
    return kExitFindings;
  }
  return kExitClean;
}

int EncodeDayFile(FontCodePage page, const std::string& in, const std::string& out,
                  std::optional<char32_t> replacement) {
  auto data = ReadIn(in, "encode");
  if (!data) return kExitUsage;
  const CodePageView& view = View(page);
  std::optional<unsigned char> replacement_byte;
  if (!ReplacementByte(view, replacement, replacement_byte)) return kExitUsage;

  // A character the code page lacks is written as a placeholder first and
  // judged once the whole file is encoded: the program's own scanner then
  // says whether its byte lies in a comment, which the phone never draws
  // (a ';' where a line starts, also after dropped blanks).
  struct Lacking {
    std::size_t offset;  // of its byte in the output
    int line, column;
    char32_t ch;
  };
  constexpr char kPlaceholder = '?';
  const std::string_view input = *data;
  const std::string label = InputLabel(in);
  std::string bytes;
  std::vector<Lacking> lacking;
  int malformed = 0;
  long replaced = 0;
  int line = 1, column = 1;
  std::size_t pos = 0;
  // A byte-order mark is an editor's marker, not text: it is left out.
  if (input.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < input.size()) {
    const std::size_t at = pos;
    auto ch = NextUtf8(input, pos);
    if (!ch) {
      if (malformed < kMaxErrorsShown) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(input[at]));
        std::cerr << label << ":" << line << ":" << column << ": malformed UTF-8 (byte " << hex
                  << ")\n";
      }
      ++malformed;
    } else if (*ch < 0x20 || *ch == 0x7F) {
      bytes.push_back(static_cast<char>(*ch));
    } else if (auto it = view.encode.find(*ch); it != view.encode.end()) {
      bytes.push_back(static_cast<char>(it->second));
    } else if (replacement_byte) {
      bytes.push_back(static_cast<char>(*replacement_byte));
      ++replaced;
    } else {
      lacking.push_back({bytes.size(), line, column, *ch});
      bytes.push_back(kPlaceholder);
    }
    if (ch && *ch == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  if (malformed > 0) {
    std::cerr << "dorvel days encode: " << label << " is not UTF-8 ("
              << Count(malformed, "malformed sequence", "malformed sequences")
              << "); nothing was written\n";
    return kExitUsage;
  }

  const std::vector<bool> comment = CommentBytes(bytes);
  int errors = 0, warnings = 0;
  for (const Lacking& l : lacking) {
    const bool in_comment = comment[l.offset];
    (in_comment ? warnings : errors) += 1;
    if (errors + warnings > kMaxErrorsShown) continue;
    std::cerr << label << ":" << l.line << ":" << l.column << ": "
              << (in_comment ? "warning: " : "") << Describe(l.ch) << " cannot be drawn with "
              << PageName(page)
              << (in_comment ? "; written as '?' in this comment, which the phone never draws"
                             : " (--replace CHAR writes another character instead)")
              << "\n";
  }
  if (errors + warnings > kMaxErrorsShown)
    std::cerr << "dorvel days encode: ... and " << errors + warnings - kMaxErrorsShown
              << " more\n";
  if (errors > 0) {
    std::cerr << "dorvel days encode: "
              << Count(errors, "character", "characters")
              << " could not be encoded; nothing was written\n";
    return kExitFindings;
  }
  if (!WriteOut(out, bytes, "encode")) return kExitFindings;
  if (replaced > 0)
    std::cerr << "dorvel days encode: " << Count(replaced, "character", "characters")
              << " replaced by " << Describe(*replacement) << "\n";
  return warnings > 0 ? kExitFindings : kExitClean;
}

}  // namespace dorvel::tools::days
