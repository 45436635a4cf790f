// Pixel arithmetic and the alignment rule shared by the renderer's files.
// Kept out of render.h because nothing outside render/ places boxes itself.
#pragma once

#include <cstdint>

#include "render/render.h"

namespace dorvel {

// Sums of pixel values wrap around like the phone's 32-bit registers. The
// letter and line spacing come from the settings file unchecked, so a damaged
// file can hold values near the ends of the 32-bit range; wrapping keeps the
// arithmetic defined (the result is then merely off-screen) instead of
// overflowing.
inline int Add32(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline int Sub32(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The alignment code a field record keeps: 0 left, 1 centre, 2 right, and 3
// for every other code, which puts a line's left edge at 0. A record only has
// 8 bits for it, so a code such as 256 must not be stored as its low byte
// (that would read back as "left" and place the old box at the anchor).
inline constexpr std::uint8_t kAlignLeftEdgeZero = 3;
inline std::uint8_t RecordedAlign(int align) {
  return align >= 0 && align <= 2 ? static_cast<std::uint8_t>(align) : kAlignLeftEdgeZero;
}

// Left edge of a line `width` pixels wide at anchor x: the anchor is the left
// edge, the centre (half truncated toward zero) or the right end (the line
// ends just left of it); any other code puts the left edge at 0.
inline int AlignedLeft(int x, int width, int align) {
  switch (align) {
    case 0:
      return x;
    case 1:
      return Sub32(x, width / 2);
    case 2:
      return Sub32(x, width);
    default:
      return 0;
  }
}

// Number of slots in the font table fontPath points to, set when the table
// is allocated. Every set-up is meant to pass the same highest font number,
// but the table is indexed only within what was allocated, whatever a later
// set-up says.
extern int fontSlotCount;

// The widths of the glyphs of the font of the text being drawn, by character
// code, measured on first use within that text (see RememberGlyphWidths).
// Kept for one text only: the user may replace a glyph file between two
// redraws, and the next text must be measured by the new image. Widths above
// 16 bits are not kept (they are measured every time; no screen is that
// wide). Any font set-up or release while a text is drawn forgets them.
struct RememberedWidths {
  int font = -1;                  // -1: no text is being drawn
  int height = -1;                // FontH of that font, -1 until measured
  std::uint32_t known[256 / 32];  // bit per code: width[code] holds
  std::uint16_t width[256];
};
extern RememberedWidths remembered;

// CalcChrWidth(code, font, spacing), inline for a glyph measured before in
// the same text: the layout asks it for every character of a wrapped line
// and of a marquee window, where a call per character costs more than the
// answer. A glyph is only remembered for a font that has a path, so the
// remembered width is what CalcChrWidth would measure.
inline int ChrAdvance(int code, int font, int spacing) {
  code &= 0xFF;
  if (font == remembered.font && ((remembered.known[code >> 5] >> (code & 31)) & 1u) != 0)
    return Add32(remembered.width[code], spacing);
  return CalcChrWidth(code, font, spacing);
}

}  // namespace dorvel
