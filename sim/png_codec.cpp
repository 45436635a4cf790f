// libpng's simplified API does the decoding: it turns every colour type and
// bit depth into 8-bit RGBA and reports damage as a failed call, with no
// longjmp crossing our frames.
#include "sim/png_codec.h"

#include <png.h>

#include "sim/host_io.h"

namespace dorvel::sim {

std::optional<RgbaImage> DecodePng(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  const long pixels = static_cast<long>(image.width) * static_cast<long>(image.height);
  if (image.width == 0 || image.height == 0 || pixels > kMaxImagePixels) {
    png_image_free(&image);
    return std::nullopt;
  }
  RgbaImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::optional<RgbaImage> LoadPngFile(const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxPngFileBytes) return std::nullopt;
  std::string error;
  std::optional<std::string> bytes = ReadHostFile(file, error, kMaxPngFileBytes);
  if (!bytes) return std::nullopt;
  return DecodePng(*bytes);
}

bool WritePngFile(const std::filesystem::path& file, const RgbaImage& rgba, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(rgba.width);
  image.height = static_cast<png_uint_32>(rgba.height);
  image.format = PNG_FORMAT_RGBA;
  if (png_image_write_to_file(&image, file.c_str(), 0, rgba.pixels.data(), 0, nullptr) == 0) {
    if (error != nullptr) *error = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace dorvel::sim
