// Blending and PNG output for the host tools' pictures: encoded in memory
// by the simulated phone's codec, written as every output is.
#include "tools/font/rgba_image.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "host/output_file.h"
#include "sim/png_codec.h"

namespace dorvel::tools {

void RgbaImage::Fill(Rgb c, std::uint8_t alpha) {
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = c.r;
    pixels[i + 1] = c.g;
    pixels[i + 2] = c.b;
    pixels[i + 3] = alpha;
  }
}

void RgbaImage::Blend(int x, int y, Rgb c, std::uint8_t alpha) {
  if (x < 0 || y < 0 || x >= width || y >= height || alpha == 0) return;
  std::uint8_t* p = At(x, y);
  const int a = alpha;
  const int dst_a = p[3];
  // out_a = a + dst_a (1 - a), colours weighted by their share of out_a.
  const int out_a255 = a * 255 + dst_a * (255 - a);  // scaled by 255
  if (out_a255 == 0) return;
  auto mix = [&](int src, int dst) {
    return static_cast<std::uint8_t>((src * a * 255 + dst * dst_a * (255 - a) + out_a255 / 2) /
                                     out_a255);
  };
  p[0] = mix(c.r, p[0]);
  p[1] = mix(c.g, p[1]);
  p[2] = mix(c.b, p[2]);
  p[3] = static_cast<std::uint8_t>((out_a255 + 127) / 255);
}

void RgbaImage::Draw(const RgbaImage& src, int x, int y) {
  for (int sy = 0; sy < src.height; ++sy) {
    for (int sx = 0; sx < src.width; ++sx) {
      const std::uint8_t* s = src.At(sx, sy);
      Blend(x + sx, y + sy, Rgb{s[0], s[1], s[2]}, s[3]);
    }
  }
}

void WriteRgbaPng(const std::filesystem::path& file, const RgbaImage& image) {
  std::string error;
  std::optional<std::string> png =
      sim::EncodePng(image.width, image.height, image.pixels.data(), &error);
  if (!png) throw std::runtime_error("cannot write '" + file.string() + "': " + error);
  if (!host::WriteOutput(file.string(), *png, error)) throw std::runtime_error(error);
}

}  // namespace dorvel::tools
