// Renders a font's characters for one drawing code into glyph images with
// FreeType, writes them as a glyph folder and draws a preview sheet of them.
#include "tools/font/glyph_folder.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

namespace dorvel::tools {
namespace {

namespace fs = std::filesystem;

// The renderer names glyph files by code + 2048, so every name has exactly
// four digits (2048..2303).
constexpr unsigned kGlyphNumberBase = 2048;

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

// One face of a font file at one pixel size.
class FontFace {
 public:
  FontFace(const fs::path& file, int size_px) {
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

    FT_Library raw_lib = nullptr;
    if (FT_Error e = FT_Init_FreeType(&raw_lib)) {
      throw std::runtime_error("cannot start FreeType: " + FreeTypeErrorText(e));
    }
    library_.reset(raw_lib);
    FT_Face raw_face = nullptr;
    if (FT_Error e = FT_New_Face(library_.get(), file.c_str(), 0, &raw_face)) {
      throw std::runtime_error("cannot use font file '" + file.string() +
                               "': " + FreeTypeErrorText(e));
    }
    face_.reset(raw_face);
    if (!FT_IS_SCALABLE(face_.get())) {
      throw std::runtime_error("cannot use font file '" + file.string() +
                               "': it holds bitmaps only; a scalable (outline) font is needed");
    }
    if (FT_Error e = FT_Set_Pixel_Sizes(face_.get(), 0, static_cast<FT_UInt>(size_px))) {
      throw std::runtime_error("cannot use font file '" + file.string() + "' at " +
                               std::to_string(size_px) + " px: " + FreeTypeErrorText(e));
    }
    const FT_Size_Metrics& m = face_->size->metrics;
    ascent_ = static_cast<int>((m.ascender + 63) >> 6);
    descent_ = static_cast<int>((-m.descender + 63) >> 6);
    if (ascent_ < 1) ascent_ = 1;
    if (descent_ < 0) descent_ = 0;
  }

  int ascent() const { return ascent_; }
  int height() const { return ascent_ + descent_; }

  // The glyph of `ch` as an image `height()` high and as wide as its
  // advance (at least 1), the baseline `ascent()` from the top. Ink outside
  // that box is cut off. Nothing when the font has no glyph for `ch`.
  std::optional<RgbaImage> Render(char32_t ch, Rgb color) {
    FT_UInt index = FT_Get_Char_Index(face_.get(), ch);
    if (index == 0) return std::nullopt;
    if (FT_Load_Glyph(face_.get(), index, FT_LOAD_DEFAULT) != 0) return std::nullopt;
    FT_GlyphSlot slot = face_->glyph;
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

  // A line of text drawn left to right with its top at (x, y); returns the
  // width used. For labels of the preview sheet only.
  int DrawText(RgbaImage& target, int x, int y, std::string_view text, Rgb color) {
    int cursor = x;
    for (char c : text) {
      if (auto glyph = Render(static_cast<unsigned char>(c), color)) {
        target.Draw(*glyph, cursor, y);
        cursor += glyph->width;
      }
    }
    return cursor - x;
  }

 private:
  LibraryPtr library_;
  FacePtr face_;
  int ascent_ = 0;
  int descent_ = 0;
};

bool IsGlyphFileName(const std::string& name, unsigned& code) {
  if (name.size() != 8 || name.compare(4, 4, ".png") != 0) return false;
  unsigned n = 0;
  for (int i = 0; i < 4; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    n = n * 10 + static_cast<unsigned>(name[i] - '0');
  }
  if (n < kGlyphNumberBase || n > kGlyphNumberBase + 255) return false;
  code = n - kGlyphNumberBase;
  return true;
}

}  // namespace

std::string GlyphFileName(unsigned code) {
  char name[16];
  std::snprintf(name, sizeof name, "%04u.png", (code & 0xFFu) + kGlyphNumberBase);
  return name;
}

GlyphSet RenderGlyphSet(const GlyphFolderOptions& options) {
  FontFace face(options.font_file, options.size_px);
  GlyphSet set;
  set.ascent = face.ascent();
  set.height = face.height();
  for (unsigned code = 0x20; code <= 0xFF; ++code) {
    char32_t ch = DrawingCodeCharacter(options.code_page, code);
    if (ch == 0) continue;
    if (options.capitals_only && MappedAwayByCapitalRule(code)) continue;
    if (auto image = face.Render(ch, options.color)) {
      set.images.emplace(code, std::move(*image));
    } else {
      set.missing.push_back(code);
    }
  }
  return set;
}

int WriteGlyphFolder(const GlyphSet& glyphs, const fs::path& folder, bool replace) {
  std::error_code ec;
  const auto status = fs::status(folder, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      throw std::runtime_error("output '" + folder.string() + "' exists and is not a folder");
    }
    if (!replace && !fs::is_empty(folder, ec)) {
      throw std::runtime_error("output folder '" + folder.string() +
                               "' is not empty (use --force to write into it)");
    }
  } else if (!fs::create_directories(folder, ec) && ec) {
    throw std::runtime_error("cannot create output folder '" + folder.string() +
                             "': " + ec.message());
  }

