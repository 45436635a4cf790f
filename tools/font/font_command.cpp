// dorvel font: the command line of the glyph-folder maker. Parses and checks
// the options, renders, writes the folder and, if asked, a preview sheet.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/commands.h"
#include "sim/drives.h"
#include "tools/check/findings.h"
#include "tools/command_line.h"
#include "tools/config/settings_walk.h"
#include "tools/font/glyph_folder.h"

namespace dorvel::tools {
namespace {

namespace fs = std::filesystem;

// "RRGGBB" or "#RRGGBB", hexadecimal digits in either case.
std::optional<Rgb> ParseColor(std::string text) {
  // A leading '#' is dropped, and then exactly six hex digits must remain; anything else gives
  // none.
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (text.size() != 6) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    // Six digits fill 24 bits: FFD040 gives 0xFFD040, which splits into 0xFF, 0xD0 and 0x40 as
    // each shift is narrowed to a byte.
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value)};
}

// Zero-padded to at least `digits` upper-case digits, with wider values kept whole: Hex(0x41, 4)
// is "0041".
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

With --root DIR, --out is a phone path such as 4:\ZBin\font\normal\ and the
folder is written into the phone folder DIR. Point the settings' "font path"
at the folder with a trailing backslash:
  dorvel config set --root DIR 'fontpath=4:\ZBin\font\normal\'

A character the font lacks is a warning (its code gets no file). Nothing is
written when the font has no 8, whose image gives the program its line
height, or lacks most of the code page.

)";

// A phone path as --out names a glyph folder: the trailing backslash the
// settings want is allowed.
std::string WithoutTrailingBackslash(std::string path) {
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

constexpr unsigned kLineHeightCode = 0x38;  // '8': its image gives the line height
// Missing glyphs are warned of one by one up to this count, and the rest are summed up in one
// line.
constexpr std::size_t kMissingShown = 10;

}  // namespace

