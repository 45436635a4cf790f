// The glyph-image text renderer: field records (what was drawn where),
// bitmap fonts made of PNG files, and the layout of lines, wrapping and the
// marquee.
#pragma once

#include <cstdint>

namespace dorvel {

// ---------------------------------------------------------- field records --
struct Dim {
  std::int16_t x;       // anchor x, the key within its bucket
  std::int16_t width;   // width of the text last drawn here; 0: nothing to clear
  std::int16_t height;  // its height (the font height)
  std::uint8_t align;   // alignment it was drawn with; 3 for any code outside 0..2
  std::int16_t lines;   // line breaks of the text whose first line is here
  std::int16_t scroll;  // marquee position of the line drawn here
  Dim* next;            // next record of the same bucket
};

inline constexpr int kScreenRows = 320;
// One chain of records per anchor y, oldest first.
extern Dim* ycoord[kScreenRows];

void FillDim(Dim* d, std::int16_t x);
int FindDim(std::int16_t x, std::int16_t y, Dim** out);
void GetDim(std::int16_t x, std::int16_t y, Dim** out);
void InitDynVar();
void FreeDim(Dim* d);
void FreeDynVar();
// Repaints the box last drawn at (x, y), placed by the record's own align;
// the align argument does not move it.
void ClearField(int x, int y, int align);

// ------------------------------------------------------------ glyph fonts --
struct FontSlot {
  char* path;                // folder + four code digits + ".png"
  std::uint8_t codeOffset;   // where the four digits start
  std::uint8_t fullfont;     // 0: capitals only
};

extern FontSlot* fontPath;
extern int maxFontNum;

void FontPathInit(int font, const char* folder, int fullfont, int max);
void FontPathFree();
char* Char2Img(int code, int font);
int FontH(int font);
int CalcChrWidth(int code, int font, int spacing);
int CalcStrWidth(const char* text, int font, int spacing);
int MyDrawString(const char* text, int x, int y, int font, int spacing);
// From RememberGlyphWidths(font) to ForgetGlyphWidths(), the functions above
// measure each glyph of `font` (and its line height) once and then reuse the
// width: only while one text is drawn, over which no glyph file changes.
void RememberGlyphWidths(int font);
void ForgetGlyphWidths();

// ------------------------------------------------------------ text layout --
void PrintText(int x, int y, const char* text, int align, int font, int spacing, int linespace,
               int marquee, int prefix, int limit);
void PrintScrollField(int x, int y, char* text, int align, int font, int spacing, int marquee,
                      int prefix, int limit);
char* CalcScroll(int marquee, char* text, std::int16_t* pos, int prefix, int limit, int font,
                 int spacing);
void PrintField(int x, int y, const char* text, int align, int font, int spacing);

}  // namespace dorvel
