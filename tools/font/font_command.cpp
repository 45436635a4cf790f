// dorvel font: the command line of the glyph-folder maker. Parses and checks
// the options, renders, writes the folder and, if asked, a preview sheet.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/commands.h"
#include "tools/command_line.h"
#include "tools/font/glyph_folder.h"

namespace dorvel::tools {
namespace {

// "RRGGBB" or "#RRGGBB", hexadecimal digits in either case.
std::optional<Rgb> ParseColor(std::string text) {
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (text.size() != 6) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value)};
}

std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

constexpr const char* kFooter = R"(
Every code 0x20-0xFF that has a character in the code page gets one PNG file,
named by the code plus 2048 in four digits: the space (0x20) is 2080.png, A
(0x41) is 2113.png, 8 (0x38) is 2104.png. The drawing code is Windows-1250 for
cz (the settings' "CZ/SK") and Windows-1251 for ru ("RU/Int"); codes the code
page leaves undefined, and 0x7F, get no file. Every image is as high as the
font's ascent + descent at the size and as wide as the glyph's advance (at
least 1 pixel), anti-aliased in the colour on a transparent background.

With --capitals-only no file is written for a-z, 0xE0-0xFF and 0xB8, which the
program draws with the images of A-Z, 0xC0-0xDF and 0xA8 when the setting
"Capital Font" is "Yes" (fullfont 0).

Point the settings' "font path" at the folder with a trailing backslash, e.g.
4:\ZBin\font\normal\ for the phone folder's 4/ZBin/font/normal.

Exit status: 0 done, 1 the font or the output folder cannot be used, 2 bad
options.)";

}  // namespace

int FontCommand(int argc, char** argv) {
  CLI::App app{"Make a glyph folder (one PNG per character code) from a TrueType/OpenType font.",
               "dorvel font"};
  app.footer(kFooter);

  std::string font_file;
  int size = kDefaultGlyphSize;
  std::string code_page_name;
  std::string out;
  bool capitals_only = false;
  std::string color_text = "000000";
  bool force = false;
  std::string preview;

  app.add_option("--ttf", font_file, "font file to render (TrueType, OpenType, ...)")
      ->required()
      ->type_name("FILE");
  app.add_option("--size", size,
                 "pixel size (em height) of the font, " + std::to_string(kMinGlyphSize) + "-" +
                     std::to_string(kMaxGlyphSize))
      ->type_name("PX")
      ->capture_default_str()
      ->check(CLI::Range(kMinGlyphSize, kMaxGlyphSize));
  app.add_option("--codepage", code_page_name, "drawing code: cz (Windows-1250) or ru (Windows-1251)")
      ->required()
      ->type_name("cz|ru")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            if (ParseFontCodePage(value)) return {};
            return "unknown code page '" + value + "' (expected cz or ru)";
          },
          "", "code page"));
  app.add_option("--out", out, "folder to write the glyph files into (created when missing)")
      ->required()
      ->type_name("DIR");
  app.add_flag("--capitals-only", capitals_only,
               "leave out the codes drawn with their capital's image (for fullfont 0)");
  app.add_option("--color", color_text, "glyph colour as six hex digits")
      ->type_name("RRGGBB")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            if (ParseColor(value)) return {};
            return "bad colour '" + value + "' (expected six hex digits RRGGBB, e.g. FFD040)";
          },
          "", "colour"));
  app.add_flag("--force", force,
               "write into an existing non-empty folder, replacing its glyph files");
  app.add_option("--preview", preview, "also write a preview sheet of all glyphs to this PNG file")
      ->type_name("FILE");

  if (auto status = ParseCommandLine(app, argc, argv)) return *status;

  GlyphFolderOptions options;
  options.font_file = font_file;
  options.size_px = size;
  options.code_page = *ParseFontCodePage(code_page_name);
  options.capitals_only = capitals_only;
  options.color = *ParseColor(color_text);

  try {
    GlyphSet glyphs = RenderGlyphSet(options);
    for (unsigned code : glyphs.missing) {
      std::cerr << "dorvel font: warning: the font has no glyph for U+"
                << Hex(DrawingCodeCharacter(options.code_page, code), 4) << " (code 0x"
                << Hex(code, 2) << "); no " << GlyphFileName(code) << " written\n";
    }
    std::optional<RgbaImage> sheet;
    if (!preview.empty()) sheet = RenderPreviewSheet(glyphs, options);
    int removed = WriteGlyphFolder(glyphs, out, force);
    std::cout << "dorvel font: wrote " << glyphs.images.size() << " glyph images, "
              << glyphs.height << " px high, to " << out;
    if (removed > 0) std::cout << " (removed " << removed << " old glyph files)";
    std::cout << "\n";
    if (sheet) {
      WriteRgbaPng(preview, *sheet);
      std::cout << "dorvel font: preview sheet in " << preview << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "dorvel font: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace dorvel::tools
