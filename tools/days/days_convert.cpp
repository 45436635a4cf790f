// dorvel days decode / encode: between a day file's 8-bit bytes and the
// UTF-8 text of what the phone draws for them (or that text in another
// encoding, through iconv). Decoding follows each byte through the
// program's own steps to its glyph; encoding picks, for each character, a
// byte that the phone draws as that character (encode_text.h). Each holds
// its input and little else: decoding writes its UTF-8 text out piece by
// piece, and encoding writes each byte over the input's characters, never
// longer.
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "host/output_file.h"
#include "tools/command_line.h"
#include "tools/config/host_files.h"
#include "tools/days/days.h"
#include "tools/days/drawn_chars.h"
#include "tools/days/encode_text.h"
#include "tools/days/iconv_text.h"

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

int DecodeDayFile(FontCodePage page, const std::string& in, const std::string& out,
                  const std::string& to) {
  const std::optional<std::string> data = ReadIn(in, "decode", kDayFileLimit);
  if (!data) return kExitUsage;
  // In another encoding the text is converted as a whole, so that what it
  // lacks stops the conversion before anything is written.
  const bool convert = !to.empty() && !IsUtf8Name(to);
  std::string error;
  std::unique_ptr<host::OutputFile> output;
  if (!convert) {
    output = host::OutputFile::Open(out, error);
    if (output == nullptr) {
      std::cerr << "dorvel days decode: " << error << "\n";
      return kExitFindings;
    }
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
    // A byte that stands for no character is U+FFFD, which no 8-bit
    // encoding has: for one of those it is '?'.
    if (b < 0x20 || b == 0x7F)
      text.push_back(static_cast<char>(b));
    else if (view.drawn[static_cast<std::size_t>(b)] == 0 && convert)
      text.push_back('?');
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
    if (!convert && piece.size() >= kPiece) {
      output->Write(piece);
      piece.clear();
    }
  }
  if (convert) {
    ConversionProblem problem;
    std::optional<std::string> converted = FromUtf8(piece, to, problem);
    if (!converted) {
      std::cerr << InputLabel(in) << ":" << problem.line << ":" << problem.column << ": "
                << problem.what << "; nothing was written\n";
      return kExitFindings;
    }
    if (!WriteOut(out, *converted, "decode")) return kExitFindings;
  } else {
    output->Write(piece);
    if (!output->Finish(error)) {
      std::cerr << "dorvel days decode: " << error << "\n";
      return kExitFindings;
    }
  }
  if (no_character > 0) {
    std::cerr << "dorvel days decode: " << Count(no_character, "byte becomes a glyph",
                                                 "bytes become glyphs")
              << " that stand for no character; written as " << (convert ? "'?'" : "U+FFFD")
              << "\n";
    return kExitFindings;
  }
  return kExitClean;
}

int EncodeDayFile(FontCodePage page, const std::string& in, const std::string& out,
                  std::optional<char32_t> replacement, const std::string& from) {
  std::optional<std::string> data = ReadIn(in, "encode", kDayTextLimit);
  if (!data) return kExitUsage;
  const CodePageView& view = View(page);
  std::optional<unsigned char> replacement_byte;
  if (!ReplacementByte(view, replacement, replacement_byte)) return kExitUsage;
  const std::string label = InputLabel(in);
  if (!from.empty() && !IsUtf8Name(from)) {
    ConversionProblem problem;
    std::optional<std::string> utf8 = ToUtf8(*data, from, problem);
    if (!utf8) {
      std::cerr << label << ":" << problem.line << ":" << problem.column << ": " << problem.what
                << "; nothing was written\n";
      return kExitUsage;
    }
    data = std::move(utf8);
  }

  const EncodedText encoded = EncodeText(view, std::move(*data), replacement_byte);
  data.reset();
  for (std::size_t i = 0; i < encoded.malformed.size() && i < kMaxErrorsShown; ++i) {
    const EncodedText::Malformed& m = encoded.malformed[i];
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", m.byte);
    std::cerr << label << ":" << m.line << ":" << m.column << ": malformed UTF-8 (byte " << hex
              << ")\n";
  }
  if (encoded.malformed_count > 0) {
    std::cerr << "dorvel days encode: " << label << " is not UTF-8 ("
              << Count(encoded.malformed_count, "malformed sequence", "malformed sequences")
              << "); nothing was written\n";
    return kExitUsage;
  }

  for (std::size_t i = 0; i < encoded.lacking.size() && i < kMaxErrorsShown; ++i) {
    const EncodedText::Lacking& l = encoded.lacking[i];
    std::cerr << label << ":" << l.line << ":" << l.column << ": "
              << (l.in_comment ? "warning: " : "") << Describe(l.ch) << " cannot be drawn with "
              << PageName(page)
              << (l.in_comment ? "; written as '?' in this comment, which the phone never draws"
                               : " (--replace CHAR writes another character instead)")
              << "\n";
  }
  if (encoded.lacking_count > kMaxErrorsShown)
    std::cerr << "dorvel days encode: ... and " << encoded.lacking_count - kMaxErrorsShown
              << " more\n";
  const long errors = encoded.lacking_count - encoded.lacking_in_comments;
  if (errors > 0) {
    std::cerr << "dorvel days encode: " << Count(errors, "character", "characters")
              << " could not be encoded; nothing was written\n";
    return kExitFindings;
  }
  if (!WriteOut(out, encoded.bytes, "encode")) return kExitFindings;
  if (encoded.replaced > 0)
    std::cerr << "dorvel days encode: " << Count(encoded.replaced, "character", "characters")
              << " replaced by " << Describe(*replacement) << "\n";
  return encoded.lacking_in_comments > 0 ? kExitFindings : kExitClean;
}

}  // namespace dorvel::tools::days
