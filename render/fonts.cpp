// Glyph-image fonts: a font is a folder with one PNG per 8-bit character
// code, and this file turns a code into the path of its image and measures
// and draws texts glyph by glyph. Each font owns a single path buffer whose
// four code digits are rewritten in place, so no glyph lookup allocates.
// While a text is drawn, each glyph of its font is measured once: a text
// measures its characters for wrapping or for the marquee window, again for
// each line's alignment and again as it draws them, and every measure is a
// call into the firmware, which looks the image up by its path.
#include "platform/firmware.h"
#include "render/geometry.h"
#include "render/render.h"

namespace dorvel {

FontSlot* fontPath = nullptr;
int maxFontNum = 0;
int fontSlotCount = 0;
RememberedWidths remembered;

namespace {

// Glyph files are numbered by code + 2048, so every code 0..255 has exactly
// four digits (2048..2303) and the buffer never changes length.
constexpr int kGlyphNumberBase = 2048;
constexpr int kPlaceholderGlyph = 0x20 + kGlyphNumberBase;  // the space, 2080
// Four digits and ".png" after the folder, then the terminating zero.
constexpr std::size_t kPathTail = 9;
// codeOffset is 8 bits wide: a longer folder could not be addressed.
constexpr std::size_t kLongestFolder = 255;

// n / 10 without a division. The phone's ARMv5 core has no divide
// instruction: each / or % by 10 is a call of the compiler's division
// routine, dozens of instructions, and Char2Img needs four for every glyph
// measured or drawn. Multiplying by 0xCCCD (2^19 / 10, rounded up) and
// shifting gives the same quotient for every glyph number, as checked below.
constexpr int TenthOf(int n) {
  return static_cast<int>((static_cast<unsigned>(n) * 0xCCCDu) >> 19);
}
constexpr bool TenthExactForGlyphNumbers() {
  for (int n = 0; n <= 0xFF + kGlyphNumberBase; ++n)
    if (TenthOf(n) != n / 10) return false;
  return true;
}
static_assert(TenthExactForGlyphNumbers());

// The last three digits of every glyph number, by character code: the
// glyph a text draws is named by three stores from this table rather than
// by working out its digits for every glyph drawn.
struct GlyphDigits {
  char of[256][3];
};
constexpr GlyphDigits MakeGlyphDigits() {
  GlyphDigits t{};
  for (int code = 0; code < 256; ++code) {
    const int n = code + kGlyphNumberBase;
    const int tens = TenthOf(n);
    const int hundreds = TenthOf(tens);
    t.of[code][0] = static_cast<char>('0' + (hundreds - 10 * TenthOf(hundreds)));
    t.of[code][1] = static_cast<char>('0' + (tens - 10 * hundreds));
    t.of[code][2] = static_cast<char>('0' + (n - 10 * tens));
  }
  return t;
}
constexpr GlyphDigits kGlyphDigits = MakeGlyphDigits();
static_assert(kGlyphDigits.of[0x41][0] == '1' && kGlyphDigits.of[0x41][1] == '1' &&
              kGlyphDigits.of[0x41][2] == '3');  // 'A' is 2113.png

// The slot of font number `font`, or none when no table exists or the number
// lies outside the table or above maxFontNum.
FontSlot* SlotOf(int font) {
  if (fontPath == nullptr || font < 0 || font > maxFontNum || font >= fontSlotCount) return nullptr;
  return &fontPath[font];
}

// A capitals-only font has no images for lower-case codes; they are drawn
// with their capital's image. The mapping covers ASCII a-z and the upper half
// of the Windows code pages, where the small letters 0xE0..0xFF sit 0x20
// above their capitals and 0xB8 (small io in 1251) pairs with 0xA8.
int CapitalOf(int code) {
  if (code >= 0x61 && code <= 0x7A) return code - 0x20;
  if (code >= 0xE0 && code <= 0xFF) return code - 0x20;
  if (code == 0xB8) return 0xA8;
  return code;
}


// Measures the glyph of `code` (one byte) in a font that has a path, and
// keeps the width when the font is the text's.
[[gnu::noinline]] int MeasureGlyph(int code, int font) {
  const int w = ImageWidth(Char2Img(code, font));
  if (font == remembered.font && w >= 0 && w <= 0xFFFF) {
    remembered.width[code] = static_cast<std::uint16_t>(w);
    remembered.known[code >> 5] |= 1u << (code & 31);
  }
  return w;
}

// What ImageWidth(Char2Img(code, font)) returns: within a text, for every
// use of a glyph but the first, without asking the firmware.
inline int GlyphImageWidth(int code, int font) {
  if (font == remembered.font && ((remembered.known[code >> 5] >> (code & 31)) & 1u) != 0)
    return remembered.width[code];
  return MeasureGlyph(code, font);
}

bool HasPath(int font) {
  const FontSlot* slot = SlotOf(font);
  return slot != nullptr && slot->path != nullptr;
}

}  // namespace

void RememberGlyphWidths(int font) {
  remembered.font = font;
  remembered.height = -1;
  for (std::uint32_t& word : remembered.known) word = 0;
}

void ForgetGlyphWidths() { remembered.font = -1; }

// Refused folders and failed allocations leave the slot without a path: it
// then measures 0 and draws nothing, rather than drawing the previous
// folder's glyphs as if they were the new one's.
void FontPathInit(int font, const char* folder, int fullfont, int max) {
  // New glyphs (or another capitals rule, or another highest font number):
  // nothing measured before holds.
  if (remembered.font != -1) RememberGlyphWidths(remembered.font);
  maxFontNum = max;
  if (font > max || font < 0) return;  // a negative number has no slot either
  if (fontPath == nullptr) InitDynVar();
  FontSlot* slot = SlotOf(font);
  if (slot == nullptr) return;  // no table could be had, or max grew past it
  if (folder != nullptr) {
    if (slot->path != nullptr) {
      free(slot->path);
      slot->path = nullptr;
    }
    slot->codeOffset = 0;
    const std::size_t n = strlen(folder);
    if (n <= kLongestFolder) {
      char* path = static_cast<char*>(malloc(n + kPathTail));
      if (path != nullptr) {
        sprintf(path, "%s%d.png", folder, kPlaceholderGlyph);
        slot->path = path;
        slot->codeOffset = static_cast<std::uint8_t>(n);
      }
    }
  }
  slot->fullfont = static_cast<std::uint8_t>(fullfont);
}

// Releases every slot the table has (which is slots 0..maxFontNum as long as
// every set-up passed the same highest number).
void FontPathFree() {
  if (remembered.font != -1) RememberGlyphWidths(remembered.font);  // no path measures any more
  FreeDynVar();
  if (fontPath == nullptr) return;
  for (int i = 0; i < fontSlotCount; ++i) {
    if (fontPath[i].path != nullptr) {
      free(fontPath[i].path);
      fontPath[i].path = nullptr;
    }
  }
  free(fontPath);
  fontPath = nullptr;
  fontSlotCount = 0;
}

// The result is the slot's own buffer and names this glyph only until the
// next call for the same font. None for a font without a table, slot or
// path; callers treat none as a glyph 0 pixels wide and high that is not
// drawn, and never hand it to the image services.
char* Char2Img(int code, int font) {
  FontSlot* slot = SlotOf(font);
  if (slot == nullptr || slot->path == nullptr) return nullptr;
  code &= 0xFF;  // a character code is one byte of the drawing text
  if (slot->fullfont == 0) code = CapitalOf(code);
  // Every glyph number starts with the same digit, which FontPathInit wrote
  // with the placeholder: only the last three change. (The buffer lies in
  // the firmware's heap, where each byte written costs the emulated phone a
  // check; on the phone it saves a few instructions a glyph.)
  static_assert(kGlyphNumberBase / 1000 == (kGlyphNumberBase + 0xFF) / 1000 &&
                kPlaceholderGlyph / 1000 == kGlyphNumberBase / 1000);
  const char* from = kGlyphDigits.of[code];
  char* digits = slot->path + slot->codeOffset;
  digits[1] = from[0];
  digits[2] = from[1];
  digits[3] = from[2];
  return slot->path;
}

// The digit 8 is as tall as any glyph that sits on the line and has no
// descender, so its image sets the height of every line in the font.
int FontH(int font) {
  if (font == remembered.font && remembered.height >= 0) return remembered.height;
  const char* img = Char2Img('8', font);
  const int h = img == nullptr ? 0 : ImageHeight(img);
  if (font == remembered.font) remembered.height = h;
  return h;
}

// A font without a path measures 0, letter spacing included: it draws
// nothing, so it must not make a line wrap or leave a box to repaint.
int CalcChrWidth(int code, int font, int spacing) {
  if (!HasPath(font)) return 0;
  return Add32(GlyphImageWidth(code & 0xFF, font), spacing);
}

// Every byte counts here, control bytes too; texts reach it from the layout
// with those already dropped.
int CalcStrWidth(const char* text, int font, int spacing) {
  if (!HasPath(font)) return 0;
  int sum = 0;
  for (const char* p = text; *p != 0; ++p)
    sum = Add32(sum, Add32(GlyphImageWidth(static_cast<unsigned char>(*p), font), spacing));
  return sum == 0 ? 0 : Sub32(sum, spacing);
}

// Returns the width drawn: the advances without the spacing after the last
// glyph. Bytes below 0x20 have no image and take no room.
int MyDrawString(const char* text, int x, int y, int font, int spacing) {
  if (!HasPath(font)) return 0;
  int cursor = x;
  for (const char* p = text; *p != 0; ++p) {
    const unsigned char code = static_cast<unsigned char>(*p);
    if (code < 0x20) continue;
    const int w = GlyphImageWidth(code, font);
    ImageDraw(cursor, y, Char2Img(code, font));
    cursor = Add32(cursor, Add32(w, spacing));
  }
  return cursor == x ? 0 : Sub32(Sub32(cursor, x), spacing);
}

}  // namespace dorvel
