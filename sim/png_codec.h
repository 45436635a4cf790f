// PNG files to and from 8-bit RGBA pixels, through libpng. The simulated
// phone decodes glyph images and the wallpaper with it and writes
// screenshots with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvel::sim {

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// Larger images count as broken: no glyph or wallpaper comes near it, and
// it keeps a hostile header from asking for gigabytes.
inline constexpr long kMaxImagePixels = 16L * 1024 * 1024;

// Glyphs are a few hundred bytes, a wallpaper some kilobytes; a bigger file
// is not read at all and counts as broken.
inline constexpr std::uintmax_t kMaxPngFileBytes = 64u * 1024 * 1024;

// Decodes a whole PNG file held in memory. Anything libpng reports as an
// error (bad signature, CRC of a critical chunk, missing or short image
// data, unknown critical chunks such as Apple's CgBI) gives nullopt.
std::optional<RgbaImage> DecodePng(std::string_view file_bytes);

// Reads and decodes a host file; nullopt when it cannot be read or decoded.
std::optional<RgbaImage> LoadPngFile(const std::filesystem::path& file);

// The PNG file of an RGBA image, made in memory; nothing, with the reason
// in *error, when libpng refuses it.
std::optional<std::string> EncodePng(const RgbaImage& image, std::string* error);
// The same for `width` x `height` straight RGBA pixels, rows top to bottom.
std::optional<std::string> EncodePng(int width, int height, const std::uint8_t* pixels,
                                     std::string* error);

// Writes an RGBA PNG as every output is written (host/output_file.h: "-"
// is standard output, a regular file is replaced atomically, a device is
// written in place); on failure returns false and says why in *error.
bool WritePngFile(const std::filesystem::path& file, const RgbaImage& image, std::string* error);

}  // namespace dorvel::sim
