// FreeType behind FontFace (see font_face.h).
#include "tools/font/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "sim/host_io.h"
#include "tools/config/host_files.h"

namespace dorvel::tools {
namespace {

namespace fs = std::filesystem;

std::string FreeTypeErrorText(FT_Error error) {
  switch (error) {
    case FT_Err_Cannot_Open_Resource: return "cannot open the file";
    case FT_Err_Unknown_File_Format: return "not a font format FreeType knows";
    case FT_Err_Invalid_File_Format: return "damaged or not a font file";
    case FT_Err_Invalid_Pixel_Size: return "the font has no glyphs at this size";
    case FT_Err_Out_Of_Memory: return "out of memory";
    default: return "FreeType error " + std::to_string(error);
  }
}

struct LibraryDeleter {
  void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// The next character of UTF-8 text at `pos` (moved past it); a byte that
// starts no well-formed sequence stands for itself, as in Latin-1.
char32_t NextCharacter(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  int more = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
  if (lead < 0x80 || more == 0 || pos + more > text.size()) return lead;
  char32_t ch = lead & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return lead;
    ch = (ch << 6) | (next & 0x3F);
  }
  pos += more;
  return ch;
}

// Why standard input gave no font, for every face that asks again.
std::string& failure() {
  static std::string text;
  return text;
}

}  // namespace

struct FontFace::Handles {
  LibraryPtr library;
  // The font file, which FreeType reads from memory (standard input's is
  // shared by every face made of it).
  std::shared_ptr<const std::string> bytes;
  FacePtr face;       // declared after the library and the bytes: released before them
};

FontFace::FontFace(const fs::path& file, int size_px) : handles_(std::make_unique<Handles>()) {
  // "-" is the font read from standard input, read once and kept for every
  // face made of it (the glyphs and the preview's labels); it is named so
  // in messages.
  const bool from_stdin = file == "-";
  const std::string name = from_stdin ? std::string("<stdin>") : file.string();
  if (from_stdin) {
    static const std::shared_ptr<const std::string> font = [] {
      std::string error;
      std::optional<std::string> bytes = ReadInput("-", error, kFontFileLimit);
      if (!bytes) {
        failure() = error;
        return std::shared_ptr<const std::string>();
      }
      return std::make_shared<const std::string>(std::move(*bytes));
    }();
    if (!font) throw std::runtime_error("cannot read the font from standard input: " + failure());
    handles_->bytes = font;
  } else {
    // FreeType's own message for a missing file is vague; say what is wrong.
    std::error_code ec;
    if (fs::is_directory(file, ec)) {
      throw std::runtime_error("cannot read font file '" + file.string() + "': it is a folder");
    }
    std::ifstream probe(file, std::ios::binary);
    if (!probe) {
      throw std::runtime_error("cannot read font file '" + file.string() +
                               "': " + std::strerror(errno));
    }
    probe.close();
    // Read within a bound, so that /dev/zero or a sparse file of gigabytes is
    // refused rather than held.
    std::string error;
    std::optional<std::string> bytes = sim::ReadHostFile(file, error, kFontFileLimit);
    if (!bytes)
      throw std::runtime_error("cannot read font file '" + file.string() + "': " +
                               error.substr(std::min(error.size(), file.string().size() + 2)));
    handles_->bytes = std::make_shared<const std::string>(std::move(*bytes));
  }

  FT_Library raw_lib = nullptr;
  if (FT_Error e = FT_Init_FreeType(&raw_lib)) {
    throw std::runtime_error("cannot start FreeType: " + FreeTypeErrorText(e));
  }
  handles_->library.reset(raw_lib);
  FT_Face raw_face = nullptr;
  if (FT_Error e = FT_New_Memory_Face(
          handles_->library.get(), reinterpret_cast<const FT_Byte*>(handles_->bytes->data()),
          static_cast<FT_Long>(handles_->bytes->size()), 0, &raw_face)) {
    throw std::runtime_error("cannot use font file '" + name +
                             "': " + FreeTypeErrorText(e));
  }
  handles_->face.reset(raw_face);
  if (!FT_IS_SCALABLE(handles_->face.get())) {
    throw std::runtime_error("cannot use font file '" + name +
                             "': it holds bitmaps only; a scalable (outline) font is needed");
  }
  if (FT_Error e = FT_Set_Pixel_Sizes(handles_->face.get(), 0, static_cast<FT_UInt>(size_px))) {
    throw std::runtime_error("cannot use font file '" + name + "' at " +
                             std::to_string(size_px) + " px: " + FreeTypeErrorText(e));
  }
  const FT_Size_Metrics& m = handles_->face->size->metrics;
  ascent_ = static_cast<int>((m.ascender + 63) >> 6);
  descent_ = static_cast<int>((-m.descender + 63) >> 6);
  if (ascent_ < 1) ascent_ = 1;
  if (descent_ < 0) descent_ = 0;
}

FontFace::~FontFace() = default;

std::optional<RgbaImage> FontFace::Render(char32_t ch, Rgb color) {
  FT_UInt index = FT_Get_Char_Index(handles_->face.get(), ch);
  if (index == 0) return std::nullopt;
  if (FT_Load_Glyph(handles_->face.get(), index, FT_LOAD_DEFAULT) != 0) return std::nullopt;
  FT_GlyphSlot slot = handles_->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
    return std::nullopt;
  }
  const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
  RgbaImage image(std::max(advance, 1), height());
  // Transparent pixels carry the colour too, so that a scaler mixing
  // neighbours never pulls in black.
  image.Fill(color, 0);

  const FT_Bitmap& bm = slot->bitmap;
  for (unsigned row = 0; row < bm.rows; ++row) {
    const unsigned char* line =
        bm.pitch >= 0 ? bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch
                      : bm.buffer + static_cast<std::ptrdiff_t>(bm.rows - 1 - row) * -bm.pitch;
    const int y = ascent_ - slot->bitmap_top + static_cast<int>(row);
    if (y < 0 || y >= image.height) continue;
    for (unsigned col = 0; col < bm.width; ++col) {
      const int x = slot->bitmap_left + static_cast<int>(col);
      if (x < 0 || x >= image.width) continue;
      std::uint8_t coverage = 0;
      if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        coverage = static_cast<std::uint8_t>(bm.num_grays == 256
                                                 ? line[col]
                                                 : line[col] * 255 / (bm.num_grays - 1));
      } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        coverage = (line[col / 8] >> (7 - col % 8)) & 1 ? 255 : 0;
      } else {
        return std::nullopt;  // colour bitmaps (emoji fonts) are not glyphs we can tint
      }
      std::uint8_t* px = image.At(x, y);
      px[3] = std::max(px[3], coverage);
    }
  }
  return image;
}

int FontFace::DrawText(RgbaImage& target, int x, int y, std::string_view utf8, Rgb color) {
  int cursor = x;
  for (std::size_t pos = 0; pos < utf8.size();) {
    if (auto glyph = Render(NextCharacter(utf8, pos), color)) {
      target.Draw(*glyph, cursor, y);
      cursor += glyph->width;
    }
  }
  return cursor - x;
}

int FontFace::TextWidth(std::string_view utf8) {
  int width = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    if (auto glyph = Render(NextCharacter(utf8, pos), Rgb{})) width += glyph->width;
  }
  return width;
}

}  // namespace dorvel::tools
