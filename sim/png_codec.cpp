// libpng's simplified API does the decoding: it turns every colour type and
// bit depth into 8-bit RGBA and reports damage as a failed call, with no
// longjmp crossing our frames.
#include "sim/png_codec.h"

#include <png.h>

#include "host/output_file.h"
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
  std::optional<std::string> bytes = ReadHostFile(file, error, {kMaxPngFileBytes, "an image"});
  if (!bytes) return std::nullopt;
  return DecodePng(*bytes);
}

std::optional<std::string> EncodePng(const RgbaImage& rgba, std::string* error) {
  return EncodePng(rgba.width, rgba.height, rgba.pixels.data(), error);
}

std::optional<std::string> EncodePng(int width, int height, const std::uint8_t* pixels,
                                     std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  if (width <= 0 || height <= 0) {
    if (error != nullptr) *error = "an empty picture";
    return std::nullopt;
  }
  // Room for the largest stream the image can make, so that it is
  // compressed once; a buffer that proves too small gets the size libpng
  // asks for.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string bytes(size, '\0');
  int written = png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr);
  if (written == 0 && size > bytes.size()) {
    bytes.assign(size, '\0');
    written = png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr);
  }
  if (written == 0) {
    if (error != nullptr) *error = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

bool WritePngFile(const std::filesystem::path& file, const RgbaImage& rgba, std::string* error) {
  std::optional<std::string> bytes = EncodePng(rgba, error);
  if (!bytes) return false;
  std::string why;
  if (host::WriteOutput(file.string(), *bytes, why)) return true;
  if (error != nullptr) *error = why;
  return false;
}

}  // namespace dorvel::sim
