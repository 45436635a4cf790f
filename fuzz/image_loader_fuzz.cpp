// The phone image's loader on any bytes: it refuses with a message, or
// accepts an image whose every relocation, symbol and entry lies inside the
// block it places, and placing it writes only that block, zeroing what the
// file does not give.
//
// Input: the file's bytes. Seeded from small images built by the cross
// compiler and images broken in the ways the loader's tests break them.
#include <cstring>
#include <vector>

#include "emu/elf_image.h"
#include "emu/services.h"
#include "fuzz/fuzz_support.h"

using namespace dorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  emu::ImageFile image;
  try {
    image = emu::ImageFile::Parse({data, size}, emu::kServiceNames);
  } catch (const emu::ImageError& error) {
    FUZZ_CHECK(std::strlen(error.what()) > 0);
    return 0;
  }
  const std::uint32_t block_size = image.block_size();
  FUZZ_CHECK(block_size > 0 && block_size <= emu::ImageFile::kMaxBlockBytes);
  FUZZ_CHECK((image.main_entry() & ~1u) < block_size);
  for (const emu::Relocation& r : image.relocations()) {
    FUZZ_CHECK(r.offset % 4 == 0 && r.offset + 4 <= block_size);
    FUZZ_CHECK(r.service < static_cast<int>(std::size(emu::kServiceNames)));
  }
  for (const emu::ImageSymbol& s : image.symbols()) FUZZ_CHECK(s.offset < block_size);

  // Placed in the middle of a larger buffer: the bytes around stay as they were.
  constexpr std::size_t kMargin = 64;
  std::vector<std::uint8_t> buffer(block_size + 2 * kMargin, 0xEE);
  image.Place({buffer.data() + kMargin, block_size}, 0x00123008,
              [](int service) { return 0x7FFF0001u + 4u * static_cast<std::uint32_t>(service); });
  for (std::size_t i = 0; i < kMargin; ++i) {
    FUZZ_CHECK(buffer[i] == 0xEE);
    FUZZ_CHECK(buffer[kMargin + block_size + i] == 0xEE);
  }
  return 0;
}
