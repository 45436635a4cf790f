// An 8-bit RGBA picture in memory and its PNG file: the form of every image
// the host tools make (glyph images, preview sheets, wallpapers).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace dorvel::tools {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// Straight (not premultiplied) alpha, rows top to bottom, 4 bytes a pixel.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  RgbaImage() = default;
  RgbaImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0) {}

  std::uint8_t* At(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const std::uint8_t* At(int x, int y) const {
    return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
  }
  void Fill(Rgb c, std::uint8_t alpha = 255);
  // Source-over blend of colour `c` with coverage `alpha` onto pixel (x, y);
  // outside the picture nothing happens.
  void Blend(int x, int y, Rgb c, std::uint8_t alpha);
  // Copies `src` with its top-left corner at (x, y), blending by its alpha.
  void Draw(const RgbaImage& src, int x, int y);
};

// Writes the picture as an 8-bit RGBA PNG, as every output is written
// (host/output_file.h). Throws std::runtime_error naming the file and what
// failed when it cannot be written.
void WriteRgbaPng(const std::filesystem::path& file, const RgbaImage& image);

}  // namespace dorvel::tools
