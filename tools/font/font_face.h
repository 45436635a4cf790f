// One face of a scalable font file at one pixel size, through FreeType:
// glyph images for the glyph folders, and lines of text for the labels of
// the preview sheet and the status line of `dorvel view`.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "tools/font/rgba_image.h"

namespace dorvel::tools {

class FontFace {
 public:
  // Throws std::runtime_error with a message for the user when the file
  // cannot be read or used at that size.
  FontFace(const std::filesystem::path& file, int size_px);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  int ascent() const { return ascent_; }
  int height() const { return ascent_ + descent_; }

  // The glyph of `ch` as an image `height()` high and as wide as its
  // advance (at least 1), the baseline `ascent()` from the top. Ink outside
  // that box is cut off. Nothing when the font has no glyph for `ch`.
  std::optional<RgbaImage> Render(char32_t ch, Rgb color);

  // A line of UTF-8 text drawn left to right with its top at (x, y);
  // returns the width used. Characters the font lacks are skipped.
  int DrawText(RgbaImage& target, int x, int y, std::string_view utf8, Rgb color);
  // The width DrawText would use.
  int TextWidth(std::string_view utf8);

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  int ascent_ = 0;
  int descent_ = 0;
};

}  // namespace dorvel::tools
