// The whole-file look at a day file's encoding and the conversions through
// iconv on any bytes. The look ends with runs of lines in file order, each
// within the file's lines, an example from each run the phone draws, and a
// message; a conversion it offers writes a file that looks right in the
// page. A conversion from a candidate into UTF-8 and back gives the bytes
// again, and one that stops says where, within the input.
//
// Input: the code page and a candidate encoding, then the file's bytes.
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/days/drawn_chars.h"
#include "tools/days/encoding_guess.h"
#include "tools/days/iconv_text.h"

namespace {

using namespace dorvel;
using namespace dorvel::tools;

int Lines(std::string_view bytes) {
  int lines = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') ++lines;
    if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) ++lines;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Header header(data, size);
  const std::uint8_t mode = header.Byte();
  const FontCodePage page = mode & 1 ? FontCodePage::kRuInt : FontCodePage::kCzSk;
  const auto candidates = days::CandidateEncodings();
  const days::TextEncoding& encoding = candidates[(mode >> 1) % candidates.size()];
  const std::string_view bytes = header.Rest();
  const std::span<const unsigned char> file(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            bytes.size());

  const days::EncodingLook look = days::LookAtEncoding(file, page);
  const int lines = Lines(bytes);
  int previous = 0;
  for (const days::EncodingSpan& span : look.spans) {
    FUZZ_CHECK(span.encoding != nullptr);
    FUZZ_CHECK(span.first_line > previous && span.first_line <= span.last_line);
    FUZZ_CHECK(span.last_line <= lines && span.lines >= 1);
    FUZZ_CHECK(!span.drawn || (span.example_line >= span.first_line && span.example_line <= span.last_line));
    previous = span.last_line;
  }
  const std::string message = days::EncodingMessage(look);
  FUZZ_CHECK(message.empty() == look.right());
  if (look.whole() != nullptr) FUZZ_CHECK(!look.right());
  // A conversion is offered only for a file in one other encoding.
  if (std::optional<days::Conversion> conversion = days::ConvertWhole(look, file, "day.cfg"))
    FUZZ_CHECK(look.whole() != nullptr && conversion->command.rfind("dorvel days encode ", 0) == 0);
  (void)days::EncodingAdvice(look, file, "day.cfg", "phone");

  // iconv both ways: a single-byte candidate reads every byte it defines,
  // and what it reads it writes back the same.
  days::ConversionProblem problem;
  if (std::optional<std::string> utf8 = days::ToUtf8(bytes, encoding.name, problem)) {
    days::ConversionProblem back_problem;
    const std::optional<std::string> back = days::FromUtf8(*utf8, encoding.name, back_problem);
    FUZZ_CHECK(back.has_value() && *back == bytes);
  } else {
    FUZZ_CHECK(problem.offset <= bytes.size() && problem.line >= 1 && problem.column >= 1);
  }
  long substituted = 0;
  if (const std::optional<std::string> written = days::FromUtf8(bytes, encoding.name, problem, '?', &substituted))
    FUZZ_CHECK(substituted >= 0);
  return 0;
}
