// Renders a font's characters for one drawing code into glyph images with
// FreeType, writes them as a glyph folder and draws a preview sheet of them.
#include "tools/font/glyph_folder.h"

#include "tools/font/font_face.h"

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

// Accepts only names of exactly eight characters: four decimal digits and then ".png" in lower
// case, with a number from 2048 to 2303. On success it stores the number less 2048 in `code`. For
// example "2113.png" gives 65 (0x41), while "0065.png" and "2113.PNG" are rejected.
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
  // Only the low 8 bits of the code are used, so 0x141 and 0x41 both give "2113.png". The number
  // therefore stays between 2048 and 2303 and always prints as four digits.
  std::snprintf(name, sizeof name, "%04u.png", (code & 0xFFu) + kGlyphNumberBase);
  return name;
}

// Constructing the face first means a font that cannot be read or used throws before any glyph is
// rendered.
GlyphSet RenderGlyphSet(const GlyphFolderOptions& options) {
  FontFace face(options.font_file, options.size_px);
  GlyphSet set;
  set.ascent = face.ascent();
  set.height = face.height();
  for (unsigned code = 0x20; code <= 0xFF; ++code) {
    char32_t ch = DrawingCodeCharacter(options.code_page, code);
    // A code with no character in the code page, or one removed by the capital rule, goes in
    // neither `images` nor `missing`. `missing` is built in ascending code order.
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
  // Stale files are collected first and removed afterwards, so the directory is not changed while
  // it is being listed. Only regular files with glyph names whose code the set lacks are removed;
  // any other file is left alone.
  if (replace) {
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      unsigned code = 0;
      if (entry.is_regular_file() && IsGlyphFileName(entry.path().filename().string(), code) &&
          !glyphs.images.contains(code)) {
        stale.push_back(entry.path());
      }
    }
    // A listing error ends the loop early and is reported here, before any file has been removed.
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

  // Every image is written, and a file of the same name is overwritten. If a write throws, the
  // files written before it stay on disk.
  for (const auto& [code, image] : glyphs.images) {
    WriteRgbaPng(folder / GlyphFileName(code), image);
  }
  return removed;
}

RgbaImage RenderPreviewSheet(const GlyphSet& glyphs, const GlyphFolderOptions& options) {
  // Light glyphs go on a dark sheet and dark ones on a light sheet.
  const Rgb c = options.color;
  // A weighted luma from 0 to 255. White gives 255, which is light ink on a dark sheet. Pure red
  // gives 255*299/1000 = 76, which is dark ink on a light sheet.
  const bool light_ink = (299 * c.r + 587 * c.g + 114 * c.b) / 1000 > 140;
  const Rgb sheet = light_ink ? Rgb{0x22, 0x26, 0x2c} : Rgb{0xf6, 0xf6, 0xf2};
  const Rgb box = light_ink ? Rgb{0x34, 0x3a, 0x44} : Rgb{0xe2, 0xe6, 0xee};
  const Rgb grid = light_ink ? Rgb{0x4a, 0x50, 0x5a} : Rgb{0xc4, 0xc4, 0xc4};
  const Rgb label = light_ink ? Rgb{0xa0, 0xa8, 0xb4} : Rgb{0x70, 0x70, 0x70};

  // The labels are drawn with the same font file at 11 px. This can throw like the glyph face
  // does.
  FontFace label_face(options.font_file, 11);
  int widest = 1;
  for (const auto& [code, image] : glyphs.images) widest = std::max(widest, image.width);
  const int pad = 3;
  // Each cell fits the widest glyph or a label one label-height wide, whichever is larger. For
  // example, widest 10 and label height 13 give 13 + 6 = 19.
  const int cell_w = std::max(widest, label_face.height()) + 2 * pad;
  const int cell_h = glyphs.height + 2 * pad;
  const int head_w = label_face.height() * 2 + 2 * pad;  // room for "Fx"
  const int head_h = label_face.height() + 2 * pad;
  const int rows = 14;  // 0x2x .. 0xFx

  // The extra pixel on each side makes room for the last grid line at head_w + 16 * cell_w.
  // Neighbouring cells draw over each other's shared edges.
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
      // Rows start at 0x20. Row 3, column 1 gives (3 + 2) * 16 + 1 = 81, which is 0x51.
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
        // Diagonal hatching inside the grid lines marks codes without an image. These are missing
        // glyphs and codes that were skipped.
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
        // The box fill goes first, so the glyph blends over it. The glyph fits because cell_w
        // already allows for the widest image plus padding.
        for (int x = 0; x < glyph.width; ++x) out.Blend(x0 + pad + x, y0 + pad + y, box, 255);
      }
      out.Draw(glyph, x0 + pad, y0 + pad);
    }
  }
  return out;
}

}  // namespace dorvel::tools
