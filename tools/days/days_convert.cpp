// dorvel days decode / encode: between a day file's 8-bit bytes and the
// UTF-8 text of what the phone draws for them. Decoding follows each byte
// through the program's own steps to its glyph; encoding picks, for each
// character, a byte that the phone draws as that character. Each holds its
// input and little else: decoding writes its text out piece by piece, and
// encoding writes each byte over the input's characters, never longer.
#include <cstdio>
#include <iostream>
#include <memory>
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

// IN, or standard input for "-", within `limit`; nothing after a message
// naming `command`.
std::optional<std::string> ReadIn(const std::string& in, const char* command,
                                  sim::ReadLimit limit) {
  std::string error;
  auto data = ReadInput(in, error, limit);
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

}  // namespace

int DecodeDayFile(FontCodePage page, const std::string& in, const std::string& out) {
  const std::optional<std::string> data = ReadIn(in, "decode", kDayFileLimit);
  if (!data) return kExitUsage;
  std::string error;
  std::unique_ptr<host::OutputFile> output = host::OutputFile::Open(out, error);
  if (output == nullptr) {
    std::cerr << "dorvel days decode: " << error << "\n";
    return kExitFindings;
  }
  const CodePageView& view = View(page);
  // Each byte's text, worked out once for the code page.
  struct Form {
    char bytes[4];
    unsigned char length;
  };
  Form forms[256];
  for (int b = 0; b < 256; ++b) {
    std::string text;
    // Control bytes (and DEL) are no glyphs: they pass through, so lines
    // stay lines.
    if (b < 0x20 || b == 0x7F)
      text.push_back(static_cast<char>(b));
    else
      AppendUtf8(text, view.drawn[static_cast<std::size_t>(b)] == 0
                           ? 0xFFFD
                           : view.drawn[static_cast<std::size_t>(b)]);
    std::copy(text.begin(), text.end(), forms[b].bytes);
    forms[b].length = static_cast<unsigned char>(text.size());
  }
  constexpr std::size_t kPiece = 1 << 16;
  std::string piece;
  piece.reserve(kPiece + 4);
  long no_character = 0;
  for (const char c : *data) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F && view.drawn[b] == 0) ++no_character;
    piece.append(forms[b].bytes, forms[b].length);
    if (piece.size() >= kPiece) {
      output->Write(piece);
      piece.clear();
    }
  }
  output->Write(piece);
  if (!output->Finish(error)) {
    std::cerr << "dorvel days decode: " << error << "\n";
    return kExitFindings;
  }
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
  std::optional<std::string> data = ReadIn(in, "encode", kDayTextLimit);
  if (!data) return kExitUsage;
  const CodePageView& view = View(page);
  std::optional<unsigned char> replacement_byte;
  if (!ReplacementByte(view, replacement, replacement_byte)) return kExitUsage;

  // A character the code page lacks is written as a placeholder first and
  // judged once the whole file is encoded: the program's own scanner then
  // says whether its byte lies in a comment, which the phone never draws
  // (a ';' where a line starts, also after dropped blanks). The first ones
  // are kept to be named; the others are marked, to be counted.
  struct Lacking {
    std::size_t offset;  // of its byte in the output
    int line, column;
    char32_t ch;
  };
  constexpr char kPlaceholder = '?';
  // The bytes are written over the text as it is read: a character takes
  // one byte or more, its byte one, so the writing never overtakes the
  // reading.
  std::string& bytes = *data;
  const std::string label = InputLabel(in);
  std::vector<Lacking> named;
  std::vector<bool> lacking;  // by output offset, once a character lacks
  long lacking_count = 0;
  int malformed = 0;
  long replaced = 0;
  int line = 1, column = 1;
  std::size_t pos = 0;
  std::size_t written = 0;
  // A byte-order mark is an editor's marker, not text: it is left out.
  if (std::string_view(bytes).substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < bytes.size()) {
    const std::size_t at = pos;
    auto ch = NextUtf8(bytes, pos);
    if (!ch) {
      if (malformed < kMaxErrorsShown) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(bytes[at]));
        std::cerr << label << ":" << line << ":" << column << ": malformed UTF-8 (byte " << hex
                  << ")\n";
      }
      ++malformed;
    } else if (*ch < 0x20 || *ch == 0x7F) {
      bytes[written++] = static_cast<char>(*ch);
    } else if (auto it = view.encode.find(*ch); it != view.encode.end()) {
      bytes[written++] = static_cast<char>(it->second);
    } else if (replacement_byte) {
      bytes[written++] = static_cast<char>(*replacement_byte);
      ++replaced;
    } else {
      if (named.size() <= kMaxErrorsShown) named.push_back({written, line, column, *ch});
      if (lacking.empty()) lacking.resize(bytes.size());
      lacking[written] = true;
      ++lacking_count;
      bytes[written++] = kPlaceholder;
    }
    if (ch && *ch == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  bytes.resize(written);
  if (malformed > 0) {
    std::cerr << "dorvel days encode: " << label << " is not UTF-8 ("
              << Count(malformed, "malformed sequence", "malformed sequences")
              << "); nothing was written\n";
    return kExitUsage;
  }

  // Which placeholders lie in a comment, by the program's own scanner: a
  // comment runs from its ';' up to the control byte that ends the line.
  long warnings = 0;
  std::vector<bool> named_in_comment(named.size(), false);
  if (lacking_count > 0) {
    std::size_t next_named = 0;
    DayScan scan;
    DayScanInit(&scan, bytes.c_str());
    DayScanEvent ev{};
    int event;
    while ((event = DayScanNext(&scan, &ev)) != kDayEventEnd) {
      if (event != kDayEventComment) continue;
      const auto from = static_cast<std::size_t>(ev.offset);
      const auto to = static_cast<std::size_t>(ev.end);
      for (std::size_t i = from; i < to; ++i) warnings += lacking[i] ? 1 : 0;
      while (next_named < named.size() && named[next_named].offset < to) {
        named_in_comment[next_named] = named[next_named].offset >= from;
        ++next_named;
      }
    }
  }
  const long errors = lacking_count - warnings;
  for (std::size_t i = 0; i < named.size() && i < kMaxErrorsShown; ++i) {
    const Lacking& l = named[i];
    const bool in_comment = named_in_comment[i];
    std::cerr << label << ":" << l.line << ":" << l.column << ": "
              << (in_comment ? "warning: " : "") << Describe(l.ch) << " cannot be drawn with "
              << PageName(page)
              << (in_comment ? "; written as '?' in this comment, which the phone never draws"
                             : " (--replace CHAR writes another character instead)")
              << "\n";
  }
  if (lacking_count > kMaxErrorsShown)
    std::cerr << "dorvel days encode: ... and " << lacking_count - kMaxErrorsShown << " more\n";
  if (errors > 0) {
    std::cerr << "dorvel days encode: " << Count(errors, "character", "characters")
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
