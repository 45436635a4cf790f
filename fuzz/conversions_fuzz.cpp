// The UTF-8 and wide-string conversions on any bytes: the UTF-8 step in both
// code pages (its output never longer than its input, terminated, a failure
// pointing inside the input), the program's allocating wrapper (a block
// given back or a text within its size), the code-page tables for every
// byte, and the wide-string services (lengths within capacity, UTF-8 out
// within its limit and well-formed).
//
// Input: code page, wide-string capacity and UTF-8 limit, then the text.
#include <cstring>
#include <string>
#include <vector>

#include "encoding/codepage.h"
#include "fuzz/fuzz_support.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"

namespace {

using namespace dorvel;

constexpr unsigned char kGuard = 0x5A;

// Whether `text` is well-formed UTF-8 (any code point up to U+10FFFF, no
// surrogates, shortest forms).
bool WellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int more = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      more = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

void CheckUtf8Step(const std::string& text, int codepage) {
  const int n = static_cast<int>(text.size());
  std::vector<unsigned char> out(static_cast<std::size_t>(n) + 1 + 16, kGuard);
  int failed_at = -1;
  const int result =
      Utf8ToDrawingCodes(text.c_str(), n, reinterpret_cast<char*>(out.data()), codepage, &failed_at);
  FUZZ_CHECK(result >= kUtf8Ok && result <= kUtf8BadThird);
  for (int g = 0; g < 16; ++g) FUZZ_CHECK(out[static_cast<std::size_t>(n) + 1 + g] == kGuard);
  FUZZ_CHECK(std::memchr(out.data(), 0, static_cast<std::size_t>(n) + 1) != nullptr);
  if (result == kUtf8Ok) {
    FUZZ_CHECK(Utf8StepMessage(result) == nullptr);
  } else {
    FUZZ_CHECK(failed_at >= 0 && failed_at < n);
    FUZZ_CHECK(Utf8StepMessage(result) != nullptr);
  }
}

// The code-page tables for every byte in both code pages.
bool CheckTables() {
  for (int codepage : {kCodePageRuInt, kCodePageCzSk}) {
    for (int c = 0; c < 256; ++c) {
      const int unit = DecodeFileCode(static_cast<unsigned char>(c), codepage);
      FUZZ_CHECK(unit >= 0 && unit <= 0xFFFF);
      if (c < 0x80) FUZZ_CHECK(unit == c);
      const int drawing = DrawingCodeOfFileCode(static_cast<unsigned char>(c), codepage);
      FUZZ_CHECK(drawing >= 0 && drawing <= 0xFF);
      FUZZ_CHECK(DrawingCodeOf(static_cast<std::uint32_t>(unit), codepage) >= 0);
      FUZZ_CHECK(dorvel::tolower(static_cast<unsigned char>(c)) >= c);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One phone for the whole process: its memory counts what each input
  // takes and gives back.
  static sim::Phone* phone = new sim::Phone();
  const long held = phone->live_blocks();

  fuzz::Header header(data, size);
  const int codepage = header.Byte() & 1;
  const int capacity = header.Byte() | (header.Byte() & 1) << 8;  // 0..511 units
  const int limit = header.Byte();
  std::string_view rest = header.Rest();
  // Texts as the program holds them end at their first 0 byte.
  const std::string text(rest.substr(0, rest.find('\0')));

  CheckUtf8Step(text, kCodePageRuInt);
  CheckUtf8Step(text, kCodePageCzSk);

  // The program's wrapper: the code page from the settings in force.
  settings.cfgLngCodePage = static_cast<std::uint32_t>(codepage);
  if (char* drawn = convUTF8_to_ANSI_STR(text.c_str())) {
    FUZZ_CHECK(std::strlen(drawn) <= text.size());
    dorvel::free(drawn);
  }
  FUZZ_CHECK(phone->live_blocks() == held);

  // The tables depend on the byte and the code page alone: checked once for
  // every byte, not again for each input.
  static const bool tables_checked = CheckTables();
  (void)tables_checked;
  FUZZ_CHECK(dorvel::stricmp(text.c_str(), text.c_str()) == 0);

  // Wide strings: the text's bytes taken as UTF-16 units, two at a time.
  WideString* ws = WsAlloc(capacity);
  FUZZ_CHECK(ws != nullptr);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    WsAppendUnit(ws, static_cast<unsigned char>(text[i]) | static_cast<unsigned char>(text[i + 1]) << 8);
    FUZZ_CHECK(WsLength(ws) <= capacity);
  }
  std::vector<unsigned char> utf8(static_cast<std::size_t>(limit) + 16, kGuard);
  int length = -1;
  const int written = WsToUtf8(ws, reinterpret_cast<char*>(utf8.data()), &length, limit);
  FUZZ_CHECK(written == length);
  for (int g = 0; g < 16; ++g) FUZZ_CHECK(utf8[static_cast<std::size_t>(limit) + g] == kGuard);
  if (limit > 0) {
    FUZZ_CHECK(written >= 0 && written < limit);
    FUZZ_CHECK(utf8[static_cast<std::size_t>(written)] == 0);
    FUZZ_CHECK(WellFormedUtf8(std::string_view(reinterpret_cast<char*>(utf8.data()),
                                               static_cast<std::size_t>(written))));
  } else {
    FUZZ_CHECK(written == 0);
  }
  // 8-bit text in, and a format of both kinds of text.
  ascii2ws(ws, text.c_str());
  FUZZ_CHECK(WsLength(ws) <= capacity);
  WideString* copy = WsAlloc(capacity / 2);
  FUZZ_CHECK(copy != nullptr);
  const int formatted = WsFormat(copy, "%w|%s%%", ws, text.c_str());
  FUZZ_CHECK(formatted == WsLength(copy) && formatted <= capacity / 2);
  WsTruncate(copy, formatted / 2);
  FUZZ_CHECK(WsLength(copy) == formatted / 2);
  WsFree(copy);
  WsFree(ws);
  FUZZ_CHECK(phone->live_blocks() == held);
  FUZZ_CHECK(phone->faults().empty());
  return 0;
}
