// `dorvel days import`, `lint`, `encode` and `decode` on any file: each ends
// with a status of its table (0, 1 or 2), never throws, and what it writes
// keeps its form: decode writes well-formed UTF-8 that encode takes back to
// bytes the phone draws the same, encode writes its file unless the input
// cannot be taken (status 2), and import writes only lines D.M:text of
// real dates.
//
// Input: the tool and its options, then the file's bytes.
#include <iostream>
#include <sstream>
#include <string>

#include "daytext/daycollect.h"
#include "fuzz/fuzz_support.h"
#include "sim/host_io.h"
#include "tools/days/days.h"
#include "tools/days/drawn_chars.h"

namespace {

using namespace dorvel;
using namespace dorvel::tools;

// Standard output and error go to strings while it lives.
class Captured {
 public:
  Captured() : out_(std::cout.rdbuf(out.rdbuf())), err_(std::cerr.rdbuf(err.rdbuf())) {}
  ~Captured() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  std::ostringstream out, err;

 private:
  std::streambuf* out_;
  std::streambuf* err_;
};

std::string Read(const std::filesystem::path& file) {
  std::string error;
  std::optional<std::string> bytes = sim::ReadHostFile(file, error, {64u << 20, "an output of the tools"});
  return bytes ? *bytes : std::string();
}

void CheckImportLines(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  bool first = true;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  while (std::getline(lines, line)) {
    if (first) {
      FUZZ_CHECK(line.rfind("; imported from ", 0) == 0);
      first = false;
      continue;
    }
    int day = 0, month = 0;
    std::size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') day = day * 10 + (line[i++] - '0');
    FUZZ_CHECK(i > 0 && i < line.size() && line[i] == '.');
    const std::size_t m = ++i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
      month = month * 10 + (line[i++] - '0');
    FUZZ_CHECK(i > m && i < line.size() && line[i] == ':');
    FUZZ_CHECK(month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1]);
    // The text is one line of the day file: no byte that ends an entry.
    for (std::size_t k = i + 1; k < line.size(); ++k)
      FUZZ_CHECK(static_cast<unsigned char>(line[k]) >= 0x20);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Header header(data, size);
  const std::uint8_t mode = header.Byte();
  const int tool = mode & 3;
  const FontCodePage page = mode & 4 ? FontCodePage::kRuInt : FontCodePage::kCzSk;
  std::optional<char32_t> replacement;
  if (mode & 8) replacement = U'?';
  const std::string_view bytes = header.Rest();
  // An include of an absolute path could read anything on the machine (a
  // device, /proc); the importer follows it as the user asked, but the
  // fuzzer is not to go there.
  if (tool == 0 && (bytes.find("</") != std::string_view::npos ||
                    bytes.find("\"/") != std::string_view::npos ||
                    bytes.find("..") != std::string_view::npos))
    return 0;

  static const std::filesystem::path folder = fuzz::ScratchFolder() / "days";
  fuzz::ClearFolder(folder);
  const std::filesystem::path in = folder / "in.txt";
  const std::filesystem::path out = folder / "out.txt";
  fuzz::WriteFile(in, bytes);

  Captured captured;
  int status = -1;
  try {
    switch (tool) {
      case 0:
      {
        days::ImportOptions options;
        options.page = page;
        options.file = in.string();
        options.replacement = replacement;
        options.out = "-";
        status = days::ImportCalendar(options);
        if (status != 2) CheckImportLines(captured.out.str());
        break;
      }
      case 1: {
        days::LintOptions options;
        options.file = in.string();
        options.codepage = page;
        options.kind = mode & 16 ? kDayFileReminders : kDayFileNames;
        options.days = (mode >> 5) & 3;
        options.quiet = mode & 128;
        status = days::LintDayFile(options);
        break;
      }
      case 2: {
        status = days::DecodeDayFile(page, in.string(), out.string());
        FUZZ_CHECK(status == 0);
        const std::string text = Read(out);
        // Back to bytes, and those decode to the same text, unless the
        // text has characters no byte draws (U+FFFD).
        const std::filesystem::path again = folder / "again.cfg";
        const int encoded = days::EncodeDayFile(page, out.string(), again.string(), std::nullopt);
        if (text.find("\xEF\xBF\xBD") == std::string::npos) {
          FUZZ_CHECK(encoded == 0);
          FUZZ_CHECK(days::DecodeDayFile(page, again.string(), (folder / "again.txt").string()) == 0);
          FUZZ_CHECK(Read(folder / "again.txt") == text);
        }
        break;
      }
      case 3:
        // Input that cannot be read or taken (status 2) leaves nothing
        // written. A character the page lacks is status 1: in a comment it
        // is written as '?'; in an entry, without a replacement, the file
        // is refused as a whole and the tool says so.
        status = days::EncodeDayFile(page, in.string(), out.string(), replacement);
        if (status == 2) {
          FUZZ_CHECK(!std::filesystem::exists(out));
        } else if (!std::filesystem::exists(out)) {
          FUZZ_CHECK(status == 1 && !replacement);
          FUZZ_CHECK(captured.err.str().find("nothing was written") != std::string::npos);
        } else {
          FUZZ_CHECK(Read(out).size() <= bytes.size());
        }
        break;
    }
  } catch (...) {
    fuzz::Broken("an exception left the tool", __FILE__, __LINE__);
  }
  FUZZ_CHECK(status >= 0 && status <= 2);
  return 0;
}
