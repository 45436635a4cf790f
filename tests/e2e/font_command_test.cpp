// `dorvel font` end to end: the real command renders DejaVu Sans into glyph
// folders, and the tests read back the PNG files it wrote (names, sizes,
// pixels) and its exit status and messages for bad input.
#include <gtest/gtest.h>
#include <png.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/phone_folder.h"
#include "support/tiny_font.h"
#include "tools/font/drawing_codes.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;

// The font every test renders; SetUp skips the whole suite when this file is absent, so no test
// here runs without it.
const fs::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A decoded image: rows top to bottom, four bytes per pixel in red, green, blue, alpha order, with
// no padding between rows.
struct Png {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  // Returns the red byte of pixel (x, y); the others follow it. For width 10, pixel (2, 1) starts
  // at (1 * 10 + 2) * 4 = 48.
  const std::uint8_t* At(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
  // Only alpha bytes are read (indices 3, 7, 11, ...). The first non-zero one means something is
  // drawn; an empty image has no ink.
  bool HasInk() const {
    for (std::size_t i = 3; i < rgba.size(); i += 4)
      if (rgba[i] != 0) return true;
    return false;
  }
};

// Uses libpng's simplified API. Either failure adds a non-fatal failure and returns an empty Png
// whose zero width and height make the pixel loops below run no times.
Png ReadPng(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Png png;
  if (!png_image_begin_read_from_file(&image, file.c_str())) {
    ADD_FAILURE() << "not a readable PNG: " << file;
    return png;
  }
  // Set after the header is read and before the size is computed, so PNG_IMAGE_SIZE counts four
  // bytes per pixel and finish_read converts any stored format to RGBA.
  image.format = PNG_FORMAT_RGBA;
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  png.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows of width * 4 bytes, which is the layout At
  // assumes.
  if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot decode " << file << ": " << image.message;
    // Drops the half-decoded pixels so no caller compares them.
    png = {};
  }
  return png;
}

// A glyph file is named by its code plus 2048: space 0x20 gives 2080.png, 'A' 0x41 gives 2113.png,
// 0xFF gives 2303.png.
std::string FileName(unsigned code) { return std::to_string(code + 2048) + ".png"; }

// Every file of the folder by name.
std::set<std::string> Listing(const fs::path& folder) {
  // Only the top level is listed; non-glyph files such as notes.txt are included. A set makes
  // comparisons independent of directory order.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// The glyph file names for codes 0x20-0xFF except 0x7F and `absent`.
std::set<std::string> ExpectedNames(const std::set<unsigned>& absent) {
  std::set<std::string> names;
  // 0x20-0xFF is 224 codes; without 0x7F that leaves 223. For the full cz run, the 5 undefined
  // codes leave 218 names.
  for (unsigned code = 0x20; code <= 0xFF; ++code) {
    if (code != 0x7F && !absent.contains(code)) names.insert(FileName(code));
  }
  return names;
}

// Codes each code page leaves undefined.
const std::set<unsigned> kCp1250Undefined = {0x81, 0x83, 0x88, 0x90, 0x98};
const std::set<unsigned> kCp1251Undefined = {0x98};

// What the capital rule maps away: a-z, 0xE0-0xFF, 0xB8.
std::set<unsigned> CapitalRuleCodes() {
  // 26 lower-case ASCII letters, 32 codes 0xE0-0xFF and 0xB8 make 59 codes. None of them is among
  // the undefined codes of either page.
  std::set<unsigned> codes = {0xB8};
  for (unsigned c = 0x61; c <= 0x7A; ++c) codes.insert(c);
  for (unsigned c = 0xE0; c <= 0xFF; ++c) codes.insert(c);
  return codes;
}

class FontCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDejaVuSans)) GTEST_SKIP() << kDejaVuSans << " missing (fonts-dejavu-core)";
  }

  // Prepends the subcommand and runs in the scratch folder, so relative paths in `args` resolve
  // there.
  RunResult Font(std::vector<std::string> args) {
    args.insert(args.begin(), "font");
    return RunDorvel(args, scratch_.dir());
  }
  fs::path Out(const std::string& name) const { return scratch_.dir() / name; }

  PhoneFolder scratch_;
};

// One run of the command. `absent` holds the codes whose file must not be written.
struct CodePageCase {
  const char* code_page;
  bool capitals_only;
  std::set<unsigned> absent;
};

