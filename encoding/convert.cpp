// Conversions between the three forms of the text: 8-bit file codes to
// UTF-16 units, and the platform's UTF-8 back to the 8-bit drawing code of
// the glyph fonts. Each program entry point reads its code page from the
// program state and calls a core that takes the code page as an argument.
#include "encoding/codepage.h"
#include "encoding/tables.h"
#include "service/state.h"
#include "settings/settings.h"

namespace dorvel {
namespace {

// Start of the half of the 256-entry tables that a code page uses.
int HalfOf(int codepage) { return codepage == kCodePageRuInt ? 0 : 128; }

}  // namespace

int DecodeFileCode(int code, int codepage) {
  if (code < 0x80) return code;
  // Only 8-bit codes reach here; the mask keeps any other value inside the
  // half instead of reading past it.
  const int half = HalfOf(codepage);
  const int t = wintranslation[half + ((code - 0x80) & 0x7F)];
  if (t < 0x80) return t;
  return dos2unicode[half + t - 0x80];
}

int char8to16(int code) {
  // LNG_chngr is 0 or 128; any other value is taken as CZ/SK, as a
  // cfgLngCodePage other than 0 is.
  return DecodeFileCode(code, LNG_chngr == 0 ? kCodePageRuInt : kCodePageCzSk);
}

void ascii2ws(WideString* ws, const char* text) {
  if (ws == nullptr) return;
  WsTruncate(ws, 0);
  if (text == nullptr) return;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    WsAppendUnit(ws, char8to16(*p));
  }
}

int char16to8(std::uint32_t code) {
  if (code < 0x80) return static_cast<int>(code);
  for (int k = 0; unicode2char[k][0] != 0; ++k) {
    if (unicode2char[k][0] == code) return unicode2char[k][1];
  }
  return static_cast<int>(code);
}

int Windows1251CodeOf(std::uint32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  if (code_point >= 0x0410 && code_point <= 0x044F) {
    return static_cast<int>(code_point - 0x0410 + 0xC0);
  }
  for (int k = 0; k < kWindows1251Pairs; ++k) {
    if (windows1251_upper[k][0] == code_point) return windows1251_upper[k][1];
  }
  return -1;
}

int DrawingCodeOf(std::uint32_t code_point, int codepage) {
  if (codepage == kCodePageRuInt) {
    // The RU/Int glyph fonts are drawn in Windows-1251, so each character
    // goes to its Windows-1251 code; one that code page lacks has no glyph
    // and is drawn as a question mark.
    const int code = Windows1251CodeOf(code_point);
    return code < 0 ? '?' : code;
  }
  return char16to8(code_point) & 0xFF;
}

int Utf8ToDrawingCodes(const char* text, int n, char* out, int codepage, int* failed_at) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  int i = 0;
  int j = 0;
  int result = kUtf8Ok;
  while (j < n) {
    const unsigned first = in[j];
    if (first < 0x80) {
      out[i++] = static_cast<char>(first);
      j += 1;
      continue;
    }
    if (first < 0xC0) {
      result = kUtf8BadLead;
      break;
    }
    // When `first` is the last byte, this is the terminating 0 (text[n]).
    const unsigned second = in[j + 1];
    if (second < 0x80) {
      result = kUtf8BadSecond;
      break;
    }
    if (first < 0xE0) {
      const std::uint32_t cp = ((first & 0x1F) << 6) | (second & 0x3F);
      out[i++] = static_cast<char>(DrawingCodeOf(cp, codepage));
      j += 2;
    } else if (first < 0xF0) {
      // second >= 0x80 means j + 1 < n, so j + 2 is at most the terminator.
      const unsigned third = in[j + 2];
      if (third < 0x80) {
        result = kUtf8BadThird;
        break;
      }
      const std::uint32_t cp = ((first & 0x0F) << 12) | ((second & 0x3F) << 6) | (third & 0x3F);
      out[i++] = static_cast<char>(DrawingCodeOf(cp, codepage));
      j += 3;
    } else {
      // Four-byte and longer lead bytes never come from the platform's
      // conversion of the display text; such a byte alone is dropped.
      j += 1;
    }
  }
  out[i] = '\0';
  if (result != kUtf8Ok && failed_at != nullptr) *failed_at = j;
  return result;
}

const char* Utf8StepMessage(int result) {
  switch (result) {
    case kUtf8BadLead:
      return "Bad UTF-8 Encoding encountered (chr<0xC0)";
    case kUtf8BadSecond:
      return "Bad UTF-8 Encoding encountered (chr2<0x80)";
    case kUtf8BadThird:
      return "Bad UTF-8 Encoding encountered";
    default:
      return nullptr;
  }
}

char* convUTF8_to_ANSI_STR(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = strlen(text);
  // Every character yields at most one byte, so n + 1 bytes always suffice.
  char* out = static_cast<char*>(malloc(n + 1));
  if (out == nullptr) return nullptr;
  ZeroFill(out, static_cast<int>(n + 1));
  const int result = Utf8ToDrawingCodes(text, static_cast<int>(n), out, CodePageInUse(), nullptr);
  if (result != kUtf8Ok) {
    ShowMessage(1, Utf8StepMessage(result));
    free(out);
    return nullptr;
  }
  // Give back what the text did not need. If the firmware cannot shrink the
  // block, the larger one is still a valid, terminated text.
  char* shrunk = static_cast<char*>(realloc(out, strlen(out) + 1));
  return shrunk != nullptr ? shrunk : out;
}

int DrawingCodeOfFileCode(int code, int codepage) {
  code &= 0xFF;
  if (code < 0x80) return code;
  // The platform's UTF-8 form of the one unit, as WsToUtf8 gives it.
  const std::uint32_t unit = static_cast<std::uint32_t>(DecodeFileCode(code, codepage));
  char utf8[4] = {};
  int n = 0;
  if (unit < 0x80) {
    utf8[n++] = static_cast<char>(unit);
  } else if (unit < 0x800) {
    utf8[n++] = static_cast<char>(0xC0 | (unit >> 6));
    utf8[n++] = static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    utf8[n++] = static_cast<char>(0xE0 | (unit >> 12));
    utf8[n++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    utf8[n++] = static_cast<char>(0x80 | (unit & 0x3F));
  }
  char out[4] = {};
  Utf8ToDrawingCodes(utf8, n, out, codepage, nullptr);
  return static_cast<unsigned char>(out[0]);
}

}  // namespace dorvel
