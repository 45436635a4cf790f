// UTF-8 text as the bytes of a day file the phone reads: the work of `dorvel
// days encode`, kept apart from its command line so that `dorvel check` can
// try the very conversion it suggests on a file in memory before offering
// it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/days/drawn_chars.h"

namespace dorvel::tools::days {

struct EncodedText {
  std::string bytes;
  // A character the phone cannot draw with the page, written as '?'. One in
  // a comment (which the phone never draws) is harmless. The first few are
  // named (kNamed), the others counted.
  struct Lacking {
    int line, column;  // from 1, the column in characters
    char32_t ch;
    bool in_comment;
  };
  std::vector<Lacking> lacking;
  long lacking_count = 0;
  long lacking_in_comments = 0;
  // A byte that is not part of well-formed UTF-8: the first few named.
  struct Malformed {
    int line, column;
    unsigned char byte;
  };
  std::vector<Malformed> malformed;
  long malformed_count = 0;
  long replaced = 0;  // characters written as the replacement byte

  static constexpr std::size_t kNamed = 51;

  // Bytes the phone reads as the text meant: well-formed, and every
  // character outside comments drawn.
  bool ok() const;
};

// `utf8` for the page of `view`; a leading byte-order mark is left out. A
// character the page lacks becomes `replacement` when given. The bytes are
// written over the text as it is read (a character takes one byte or more,
// its byte one), so a day file is held once.
EncodedText EncodeText(const CodePageView& view, std::string utf8,
                       std::optional<unsigned char> replacement = std::nullopt);

// A day file's bytes in `from` ("utf-8" or any encoding iconv knows) as the
// day file the phone reads with `page`, as `dorvel days encode --from FROM`
// writes it; none when that command would refuse (bytes that are not FROM,
// characters the page cannot draw outside comments).
std::optional<std::string> ConvertDayFile(FontCodePage page, std::string_view bytes,
                                          const std::string& from);

}  // namespace dorvel::tools::days
