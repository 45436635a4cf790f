// PNG loading on any bytes: a decoded image has a size within the cap and
// exactly four bytes a pixel, and the simulated phone measures and draws the
// same file as that decoding says (0 x 0 and nothing drawn for a broken
// one), wherever on the screen it is drawn.
//
// Input: the draw position (two bytes each for x and y, around the screen),
// then the file's bytes. Seeded from the PNG test suite.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/phone_checks.h"
#include "platform/firmware.h"
#include "sim/phone.h"
#include "sim/png_codec.h"

using namespace dorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Header header(data, size);
  const int x = (header.Byte() << 8 | header.Byte()) % 600 - 300;
  const int y = (header.Byte() << 8 | header.Byte()) % 700 - 300;
  const std::string_view bytes = header.Rest();

  const std::optional<sim::RgbaImage> image = sim::DecodePng(bytes);
  if (image) {
    FUZZ_CHECK(image->width > 0 && image->height > 0);
    FUZZ_CHECK(static_cast<long>(image->width) * image->height <= sim::kMaxImagePixels);
    FUZZ_CHECK(image->pixels.size() == static_cast<std::size_t>(image->width) * image->height * 4);
  }

  // The same bytes as a glyph file on a phone.
  static const std::filesystem::path root = fuzz::ScratchFolder() / "png";
  fuzz::WriteFile(root / "4" / "g.png", bytes);
  sim::Phone& phone = fuzz::FreshPhone(root);
  const int width = ImageWidth("4:\\g.png");
  const int height = ImageHeight("4:\\g.png");
  FUZZ_CHECK(width == (image ? image->width : 0));
  FUZZ_CHECK(height == (image ? image->height : 0));
  ImageDraw(x, y, "4:\\g.png");
  const bool covers = image && x < sim::kScreenWidth && y < sim::kScreenHeight &&
                      x + width > 0 && y + height > 0;
  if (!covers) FUZZ_CHECK(phone.screen().pixels == phone.background().pixels);
  FUZZ_CHECK(phone.screen().pixels.size() ==
             static_cast<std::size_t>(sim::kScreenWidth) * sim::kScreenHeight * 4);
  FUZZ_CHECK(phone.faults().empty());
  return 0;
}
