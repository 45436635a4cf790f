// The byte-to-character tables of the day-file tools, built once per code
// page from the program's own conversions (see drawn_chars.h).
#include "tools/days/drawn_chars.h"

#include <iconv.h>

#include <cstdio>
#include <iostream>

#include "encoding/codepage.h"

namespace dorvel::tools::days {
namespace {

// What `byte` means in `charset` by the host's converter, or 0.
char32_t HostMeaning(const char* charset, unsigned char byte) {
  // Opens a fresh converter for each byte; Build asks only for bytes 0x80..0xFF, and View builds
  // each page once, so this runs at most 128 times per page. UTF-32LE output lets the four bytes
  // be joined low byte first.
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8] = {};
  char* inp = in;
  char* outp = reinterpret_cast<char*>(out);
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  std::size_t r = iconv(cd, &inp, &in_left, &outp, &out_left);
  iconv_close(cd);
  // One input byte must give exactly one 32-bit character, so out_left must have dropped by
  // exactly 4; a failed conversion, or any other amount written, yields 0, the "unknown" that
  // Build then handles.
  if (r == static_cast<std::size_t>(-1) || out_left != sizeof out - 4) return 0;
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

CodePageView Build(FontCodePage page) {
  CodePageView view;
  view.page = page;
  view.program_codepage = page == FontCodePage::kCzSk ? kCodePageCzSk : kCodePageRuInt;
  view.file_charset = page == FontCodePage::kCzSk ? "CP1250" : "CP866";
  for (unsigned b = 0; b < 256; ++b) {
    // Control bytes stand for themselves in all three tables, so line breaks pass through
    // DrawnFileText and the encoder unchanged.
    if (b < 0x20) {
      view.drawn[b] = b;
      view.drawing_code[b] = static_cast<unsigned char>(b);
      view.meaning[b] = b;
      continue;
    }
    // The mask keeps the drawing code in 0..255, the range drawing_code holds and the glyph table
    // is indexed by.
    const int code = DrawingCodeOfFileCode(static_cast<int>(b), view.program_codepage) & 0xFF;
    view.drawing_code[b] = static_cast<unsigned char>(code);
    view.drawn[b] = DrawingCodeCharacter(page, static_cast<unsigned>(code));
    view.meaning[b] = b < 0x80 ? b : HostMeaning(view.file_charset, static_cast<unsigned char>(b));
    // The fallback applies to CZ/SK only; with RU/Int a byte the host cannot decode keeps meaning
    // 0.
    if (view.meaning[b] == 0 && b >= 0x80) {
      // Without the host's converter the file's meaning is taken from the
      // table of the glyph fonts' code page where it is the same (CZ/SK).
      if (page == FontCodePage::kCzSk) view.meaning[b] = DrawingCodeCharacter(page, b);
    }
  }
  // Because the loop runs upward, the lowest byte drawing a character is entered first. It is
  // displaced only by a later byte whose file meaning is that character, and only while the held
  // byte's meaning differs. So if bytes A < B both draw one character and only B means it, B ends
  // in encode.
  for (unsigned b = 0x20; b < 256; ++b) {
    const char32_t ch = view.drawn[b];
    if (ch == 0) continue;
    auto it = view.encode.find(ch);
    if (it == view.encode.end()) {
      view.encode.emplace(ch, static_cast<unsigned char>(b));
    } else if (view.meaning[it->second] != ch && view.meaning[b] == ch) {
      it->second = static_cast<unsigned char>(b);
    }
  }
  return view;
}

}  // namespace

// Function-local statics build each table once, and both are built on the first call whichever
// page is asked.
const CodePageView& View(FontCodePage page) {
  static const CodePageView cz = Build(FontCodePage::kCzSk);
  static const CodePageView ru = Build(FontCodePage::kRuInt);
  return page == FontCodePage::kCzSk ? cz : ru;
}

const char* PageName(FontCodePage page) { return FontCodePageSetting(page).data(); }

bool ReplacementByte(const CodePageView& view, std::optional<char32_t> replacement,
                     std::optional<unsigned char>& byte) {
  // Cleared first, so a false return or no --replace leaves no byte.
  byte.reset();
  if (!replacement) return true;
  auto it = view.encode.find(*replacement);
  if (it == view.encode.end()) {
    std::cerr << "dorvel days: --replace " << Describe(*replacement)
              << " is itself a character the phone cannot draw with " << PageName(view.page)
              << "\n";
    return false;
  }
  byte = it->second;
  return true;
}

std::string Describe(char32_t ch) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(ch));
  std::string out = buf;
  // C0 controls, DEL and the C1 range 0x80..0x9F get no quoted character, since they print nothing
  // visible. So Describe(0x0A) is just "U+000A".
  if (ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0)) {
    out += " '";
    AppendUtf8(out, ch);
    out += "'";
  }
  return out;
}

std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int extra = 0;
  char32_t ch = 0;
  char32_t least = 0;
  // Leads 0xC0/0xC1 could only start overlong two-byte forms, and 0xF5 and above exceed U+10FFFF.
  // Stray continuation bytes 0x80..0xBF fall to the else branch.
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, ch = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, ch = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, ch = lead & 0x07, least = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  // The last needed byte is at pos + extra, so reaching size means the sequence is cut short.
  if (pos + extra >= text.size()) {
    ++pos;
    return std::nullopt;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char c = byte(pos + i);
    // Only the lead is skipped, so the byte that broke the sequence is read anew by the next call.
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    ch = ch << 6 | (c & 0x3F);
  }
  // least rejects overlong forms: E0 80 80 assembles to 0, below 0x800.
  if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += extra + 1;
  return ch;
}

// Picks the form by value range: 0x151 gives 0xC0|5 = C5 and 0x80|0x11 = 91.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | ch >> 6));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | ch >> 12));
    out.push_back(static_cast<char>(0x80 | (ch >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | ch >> 18));
    out.push_back(static_cast<char>(0x80 | (ch >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

}  // namespace dorvel::tools::days
