// Text layout: puts a whole drawing text on the idle screen. The text is
// split at its line breaks, long lines are wrapped or shown as a marquee,
// every line is drawn at its own anchor after the background has been
// repainted over what that anchor showed last, and the lines a shorter text
// no longer has are cleared.
#include "platform/firmware.h"
#include "render/geometry.h"
#include "render/render.h"
#include "service/state.h"

namespace dorvel {

namespace {

// One line of the text with its terminating zero. A longer line starts over
// at the beginning of the buffer and keeps only its characters after the
// 511th.
constexpr int kLineBufferSize = 512;
constexpr int kLineMax = kLineBufferSize - 1;

constexpr unsigned char kCR = 0x0D;
constexpr unsigned char kLF = 0x0A;
constexpr unsigned char kFirstPrintable = 0x20;

// Moves text[from..] through its terminating zero down to text[to..]
// (to < from). Byte by byte from the front, so the overlap is safe; the
// firmware has no memmove.
void ShiftDown(char* text, int to, int from) {
  while ((text[to++] = text[from++]) != 0) {
  }
}

// The glyph widths of the text's font are remembered while it is drawn,
// however PrintText returns.
struct GlyphWidthsOfThisText {
  explicit GlyphWidthsOfThisText(int font) { RememberGlyphWidths(font); }
  ~GlyphWidthsOfThisText() { ForgetGlyphWidths(); }
  GlyphWidthsOfThisText(const GlyphWidthsOfThisText&) = delete;
  GlyphWidthsOfThisText& operator=(const GlyphWidthsOfThisText&) = delete;
};

}  // namespace

void PrintText(int x, int y, const char* text, int align, int font, int spacing, int linespace,
               int marquee, int prefix, int limit) {
  if (text == nullptr) return;
  const GlyphWidthsOfThisText widths(font);
  // A line's advances include a spacing after its last character, which is
  // not drawn, so the limit is widened by one spacing.
  const int L = Add32(limit, spacing);
  const int fixed = static_cast<std::int16_t>(prefix);
  char line[kLineBufferSize];
  const int y0 = y;
  std::int16_t breaks = 0;
  int running = 0;  // advances of the current line, wrap mode only
  int at = 0;       // write position in line

  for (int i = 0;; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    line[at] = 0;
    // CR LF is one break; LF CR two (the LF, then the CR).
    const bool is_break =
        ch == kCR || (ch == kLF && (i == 0 || static_cast<unsigned char>(text[i - 1]) != kCR));
    if (is_break) {
      PrintScrollField(x, y, line, align, font, spacing, marquee, fixed, L);
      breaks = static_cast<std::int16_t>(breaks + 1);
      at = 0;
      running = 0;
      y = Add32(y, Add32(FontH(font), linespace));
    }
    if (ch >= kFirstPrintable) {
      if (marquee == 0) {
        const int advance = ChrAdvance(ch, font, spacing);
        running = Add32(running, advance);
        if (running > L) {
          // The line is full without ch, which begins the next one.
          PrintField(x, y, line, align, font, spacing);
          breaks = static_cast<std::int16_t>(breaks + 1);
          at = 0;
          y = Add32(y, Add32(FontH(font), linespace));
          running = advance;
        }
      }
      if (at == kLineMax) at = 0;
      line[at++] = static_cast<char>(ch);
    }
    // Other bytes below 0x20 (a tab, for instance) are dropped.
    if (ch == 0) break;
  }

  // The last line, even an empty one: its anchor's old box is repainted.
  PrintScrollField(x, y, line, align, font, spacing, marquee, fixed, L);

  Dim* first = nullptr;
  GetDim(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y0), &first);
  if (first == nullptr) return;  // the first line had no record to keep the count
  // Clear, from the top, the lines of the previous text below the new last
  // line.
  for (int left_over = first->lines - breaks; left_over > 0; --left_over) {
    y = Add32(y, Add32(FontH(font), linespace));
    ClearField(x, y, align);
  }
  first->lines = breaks;
}

void PrintScrollField(int x, int y, char* text, int align, int font, int spacing, int marquee,
                      int prefix, int limit) {
  Dim* d = nullptr;
  if (FindDim(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), &d) != 0) return;
  char* shown = CalcScroll(marquee, text, &d->scroll, prefix, limit, font, spacing);
  PrintField(x, y, shown, align, font, spacing);
}

// The window is measured from the start of the scrolling part, not from the
// current position, so it always holds the same number of characters and
// the marquee moves by whole characters at an even pace. A negative prefix
// or position is taken as 0: neither may reach before the line.
char* CalcScroll(int marquee, char* text, std::int16_t* pos, int prefix, int limit, int font,
                 int spacing) {
  if (marquee == 0) return text;
  const int window = Add32(limit, spacing);
  const int len = static_cast<int>(strlen(text));
  if (prefix < 0) prefix = 0;
  if (*pos < 0) *pos = 0;
  int end = prefix;
  int sum = 0;
  // The character that brings the sum to the window or beyond still counts.
  while (end < len && sum < window) {
    sum = Add32(sum, ChrAdvance(static_cast<unsigned char>(text[end]), font, spacing));
    ++end;
  }
  if (end + *pos > len) *pos = 0;  // past the end of the line: start again
  if (prefix >= len) return text;  // nothing to scroll
  if (end < len) text[end + *pos] = 0;
  const int p = *pos;
  *pos = static_cast<std::int16_t>(p + 1);
  if (prefix == 0) return text + p;
  if (p > 0) ShiftDown(text, prefix, prefix + p);
  return text;
}

// The old box is placed by the alignment it was drawn with, which the record
// keeps, not by this call's: when the alignment changes between two draws,
// placing it by the new one would repaint beside the old text and leave that
// on the screen.
void PrintField(int x, int y, const char* text, int align, int font, int spacing) {
  const int w = CalcStrWidth(text, font, spacing);
  const int left = AlignedLeft(x, w, align);
  Dim* d = nullptr;
  if (FindDim(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), &d) != 0) return;
  if (d->width != 0 && d->height != 0) {
    const int old_left = AlignedLeft(x, d->width, d->align);
    CanvasRestore(canvasdata, old_left, y, Add32(old_left, d->width - 1),
                  Add32(y, d->height - 1), 1);
  }
  d->align = RecordedAlign(align);
  d->height = static_cast<std::int16_t>(FontH(font));
  d->width = static_cast<std::int16_t>(MyDrawString(text, left, y, font, spacing));
}

}  // namespace dorvel
