// Glyph folders made from TrueType/OpenType fonts: one PNG per drawing code,
// named as the renderer looks them up (the code plus 2048 in four digits).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/font/drawing_codes.h"
#include "tools/font/rgba_image.h"

namespace dorvel::tools {

// Glyph heights come from the size; below 6 px no letter is legible, and a
// 64 px line already takes a fifth of the 320-pixel screen.
inline constexpr int kMinGlyphSize = 6;
inline constexpr int kMaxGlyphSize = 64;
inline constexpr int kDefaultGlyphSize = 16;

struct GlyphFolderOptions {
  std::filesystem::path font_file;
  int size_px = kDefaultGlyphSize;
  FontCodePage code_page = FontCodePage::kCzSk;
  bool capitals_only = false;
  Rgb color{};
};

struct GlyphSet {
  int ascent = 0;  // baseline distance from the top of every image
  int height = 0;  // ascent + descent: the common height of every image
  std::map<unsigned, RgbaImage> images;  // by drawing code
  // Drawing codes whose character the font has no glyph for.
  std::vector<unsigned> missing;
};

// Renders every code 0x20-0xFF that has a character in the code page (and,
// with capitals_only, is not mapped away by the capital rule); the codes
// whose character the font lacks are listed in `missing`. Throws
// std::runtime_error with a message for the user when the font file cannot
// be read or used.
GlyphSet RenderGlyphSet(const GlyphFolderOptions& options);

// "2113.png" for code 0x41.
std::string GlyphFileName(unsigned code);

// Writes the images into `folder`, creating it. An existing folder must be
// empty unless `replace` is set; then glyph files of this naming that the
// set does not hold are removed (so a folder made again with capitals only
// keeps no lower-case images). Returns the number of files removed. Throws
// std::runtime_error on failure.
int WriteGlyphFolder(const GlyphSet& glyphs, const std::filesystem::path& folder, bool replace);

// A sheet of all glyphs in a 16-column grid, one row per high hex digit,
// labelled with the font itself; codes without an image are hatched.
RgbaImage RenderPreviewSheet(const GlyphSet& glyphs, const GlyphFolderOptions& options);

}  // namespace dorvel::tools