TEST_F(FontCommandTest, WritesOneImagePerCharacterOfTheCodePage) {
  // Capitals-only runs lose both the undefined and the capital-rule codes. For cz that is 223 - 5
  // - 59 = 159 files; for ru it is 223 - 1 - 59 = 163.
  std::set<unsigned> cz_caps = kCp1250Undefined, ru_caps = kCp1251Undefined;
  for (unsigned c : CapitalRuleCodes()) cz_caps.insert(c), ru_caps.insert(c);
  const std::vector<CodePageCase> cases = {
      {"cz", false, kCp1250Undefined},
      {"ru", false, kCp1251Undefined},
      {"cz", true, cz_caps},
      {"ru", true, ru_caps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code_page) + (c.capitals_only ? " capitals only" : " full"));
    // Each case writes to its own folder, so listings never mix and no run meets a non-empty
    // folder.
    const fs::path out = Out(std::string(c.code_page) + (c.capitals_only ? "-caps" : "-full"));
    std::vector<std::string> args = {"--ttf", kDejaVuSans, "--size", "14",
                                     "--codepage", c.code_page, "--out", out};
    if (c.capitals_only) args.push_back("--capitals-only");
    RunResult run = Font(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");  // DejaVu Sans covers both code pages: no warnings
    const std::set<std::string> expected = ExpectedNames(c.absent);
    EXPECT_EQ(Listing(out), expected);
    // The count in the summary must equal the number of files actually listed, for example 218 for
    // cz full.
    EXPECT_NE(run.out.find("wrote " + std::to_string(expected.size()) + " glyph images"),
              std::string::npos)
        << run.out;
  }
  // Spot checks of the naming: space, A, 8, and the last code.
  for (const char* name : {"2080.png", "2113.png", "2104.png", "2303.png"}) {
    EXPECT_TRUE(fs::exists(Out("cz-full") / name)) << name;
  }
  // Each check is FileName worked by hand: 0x41 + 2048 = 2113 and 0x61 + 2048 = 2145.
  EXPECT_TRUE(fs::exists(Out("cz-caps") / "2113.png"));   // A stays
  EXPECT_FALSE(fs::exists(Out("cz-caps") / "2145.png"));  // a goes
  // 0xA8 + 2048 = 2216 and 0xB8 + 2048 = 2232.
  EXPECT_TRUE(fs::exists(Out("ru-caps") / "2216.png"));   // 0xA8 (Ё) stays
  EXPECT_FALSE(fs::exists(Out("ru-caps") / "2232.png"));  // 0xB8 (ё) goes
}

TEST_F(FontCommandTest, ImagesShareOneHeightAndAreAsWideAsTheAdvance) {
  const fs::path out = Out("glyphs");
  RunResult run = Font({"--ttf", kDejaVuSans, "--size", "20", "--codepage", "cz", "--out", out});
  ASSERT_EQ(run.status, 0) << run.err;

  // The same measurements taken with FreeType here.
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, kDejaVuSans.c_str(), 0, &face), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 20), 0);
  // Ascender and descender are 26.6 fixed point, and each is rounded up to whole pixels. The
  // descender is negative, hence the negation. An ascender of 1216 gives (1216 + 63) >> 6 = 19
  // pixels.
  const int height = static_cast<int>(((face->size->metrics.ascender + 63) >> 6) +
                                      ((-face->size->metrics.descender + 63) >> 6));
  // The advance is rounded to the nearest pixel and kept at least 1, so a zero-width glyph still
  // has a one-pixel image. For example, 352 gives (352 + 32) >> 6 = 6.
  auto advance = [&](char32_t ch) {
    EXPECT_EQ(FT_Load_Char(face, ch, FT_LOAD_DEFAULT), 0);
    return std::max(1, static_cast<int>((face->glyph->advance.x + 32) >> 6));
  };
  // Maps drawing codes in the cz page to the Unicode characters FreeType is asked for, including
  // the no-break space and a non-Latin-1 character at 0xFF.
  const std::map<unsigned, char32_t> probes = {
      {0x20, U' '}, {0x21, U'!'}, {0x69, U'i'}, {0x57, U'W'}, {0x38, U'8'},
      {0x8A, U'Š'}, {0xE8, U'č'}, {0xA0, U'\u00A0'}, {0xDF, U'ß'}, {0xFF, U'\u02D9'}};
  for (const auto& [code, ch] : probes) {
    SCOPED_TRACE(FileName(code));
    Png png = ReadPng(out / FileName(code));
    EXPECT_EQ(png.height, height);
    EXPECT_EQ(png.width, advance(ch));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  std::set<int> heights;
  // Every file in the folder is decoded, not only the probes; a single set member means one shared
  // height.
  for (const auto& name : Listing(out)) heights.insert(ReadPng(out / name).height);
  EXPECT_EQ(heights, std::set<int>{height});
  // At 20 pixels, the rounded ascender plus descender must fall between 20 and 30.
  EXPECT_GE(height, 20);
  EXPECT_LE(height, 30);

  const Png i = ReadPng(out / FileName('i'));
  const Png w = ReadPng(out / FileName('W'));
  const Png space = ReadPng(out / FileName(' '));
  EXPECT_LT(i.width, w.width);
  EXPECT_GE(space.width, 1);
  // The space has width but no drawn pixel, while W draws some.
  EXPECT_FALSE(space.HasInk());
  EXPECT_TRUE(w.HasInk());
}

