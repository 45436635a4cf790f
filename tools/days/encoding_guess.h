// Which encoding a day file is written in, told from the bytes of the whole
// file. The phone reads a day file in the page its settings select (a
// variant of Windows-1250 with CZ/SK, of code page 866 with RU/Int); a file
// saved in anything else (UTF-8, as editors save by default, Windows-1251,
// KOI8-R, ISO 8859-2, the other setting's page) shows as other letters, and
// the bytes alone do not say so: every byte draws some glyph.
//
// Each line with bytes above 0x7F is read as every candidate encoding would
// read it, and each reading is judged by what it makes: valid UTF-8
// sequences; letters rather than symbols and control codes; one script a
// word, and accents that one language uses together; words in the case
// patterns of names (Anna, ANNA, anna, not aNNA); and, for Cyrillic, how
// common the letters are. The page reads a file as the phone draws it. The
// reading that wins the whole file wins every line unless another wins that
// line clearly, so that a file mixing two encodings is told by line ranges.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/font/drawing_codes.h"

namespace dorvel::tools::days {

struct TextEncoding {
  const char* name;   // as --from and --to take it: "utf-8", "cp1251", ...
  const char* title;  // for messages: "UTF-8", "Windows-1251", ...
};

// The encodings a day file is looked at for, the two settings' pages
// (cp1250 for CZ/SK, cp866 for RU/Int) among them.
std::span<const TextEncoding> CandidateEncodings();
const TextEncoding& Utf8Encoding();

// The encoding the phone reads a day file in with `page` (cp1250, cp866).
const TextEncoding& PageEncoding(FontCodePage page);
// The setting whose page `encoding` is, if it is one.
std::optional<FontCodePage> PageOf(const TextEncoding& encoding);

// A run of lines read one way: the lines with bytes above 0x7F from
// `first_line` to `last_line`, ASCII lines between them included.
struct EncodingSpan {
  const TextEncoding* encoding = nullptr;
  int first_line = 0;
  int last_line = 0;
  int lines = 0;         // lines of the run with bytes above 0x7F
  bool drawn = false;    // one of them holds text the phone draws (not a comment)
  // An example: the first such line the phone draws, as meant and as the
  // phone shows it (UTF-8, shortened).
  int example_line = 0;
  std::string meant, shown;
};

struct EncodingLook {
  FontCodePage page = FontCodePage::kCzSk;
  bool byte_order_mark = false;  // the file starts with UTF-8's EF BB BF
  std::vector<EncodingSpan> spans;  // in file order; the page's own runs included

  // Nothing to tell: no byte-order mark, and the runs the phone draws are
  // all in the page. Comments are never drawn, so a comment in another
  // encoding changes nothing on the screen.
  bool right() const;
  // The one encoding of every line with bytes above 0x7F, when the file is
  // not right and is not a mix; else none.
  const TextEncoding* whole() const;
  // The runs in another encoding than the page that the phone draws.
  std::vector<const EncodingSpan*> wrong() const;
};

EncodingLook LookAtEncoding(std::span<const unsigned char> bytes, FontCodePage page);

// A file's bytes as read (a string) for the look and the conversions.
inline std::span<const unsigned char> AsBytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// "Windows-1251", "UTF-8 with a byte-order mark", "code page 866, the RU/Int
// page" for messages.
std::string EncodingTitle(const TextEncoding& encoding, const EncodingLook& look);

// What is wrong, in one sentence without the file's name ("is UTF-8 (lines
// 3-40), but the phone reads CZ/SK's Windows-1250: line 3 "Ďuro" shows as
// "ÄŽuro""); empty when the look is right.
std::string EncodingMessage(const EncodingLook& look);

// The file converted into its page, as the one command that does it in
// place writes it: "dorvel days encode --from cp1251 --codepage ru FILE
// FILE" (no --from for UTF-8). None for a file that is right, a mix, or one
// whose text the page cannot draw.
struct Conversion {
  std::string command;
  std::string bytes;  // what the command writes
};
std::optional<Conversion> ConvertWhole(const EncodingLook& look, std::span<const unsigned char> bytes,
                                       const std::string& file);

// How to mend a file that is not right, for a tool that sees the file
// alone (days lint): the conversion when it works; else, for a file in
// the other setting's page or one that page can draw, the setting that
// reads it right (in the phone folder `root`, "DIR" when empty); else what to
// write again.
std::string EncodingAdvice(const EncodingLook& look, std::span<const unsigned char> bytes,
                           const std::string& file, const std::string& root);

// Lines for messages: "line 7", "lines 3-40".
std::string LineRange(int first, int last);

}  // namespace dorvel::tools::days
