// UTF-8 text to a day file's bytes (see encode_text.h).
#include "tools/days/encode_text.h"

#include <algorithm>
#include <string_view>

#include "daytext/dayscan.h"
#include "tools/days/iconv_text.h"

namespace dorvel::tools::days {

bool EncodedText::ok() const {
  return malformed_count == 0 && lacking_count == lacking_in_comments;
}

EncodedText EncodeText(const CodePageView& view, std::string input,
                       std::optional<unsigned char> replacement) {
  // A character the code page lacks is written as a placeholder first and
  // judged once the whole text is encoded: the program's own scanner then
  // says whether its byte lies in a comment, which the phone never draws
  // (a ';' where a line starts, also after dropped blanks). The first ones
  // are kept to be named; the others are marked, to be counted.
  constexpr char kPlaceholder = '?';
  EncodedText out;
  std::string& bytes = input;
  std::vector<std::size_t> offsets;  // of each named lacking character's byte
  std::vector<bool> lacking;         // by output offset, once a character lacks
  int line = 1, column = 1;
  std::size_t pos = 0;
  std::size_t written = 0;
  // A byte-order mark is an editor's marker, not text: it is left out.
  if (std::string_view(bytes).substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < bytes.size()) {
    const std::size_t at = pos;
    const std::optional<char32_t> ch = NextUtf8(bytes, pos);
    if (!ch) {
      if (out.malformed.size() < EncodedText::kNamed)
        out.malformed.push_back({line, column, static_cast<unsigned char>(bytes[at])});
      ++out.malformed_count;
    } else if (*ch < 0x20 || *ch == 0x7F) {
      bytes[written++] = static_cast<char>(*ch);
    } else if (auto it = view.encode.find(*ch); it != view.encode.end()) {
      bytes[written++] = static_cast<char>(it->second);
    } else if (replacement) {
      bytes[written++] = static_cast<char>(*replacement);
      ++out.replaced;
    } else {
      if (out.lacking.size() < EncodedText::kNamed) {
        offsets.push_back(written);
        out.lacking.push_back({line, column, *ch, false});
      }
      if (lacking.empty()) lacking.resize(bytes.size());
      lacking[written] = true;
      ++out.lacking_count;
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
  out.bytes = std::move(bytes);

  // Which placeholders lie in a comment, by the program's own scanner: a
  // comment runs from its ';' up to the control byte that ends the line.
  if (out.lacking_count > 0) {
    std::size_t next_named = 0;
    DayScan scan;
    DayScanInit(&scan, out.bytes.c_str());
    DayScanEvent ev{};
    int event;
    while ((event = DayScanNext(&scan, &ev)) != kDayEventEnd) {
      if (event != kDayEventComment) continue;
      const auto from = static_cast<std::size_t>(ev.offset);
      const auto to = static_cast<std::size_t>(ev.end);
      for (std::size_t i = from; i < to; ++i) out.lacking_in_comments += lacking[i] ? 1 : 0;
      while (next_named < offsets.size() && offsets[next_named] < to) {
        out.lacking[next_named].in_comment = offsets[next_named] >= from;
        ++next_named;
      }
    }
  }
  return out;
}

std::optional<std::string> ConvertDayFile(FontCodePage page, std::string_view bytes,
                                          const std::string& from) {
  std::optional<std::string> utf8;
  if (from.empty() || IsUtf8Name(from)) {
    utf8 = std::string(bytes);
  } else {
    ConversionProblem problem;
    utf8 = ToUtf8(bytes, from, problem);
  }
  if (!utf8) return std::nullopt;
  EncodedText encoded = EncodeText(View(page), std::move(*utf8));
  if (!encoded.ok()) return std::nullopt;
  return std::move(encoded.bytes);
}

}  // namespace dorvel::tools::days