TEST_F(FontCommandTest, GlyphsAreTheColourOnTransparency) {
  struct Case {
    std::vector<std::string> color_args;
    std::uint8_t r, g, b;
  };
  const std::vector<Case> cases = {
      {{}, 0xFF, 0xFF, 0xFF},  // default white, which shows on the dark wallpapers
      {{"--color", "FFD24A"}, 0xFF, 0xD2, 0x4A},
      {{"--color", "#1a2B3c"}, 0x1A, 0x2B, 0x3C},
  };
  // Numbers the output folders color0, color1, color2, so the cases never share one.
  int n = 0;
  for (const auto& c : cases) {
    const fs::path out = Out("color" + std::to_string(n++));
    SCOPED_TRACE(out.filename().string());
    // No --size is passed, so the command's default size is used.
    std::vector<std::string> args = {"--ttf", kDejaVuSans, "--codepage", "cz", "--out", out};
    args.insert(args.end(), c.color_args.begin(), c.color_args.end());
    RunResult run = Font(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Png png = ReadPng(out / FileName('M'));
    int transparent = 0, solid = 0, partial = 0;
    for (int y = 0; y < png.height; ++y) {
      for (int x = 0; x < png.width; ++x) {
        const std::uint8_t* p = png.At(x, y);
        // Fully transparent pixels are counted but their colour is not checked.
        if (p[3] == 0) {
          ++transparent;
          continue;
        }
        (p[3] == 255 ? solid : partial) += 1;
        // Every pixel with any coverage carries the exact requested colour, so anti-aliasing shows
        // only in alpha. The hex is accepted with or without '#' and in either letter case.
        ASSERT_EQ(p[0], c.r);
        ASSERT_EQ(p[1], c.g);
        ASSERT_EQ(p[2], c.b);
      }
    }
    EXPECT_GT(transparent, 0);
    EXPECT_GT(solid, 0);
    // At least one edge pixel must be partly transparent, or the glyph was drawn without
    // smoothing.
    EXPECT_GT(partial, 0);  // anti-aliased edges
  }
}

TEST_F(FontCommandTest, CodePageDecidesTheCharacter) {
  ASSERT_EQ(Font({"--ttf", kDejaVuSans, "--codepage", "cz", "--out", Out("cz")}).status, 0);
  // "RU" in capitals must be accepted like "ru".
  ASSERT_EQ(Font({"--ttf", kDejaVuSans, "--codepage", "RU", "--out", Out("ru")}).status, 0);
  // ASCII is the same in both; above it the characters differ: 0x8A is Š in
  // Windows-1250 and Љ in Windows-1251, 0xE1 is á and б.
  EXPECT_EQ(ReadPng(Out("cz") / FileName('g')).rgba, ReadPng(Out("ru") / FileName('g')).rgba);
  for (unsigned code : {0x8Au, 0xE1u, 0xC8u}) {
    SCOPED_TRACE(FileName(code));
    // The same code must give different pixels in the two pages.
    EXPECT_NE(ReadPng(Out("cz") / FileName(code)).rgba, ReadPng(Out("ru") / FileName(code)).rgba);
  }
}

TEST_F(FontCommandTest, ExistingFolderNeedsForceAndThenLosesStaleGlyphs) {
  const fs::path out = Out("font");
  const std::vector<std::string> base = {"--ttf", kDejaVuSans, "--codepage", "cz", "--out", out};
  ASSERT_EQ(Font(base).status, 0);
  // A file the command does not own; it must survive every later run.
  WriteHostFile(out / "notes.txt", "mine");
  const auto before = Listing(out);

  std::vector<std::string> caps = base;
  caps.push_back("--capitals-only");
  // A second run into the now non-empty folder without --force fails with status 1, names the flag
  // and touches nothing.
  RunResult refused = Font(caps);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("not empty"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(Listing(out), before);

  caps.push_back("--force");
  RunResult forced = Font(caps);
  ASSERT_EQ(forced.status, 0) << forced.err;
  // With --force the capitals-only set replaces the glyph files: the lower-case images from the
  // first run are gone, while notes.txt stays.
  std::set<unsigned> absent = kCp1250Undefined;
  for (unsigned c : CapitalRuleCodes()) absent.insert(c);
  std::set<std::string> expected = ExpectedNames(absent);
  expected.insert("notes.txt");  // not a glyph file: left alone
  EXPECT_EQ(Listing(out), expected);

  // An empty existing folder needs no --force.
  fs::create_directories(Out("empty"));
  // An existing but empty folder is accepted without --force.
  EXPECT_EQ(Font({"--ttf", kDejaVuSans, "--codepage", "ru", "--out", Out("empty")}).status, 0);
}

// "-" is standard input for the font and standard output for the preview
// sheet, whose report then goes to standard error: the same glyphs and the
// same sheet as from and to named files.
TEST_F(FontCommandTest, DashReadsTheFontAndWritesThePreview) {
  // The third argument is fed to standard input, so "--ttf -" reads the font bytes from there.
  const RunResult piped =
      RunDorvel({"font", "--ttf", "-", "--size", "14", "--codepage", "cz", "--out", "piped",
                 "--preview", "-"},
                scratch_.dir(), ReadHostFile(kDejaVuSans));
  ASSERT_EQ(piped.status, 0) << piped.err;
  const RunResult named = Font({"--ttf", kDejaVuSans, "--size", "14", "--codepage", "cz",
                                "--out", "named", "--preview", "named.png"});
  ASSERT_EQ(named.status, 0) << named.err;
  // The sheet on standard output must equal, byte for byte, the one written to named.png from the
  // same font and size.
  EXPECT_EQ(piped.out, ReadHostFile(Out("named.png")));
  // With standard output holding the PNG, the "wrote" report must appear on standard error
  // instead.
  EXPECT_NE(piped.err.find("dorvel font: wrote"), std::string::npos) << piped.err;
  ASSERT_EQ(Listing(Out("piped")), Listing(Out("named")));
  for (const std::string& name : Listing(Out("named")))
    EXPECT_EQ(ReadHostFile(Out("piped") / name), ReadHostFile(Out("named") / name)) << name;
  // "-" must never be created as a file named "-" in the working folder.
  EXPECT_FALSE(fs::exists(Out("-")));
}

TEST_F(FontCommandTest, BadInputIsRefusedWithAMessage) {
  WriteHostFile(Out("text.ttf"), "this is not a font\n");
  const std::string dejavu = ReadHostFile(kDejaVuSans);
  WriteHostFile(Out("cut.ttf"), dejavu.substr(0, 2000));
  WriteHostFile(Out("a-file"), "x");
  fs::create_directories(Out("folder.ttf"));

  struct Case {
    // Statuses in the table: 2 for bad options, font or path, and 1 when --out names an existing
    // file.
    std::vector<std::string> args;  // --out is added when the case has none
    int status;
    std::string message;
  };
  const std::string font = kDejaVuSans;
  const std::vector<Case> cases = {
      {{"--ttf", "missing.ttf", "--codepage", "cz"}, 2, "cannot read font file 'missing.ttf'"},
      {{"--ttf", "folder.ttf", "--codepage", "cz"}, 2, "it is a folder"},
      {{"--ttf", "text.ttf", "--codepage", "cz"}, 2, "cannot use font file 'text.ttf'"},
      {{"--ttf", "cut.ttf", "--codepage", "cz"}, 2, "cut.ttf"},
      {{"--ttf", font, "--codepage", "cz", "--size", "5"}, 2, "--size"},
      {{"--ttf", font, "--codepage", "cz", "--size", "65"}, 2, "not in range 6 to 64"},
      {{"--ttf", font, "--codepage", "cz", "--size", "big"}, 2, "--size"},
      {{"--ttf", font, "--codepage", "xx"}, 2, "unknown code page 'xx'"},
      {{"--ttf", font, "--codepage", "de"}, 2,
       "'de' is a language, not a code page: German is written with CZ/SK (cz)"},
      {{"--ttf", font, "--codepage", "cz", "--color", "12345"}, 2, "bad colour '12345'"},
      {{"--ttf", font, "--codepage", "cz", "--color", "GGGGGG"}, 2, "bad colour"},
      {{"--ttf", font, "--out", "x"}, 2, "--codepage"},
      {{"--codepage", "cz", "--out", "x"}, 2, "--ttf"},
      {{"--ttf", font, "--codepage", "cz", "--out", "a-file"}, 1, "not a folder"},
      // Phone paths belong inside a phone folder, host folders outside one.
      {{"--ttf", font, "--codepage", "cz", "--out", "4:\\ZBin\\font\\x\\"}, 2,
       "'4:\\ZBin\\font\\x\\' is a phone path; add --root DIR"},
      {{"--ttf", font, "--codepage", "cz", "--out", "font\\x"}, 2, "holds a backslash"},
      {{"--ttf", font, "--codepage", "cz", "--root", ".", "--out", "out"}, 2,
       "--out 'out' is not a phone path"},
      {{"--ttf", font, "--codepage", "cz", "--root", "x", "--out", "4:\\x\\"}, 2,
       "--root x: no such phone folder"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Cases without --out get "--out out", so each checks that "out" is never created.
    if (std::find(args.begin(), args.end(), "--out") == args.end()) {
      args.insert(args.end(), {"--out", "out"});
    }
    std::string line;
    // The joined arguments label each failure.
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    RunResult run = Font(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Every refusal carries the command prefix and writes nothing to standard output.
    EXPECT_NE(run.err.find("dorvel font: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // No refused case may leave behind any folder it was pointed at.
    EXPECT_FALSE(fs::exists(Out("out")));
    EXPECT_FALSE(fs::exists(Out("x")));
    EXPECT_FALSE(fs::exists(Out("4:\\ZBin\\font\\x\\")));
    EXPECT_FALSE(fs::exists(Out("font\\x")));
  }
}

TEST_F(FontCommandTest, WritesIntoThePhoneFolderByPhonePath) {
  const fs::path root = Out("phone");
  // Creates "ZBin" with this spelling; the command is then given "zbin".
  fs::create_directories(root / "4" / "ZBin");
  RunResult run = Font({"--ttf", kDejaVuSans, "--codepage", "cz", "--root", root, "--out",
                        "4:\\zbin\\Font\\small\\"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The existing folder keeps its spelling (letter case ignored, as on the
  // phone); the new ones are spelled as given.
  EXPECT_EQ(Listing(root / "4" / "ZBin" / "Font" / "small"), ExpectedNames(kCp1250Undefined));
  // The report quotes the setting line with the path exactly as it was given.
  EXPECT_NE(run.out.find("'fontpath=4:\\zbin\\Font\\small\\'"), std::string::npos) << run.out;

  // Never outside the phone folder.
  fs::create_directory_symlink(Out("elsewhere"), root / "4" / "out");
  fs::create_directories(Out("elsewhere"));
  RunResult outside = Font({"--ttf", kDejaVuSans, "--codepage", "cz", "--root", root, "--out",
                            "4:\\out\\x\\"});
  EXPECT_EQ(outside.status, 1);
  EXPECT_NE(outside.err.find("cannot be placed in the phone folder"), std::string::npos)
      << outside.err;
  // The refused write left nothing in the folder the link points to.
  EXPECT_TRUE(fs::is_empty(Out("elsewhere")));
}

// Fonts made here cover exactly the characters given.
TEST_F(FontCommandTest, AFontLackingTheEightOrMostOfTheCodePageWritesNothing) {
  // The font covers all of cz except the euro sign.
  std::u32string all_but_euro, ascii_letters = U"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
  for (unsigned code = 0x20; code <= 0xFF; ++code) {
    // Codes mapping to 0 are left out of the font. Together with 0x80, these are the codes the
    // listing below expects to be missing.
    const char32_t ch = tools::DrawingCodeCharacter(tools::FontCodePage::kCzSk, code);
    if (ch != 0 && ch != U'€') all_but_euro.push_back(ch);
  }
  std::u32string no_eight = all_but_euro;
  // The font keeps every character of all_but_euro except '8'.
  no_eight.erase(no_eight.find(U'8'), 1);
  WriteHostFile(Out("all-but-euro.ttf"), TinyTrueTypeFont(all_but_euro));
  WriteHostFile(Out("no-eight.ttf"), TinyTrueTypeFont(no_eight));
  // 26 letters, 10 digits and the space: the 37 characters the message below counts.
  WriteHostFile(Out("capitals.ttf"), TinyTrueTypeFont(ascii_letters));

  // One character short: written, with a warning and status 1.
  RunResult one_short = Font({"--ttf", "all-but-euro.ttf", "--codepage", "cz", "--out", "a"});
  EXPECT_EQ(one_short.status, 1) << one_short.err;
  EXPECT_NE(one_short.err.find("no glyph for U+20AC (code 0x80); no 2176.png written"),
            std::string::npos)
      << one_short.err;
  std::set<unsigned> absent = kCp1250Undefined;
  absent.insert(0x80);
  // Every other glyph is still written, despite the warning and status 1.
  EXPECT_EQ(Listing(Out("a")), ExpectedNames(absent));

  // No 8, or most of the code page missing: nothing written, status 1.
  RunResult eight = Font({"--ttf", "no-eight.ttf", "--codepage", "cz", "--out", "b"});
  EXPECT_EQ(eight.status, 1);
  EXPECT_NE(eight.err.find("no glyph for '8', whose image (2104.png) gives the program its line "
                           "height; nothing was written"),
            std::string::npos)
      << eight.err;
  // The failure comes before any output, so the folder is never created.
  EXPECT_FALSE(fs::exists(Out("b")));

  RunResult most = Font({"--ttf", "capitals.ttf", "--codepage", "ru", "--out", "c", "--preview",
                         "c.png"});
  EXPECT_EQ(most.status, 1);
  // 222 is 223 codes less the one undefined ru code. Of the 185 missing characters, ten are named,
  // and the count covers the remaining 175.
  EXPECT_NE(most.err.find("only 37 of the 222 characters of code page ru (Windows-1251)"),
            std::string::npos)
      << most.err;
  // Not one warning a character: the first ten and a count.
  EXPECT_NE(most.err.find("... and 175 more characters the font lacks"), std::string::npos)
      << most.err;
  EXPECT_FALSE(fs::exists(Out("c")));
  // The preview is still written, although no glyph folder is.
  EXPECT_TRUE(fs::exists(Out("c.png")));  // the preview shows what the font holds
}

TEST_F(FontCommandTest, HelpNamesTheBoundsAndTheFileNames) {
  RunResult run = Font({"--help"});
  EXPECT_EQ(run.status, 0);
  // Help must mention every option, the size bounds and default, both code pages and a sample file
  // name.
  for (const char* text : {"--ttf", "--size", "6-64", "=16", "--codepage", "cz", "ru",
                           "--capitals-only", "--color", "FFFFFF", "--force", "--preview", "--root",
                           "2080.png", "Windows-1250", "Windows-1251"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

TEST_F(FontCommandTest, PreviewSheetShowsAllCodes) {
  const fs::path out = Out("font");
  const fs::path sheet = Out("sheet.png");
  RunResult run = Font({"--ttf", kDejaVuSans, "--size", "12", "--codepage", "ru", "--out", out,
                        "--preview", sheet});
  ASSERT_EQ(run.status, 0) << run.err;
  const Png png = ReadPng(sheet);
  // 16 columns of at least the widest glyph, 14 rows (0x2x-0xFx) of the
  // common height.
  const int height = ReadPng(out / FileName('8')).height;
  // 16 codes per row, each cell at least as wide as W.
  EXPECT_GE(png.width, 16 * ReadPng(out / FileName('W')).width);
  // 14 rows cover 0x20 through 0xFF, sixteen codes per row.
  EXPECT_GE(png.height, 14 * height);
  EXPECT_TRUE(png.HasInk());
}

}  // namespace
}  // namespace dorvel::test