// Returns the usage status for bad options or a font that cannot be rendered. It returns findings
// for missing glyphs, a refused font or a failed write, and clean otherwise.
int FontCommand(int argc, char** argv) {
  CLI::App app{"Make a glyph folder (one PNG per character code) from a TrueType/OpenType font.",
               "dorvel font"};
  app.footer(std::string(kFooter) +
             ExitStatusHelp("characters the font lacks, no 8, most of the code page missing, "
                            "or the output could not be written"));

  std::string font_file;
  int size = kDefaultGlyphSize;
  std::string code_page_name;
  std::string out;
  std::string root;
  bool capitals_only = false;
  std::string color_text = "FFFFFF";
  bool force = false;
  std::string preview;

  app.add_option("--ttf", font_file,
                 "font file to render (TrueType, OpenType, ...), - for standard input")
      ->required()
      ->type_name("FILE");
  app.add_option("--size", size,
                 "pixel size (em height) of the font, " + std::to_string(kMinGlyphSize) + "-" +
                     std::to_string(kMaxGlyphSize))
      ->type_name("PX")
      ->capture_default_str()
      ->check(CLI::Range(kMinGlyphSize, kMaxGlyphSize));
  // Its value is later dereferenced unchecked through ParseFontCodePage, so a name that function
  // rejects must not get past parsing.
  AddCodePageOption(&app, code_page_name,
                    "the settings' \"Code Page\" the glyphs are drawn for: cz for CZ/SK "
                    "(Windows-1250 glyphs) or ru for RU/Int (Windows-1251 glyphs); also sk, cs, "
                    "cz/sk, int, ru/int")
      ->required();
  app.add_option("--out", out,
                 "folder to write the glyph files into (created when missing); with --root a "
                 "phone path")
      ->required()
      ->type_name("DIR|PHONEPATH");
  app.add_option("--root", root, "phone folder in which --out is a phone path")
      ->type_name("DIR");
  app.add_flag("--capitals-only", capitals_only,
               "leave out the codes drawn with their capital's image (for fullfont 0)");
  // The validator accepts by returning an empty message. The colour is later dereferenced
  // unchecked, which holds because both this check and the default FFFFFF parse.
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
  app.add_option("--preview", preview,
                 "also write a preview sheet of all glyphs to this PNG file, - for standard "
                 "output (not a terminal)")
      ->type_name("FILE|-");

  // When parsing yields a status, the command ends with it before anything is checked or rendered.
  if (auto status = ParseCommandLine(app, argc, argv)) return *status;
  if (RefusedOnTerminal("font", "--preview", preview, "the preview sheet is PNG data"))
    return kExitUsage;
  // With the preview sheet on standard output, the report goes beside it.
  std::ostream& report = IsStandardOutput(preview) ? std::cerr : std::cout;

  // Where the folder goes: a host folder, or a phone path inside --root.
  // Phone paths and host paths look different enough to tell apart, and a
  // host folder literally named "4:\ZBin\font\x\" is never what was meant.
  const std::string phone_out = WithoutTrailingBackslash(out);
  const bool looks_like_phone_path = sim::ParsePhonePath(phone_out).has_value();
  // With --root, three checks come before any rendering: the root is a directory, --out is a phone
  // path, and the settings can name the folder with its trailing backslash.
  if (!root.empty()) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
      std::cerr << "dorvel font: --root " << root << ": no such phone folder\n";
      return kExitUsage;
    }
    if (!looks_like_phone_path) {
      std::cerr << "dorvel font: --out '" << out
                << "' is not a phone path such as 4:\\ZBin\\font\\normal\\ (with --root, --out "
                   "names a folder of the phone)\n";
      return kExitUsage;
    }
    // The folder is of use only once the settings name it, and the settings
    // take printable ASCII up to their field's length: a folder they cannot
    // name is refused before anything is written.
    if (const std::string refusal = config::RefusalOf("fontpath", phone_out + "\\");
        !refusal.empty()) {
      std::cerr << "dorvel font: --out '" << out << "' is a folder the settings cannot name: "
                << refusal << "; nothing was written (choose a folder name of ASCII letters and "
                   "digits)\n";
      return kExitUsage;
    }
  } else if (looks_like_phone_path || out.find('\\') != std::string::npos) {
    std::cerr << "dorvel font: --out '" << out << "' "
              << (looks_like_phone_path ? "is a phone path" : "holds a backslash")
              << "; add --root DIR to write into the phone folder DIR, or give a host folder "
                 "such as phone/4/ZBin/font/normal\n";
    return kExitUsage;
  }

  GlyphFolderOptions options;
  options.font_file = font_file;
  options.size_px = size;
  options.code_page = *ParseFontCodePage(code_page_name);
  options.capitals_only = capitals_only;
  options.color = *ParseColor(color_text);

  GlyphSet glyphs;
  // A font that cannot be rendered ends the command with the usage status, before anything is
  // written.
  try {
    glyphs = RenderGlyphSet(options);
  } catch (const std::exception& e) {
    std::cerr << "dorvel font: " << e.what() << "\n";
    return kExitUsage;
  }

  // Label used only in the coverage refusal, e.g. "cz (Windows-1250)".
  const std::string page = std::string(FontCodePageName(options.code_page)) + " (" +
                           (options.code_page == FontCodePage::kCzSk ? "Windows-1250"
                                                                     : "Windows-1251") +
                           ")";
  for (std::size_t i = 0; i < glyphs.missing.size() && i < kMissingShown; ++i) {
    const unsigned code = glyphs.missing[i];
    // The character is printed as at least four hex digits and the code as two, so code 0x41 would
    // read U+0041 (code 0x41).
    std::cerr << "dorvel font: warning: the font has no glyph for U+"
              << Hex(DrawingCodeCharacter(options.code_page, code), 4) << " (code 0x"
              << Hex(code, 2) << "); no " << GlyphFileName(code) << " written\n";
  }
  // Past kMissingShown only a count is given: 13 missing glyphs print 10 warnings and "... and 3
  // more characters".
  if (glyphs.missing.size() > kMissingShown)
    std::cerr << "dorvel font: warning: ... and "
              << Count(static_cast<long long>(glyphs.missing.size() - kMissingShown),
                       "more character", "more characters")
              << " the font lacks\n";

  // Missing glyphs alone make the status findings while the folder is still written; the refusals
  // below return early.
  int status = glyphs.missing.empty() ? kExitClean : kExitFindings;
  try {
    if (!preview.empty()) {
      // The preview sheet is written before the refusals are decided, so a font that is refused
      // still leaves its sheet.
      WriteRgbaPng(preview, RenderPreviewSheet(glyphs, options));
      if (!IsStandardOutput(preview)) report << "dorvel font: preview sheet in " << preview << "\n";
    }

    // The codes asked for: the rendered ones plus the missing ones.
    const std::size_t wanted = glyphs.images.size() + glyphs.missing.size();
    std::string refusal;
    if (!glyphs.images.contains(kLineHeightCode)) {
      refusal = "the font has no glyph for '8', whose image (" + GlyphFileName(kLineHeightCode) +
                ") gives the program its line height";
    } else if (glyphs.images.size() * 2 < wanted) {
      refusal = "the font has only " + std::to_string(glyphs.images.size()) + " of the " +
                std::to_string(wanted) + " characters of code page " + page +
                "; most text would not be drawn";
    }
    if (!refusal.empty()) {
      std::cerr << "dorvel font: " << refusal
                << "; nothing was written (choose a font that covers the code page)\n";
      return kExitFindings;
    }

    // Without --root, --out is used as a host folder as given.
    fs::path folder = out;
    if (!root.empty()) {
      // The phone path, with its trailing backslash trimmed, is resolved inside --root with folder
      // creation asked for; a path that cannot be placed is a finding.
      auto resolved = sim::ResolvePhonePath(root, phone_out, sim::Lookup::kCreateFolders);
      if (!resolved) {
        std::cerr << "dorvel font: --out '" << out << "' cannot be placed in the phone folder "
                  << root << "\n";
        return kExitFindings;
      }
      folder = *resolved;
    }
    // Returns how many old glyph files were removed; --force allows writing into a non-empty
    // folder.
    int removed = WriteGlyphFolder(glyphs, folder, force);
    report << "dorvel font: wrote "
           << Count(static_cast<long long>(glyphs.images.size()), "glyph image", "glyph images")
           << ", " << glyphs.height << " px high, to " << folder.string();
    if (removed > 0)
      report << " (removed " << Count(removed, "old glyph file", "old glyph files") << ")";
    report << "\n";
    // The printed command uses the trailing-backslash form, which is the value RefusalOf checked
    // above.
    if (!root.empty()) {
      report << "dorvel font: the settings name it as " << phone_out
             << "\\, e.g.\n  dorvel config set --root " << check::ShellWord(root) << " "
             << check::ShellWord("fontpath=" + phone_out + "\\") << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "dorvel font: " << e.what() << "\n";
    return kExitFindings;
  }
  // Clean only when no glyph was missing.
  return status;
}

}  // namespace dorvel::tools