  int removed = 0;
  if (replace) {
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      unsigned code = 0;
      if (entry.is_regular_file() && IsGlyphFileName(entry.path().filename().string(), code) &&
          !glyphs.images.contains(code)) {
        stale.push_back(entry.path());
      }
    }
    if (ec) {
      throw std::runtime_error("cannot list output folder '" + folder.string() +
                               "': " + ec.message());
    }
    for (const auto& path : stale) {
      if (!fs::remove(path, ec) || ec) {
        throw std::runtime_error("cannot remove '" + path.string() + "': " + ec.message());
      }
      ++removed;
    }
  }

  for (const auto& [code, image] : glyphs.images) {
    WriteRgbaPng(folder / GlyphFileName(code), image);
  }
  return removed;
}

RgbaImage RenderPreviewSheet(const GlyphSet& glyphs, const GlyphFolderOptions& options) {
  // Light glyphs go on a dark sheet and dark ones on a light sheet.
  const Rgb c = options.color;
  const bool light_ink = (299 * c.r + 587 * c.g + 114 * c.b) / 1000 > 140;
  const Rgb sheet = light_ink ? Rgb{0x22, 0x26, 0x2c} : Rgb{0xf6, 0xf6, 0xf2};
  const Rgb box = light_ink ? Rgb{0x34, 0x3a, 0x44} : Rgb{0xe2, 0xe6, 0xee};
  const Rgb grid = light_ink ? Rgb{0x4a, 0x50, 0x5a} : Rgb{0xc4, 0xc4, 0xc4};
  const Rgb label = light_ink ? Rgb{0xa0, 0xa8, 0xb4} : Rgb{0x70, 0x70, 0x70};

  FontFace label_face(options.font_file, 11);
  int widest = 1;
  for (const auto& [code, image] : glyphs.images) widest = std::max(widest, image.width);
  const int pad = 3;
  const int cell_w = std::max(widest, label_face.height()) + 2 * pad;
  const int cell_h = glyphs.height + 2 * pad;
  const int head_w = label_face.height() * 2 + 2 * pad;  // room for "Fx"
  const int head_h = label_face.height() + 2 * pad;
  const int rows = 14;  // 0x2x .. 0xFx

  RgbaImage out(head_w + 16 * cell_w + 1, head_h + rows * cell_h + 1);
  out.Fill(sheet);
  const char* hex = "0123456789ABCDEF";
  for (int col = 0; col < 16; ++col) {
    label_face.DrawText(out, head_w + col * cell_w + pad, pad, std::string(1, hex[col]), label);
  }
  for (int row = 0; row < rows; ++row) {
    const int y0 = head_h + row * cell_h;
    label_face.DrawText(out, pad, y0 + pad, std::string{hex[row + 2], 'x'}, label);
    for (int col = 0; col < 16; ++col) {
      const int x0 = head_w + col * cell_w;
      const unsigned code = static_cast<unsigned>((row + 2) * 16 + col);
      for (int i = 0; i <= cell_w; ++i) {
        out.Blend(x0 + i, y0, grid, 255);
        out.Blend(x0 + i, y0 + cell_h, grid, 255);
      }
      for (int i = 0; i <= cell_h; ++i) {
        out.Blend(x0, y0 + i, grid, 255);
        out.Blend(x0 + cell_w, y0 + i, grid, 255);
      }
      auto it = glyphs.images.find(code);
      if (it == glyphs.images.end()) {
        for (int y = 1; y < cell_h; ++y) {
          for (int x = 1; x < cell_w; ++x) {
            if ((x + y) % 6 == 0) out.Blend(x0 + x, y0 + y, grid, 255);
          }
        }
        continue;
      }
      // The image's own box shows the advance and the common height.
      const RgbaImage& glyph = it->second;
      for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) out.Blend(x0 + pad + x, y0 + pad + y, box, 255);
      }
      out.Draw(glyph, x0 + pad, y0 + pad);
    }
  }
  return out;
}

}  // namespace dorvel::tools
