// The example phone the build lays out in build/phone: its settings file is
// the program's default record with the example's fonts and layout, and the
// folders and wallpaper it names are there. Skipped when the build made no
// example phone.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "settings/settings.h"
#include "support/phone_folder.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;

std::pair<int, int> PngSize(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {0, 0};
  std::pair<int, int> size{static_cast<int>(image.width), static_cast<int>(image.height)};
  png_image_free(&image);
  return size;
}

// The host folder of a glyph folder's phone path "4:\a\b\".
fs::path HostFolder(const fs::path& phone, std::string path) {
  EXPECT_EQ(path.rfind("4:\\", 0), 0u) << path;
  EXPECT_EQ(path.back(), '\\') << path;
  fs::path host = phone / "4";
  std::size_t start = 3;
  for (std::size_t end; (end = path.find('\\', start)) != std::string::npos; start = end + 1) {
    host /= path.substr(start, end - start);
  }
  return host;
}

class ExamplePhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(settings_file_)) GTEST_SKIP() << "no example phone in " << phone_;
  }
  const fs::path phone_ = fs::path(DORVEL_BINARY_DIR) / "phone";
  const fs::path settings_file_ = phone_ / "4" / "ZBin" / "etc" / "Dorvel_ex.bcfg";
};

TEST_F(ExamplePhoneTest, SettingsAreTheDefaultRecordWithTheExampleValues) {
  const std::string bytes = ReadHostFile(settings_file_);
  ASSERT_EQ(bytes.size(), kSettingsSize);
  SettingsBlock s;
  std::memcpy(&s, bytes.data(), sizeof s);

  EXPECT_EQ(s.fullfont, 1u);
  EXPECT_EQ(s.cfgLngCodePage, 1u);
  EXPECT_EQ(std::string(s.fontpath), "4:\\ZBin\\font\\normal\\");
  EXPECT_EQ(std::string(s.fontpath_rmd), "4:\\ZBin\\font\\remind\\");
  // A line as wide as the limit x1 + x2 stays on the 240-pixel screen at
  // the alignment chosen.
  const int x = s.position.x1, limit = s.position.x1 + s.position.x2;
  ASSERT_LE(s.fontalign, 2u);
  const int left = s.fontalign == 0 ? x : s.fontalign == 1 ? x - limit / 2 : x - limit;
  EXPECT_GE(left, 0);
  EXPECT_LE(left + limit, 240);
  EXPECT_GE(s.position.y1, 0);
  EXPECT_LT(s.position.y1, 320);

  // Everything else, headers and choice names included, is the default.
  SettingsBlock rest = s;
  rest.position = kDefaultSettings.position;
  rest.fontalign = kDefaultSettings.fontalign;
  rest.fullfont = kDefaultSettings.fullfont;
  rest.fontspace = kDefaultSettings.fontspace;
  rest.linespace = kDefaultSettings.linespace;
  std::memcpy(rest.fontpath, kDefaultSettings.fontpath, sizeof rest.fontpath);
  std::memcpy(rest.fontpath_rmd, kDefaultSettings.fontpath_rmd, sizeof rest.fontpath_rmd);
  EXPECT_EQ(std::memcmp(&rest, &kDefaultSettings, sizeof rest), 0);
}

TEST_F(ExamplePhoneTest, GlyphFoldersAndWallpaperAreInPlace) {
  EXPECT_EQ(PngSize(phone_ / "wallpaper.png"), (std::pair{240, 320}));
  for (const char* name : {"jmena.cfg", "namedays.cfg", "remind.cfg"}) {
    EXPECT_TRUE(fs::exists(phone_ / "4" / "ZBin" / "etc" / name)) << name;
  }

  const std::string bytes = ReadHostFile(settings_file_);
  SettingsBlock s;
  std::memcpy(&s, bytes.data(), sizeof s);
  std::set<int> heights;
  std::set<std::set<std::string>> listings;
  for (const char* path : {s.fontpath, s.fontpath_rmd}) {
    SCOPED_TRACE(path);
    const fs::path folder = HostFolder(phone_, path);
    ASSERT_TRUE(fs::is_directory(folder));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    // Full fonts: every printable ASCII code, lower case included.
    for (unsigned code = 0x20; code < 0x7F; ++code) {
      EXPECT_TRUE(names.contains(std::to_string(code + 2048) + ".png")) << code;
    }
    listings.insert(names);
    heights.insert(PngSize(folder / "2104.png").second);  // the line height: the 8
  }
  EXPECT_EQ(listings.size(), 1u) << "both folders hold the same codes";
  EXPECT_EQ(heights.size(), 1u) << "both fonts give the same line height";
}

}  // namespace
}  // namespace dorvel::test
