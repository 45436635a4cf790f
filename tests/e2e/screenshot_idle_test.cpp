// The idle screen as the user sees it, pixel for pixel: text over a
// wallpaper, a line cleared back to the wallpaper, and glyphs cut off at the
// screen's edges. Each screenshot of `dorvel run` is compared with a
// reference PNG in tests/e2e/screenshots/ (see the README there for renewing
// them), and also checked against the trace: outside the glyphs drawn last
// the screen is the wallpaper, and every glyph's opaque frame is on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "redraw_fixture.h"
#include "sim/png_codec.h"

namespace dorvel::test::redraw {
namespace {

namespace fs = std::filesystem;
using sim::RgbaImage;

constexpr int kScreenW = 240;
constexpr int kScreenH = 320;
constexpr char kFont[] = "4:\\S\\";
constexpr int kFontHeight = 10;

// Glyphs of three widths (5 to 7 by the code), each an opaque white frame
// around a half-transparent fill whose colour follows the code, so a shifted,
// swapped or badly blended glyph shows.
int GlyphWidth(int code) { return 5 + code % 3; }

RgbaImage Glyph(int code) {
  RgbaImage g;
  g.width = GlyphWidth(code);
  g.height = kFontHeight;
  g.pixels.resize(static_cast<std::size_t>(g.width) * g.height * 4);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      std::uint8_t* p = &g.pixels[(static_cast<std::size_t>(y) * g.width + x) * 4];
      const bool frame = x == 0 || y == 0 || x == g.width - 1 || y == g.height - 1;
      if (frame) {
        p[0] = p[1] = p[2] = p[3] = 255;
      } else {
        p[0] = static_cast<std::uint8_t>(code * 37);
        p[1] = static_cast<std::uint8_t>(code * 91);
        p[2] = 200;
        p[3] = 160;
      }
    }
  }
  return g;
}

// A full-screen wallpaper: a horizontal gradient in red, bands of 20 rows in
// green and a vertical gradient in blue.
RgbaImage Wallpaper() {
  RgbaImage w;
  w.width = kScreenW;
  w.height = kScreenH;
  w.pixels.resize(static_cast<std::size_t>(kScreenW) * kScreenH * 4);
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      std::uint8_t* p = &w.pixels[(static_cast<std::size_t>(y) * kScreenW + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / (kScreenW - 1));
      p[1] = static_cast<std::uint8_t>((y / 20) % 2 == 0 ? 60 : 100);
      p[2] = static_cast<std::uint8_t>(255 - y * 255 / (kScreenH - 1));
      p[3] = 255;
    }
  }
  return w;
}

const std::uint8_t* Pixel(const RgbaImage& image, int x, int y) {
  return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

bool SamePixel(const std::uint8_t* a, const std::uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    phone_.MakeFolder(kFont);
    for (int code = 0x20; code <= 0xFF; ++code) {
      std::string error;
      ASSERT_TRUE(sim::WritePngFile(phone_.HostPath(std::string(kFont) +
                                                    std::to_string(code + 2048) + ".png"),
                                    Glyph(code), &error))
          << error;
    }
    std::string error;
    ASSERT_TRUE(sim::WritePngFile(phone_.root() / "wallpaper.png", wallpaper_, &error)) << error;
  }

  void WriteSettings(const SettingsChange& change) {
    phone_.WriteSettings([&](SettingsBlock& s) {
      std::snprintf(s.fontpath, sizeof s.fontpath, "%s", kFont);
      std::snprintf(s.fontpath_rmd, sizeof s.fontpath_rmd, "%s", kFont);
      change(s);
    });
  }

  // Runs the script, which ends its messages with "screenshot shot.png",
  // and checks the screen against the trace and the reference `name`.
  void CheckScreen(const std::string& script, const std::string& name) {
    const Played p = Play(phone_, script);
    ASSERT_FALSE(p.frames.empty());
    const std::optional<RgbaImage> shot = sim::LoadPngFile(phone_.dir() / "shot.png");
    ASSERT_TRUE(shot.has_value()) << "no screenshot";
    ASSERT_EQ(shot->width, kScreenW);
    ASSERT_EQ(shot->height, kScreenH);
    CheckAgainstTrace(*shot, p.result.trace);
    CheckAgainstReference(phone_.dir() / "shot.png", *shot, name);
  }

  // The glyphs drawn by the last message stand on the wallpaper; everything
  // else is the wallpaper, so whatever earlier messages drew was repainted.
  void CheckAgainstTrace(const RgbaImage& shot, const std::vector<json>& trace) {
    std::vector<json> draws;
    for (const json& r : trace) {
      if (r["op"] == "message") draws.clear();
      if (r["op"] == "draw") draws.push_back(r);
    }
    std::vector<std::uint8_t> covered(static_cast<std::size_t>(kScreenW) * kScreenH, 0);
    int frame_pixels = 0;
    for (const json& d : draws) {
      std::string folder;
      char ch = 0;
      SplitGlyphPath(TraceBytes(d["path"]), &folder, &ch);
      const int code = static_cast<unsigned char>(ch);
      const int x0 = d["x"], y0 = d["y"], w = GlyphWidth(code);
      for (int y = y0; y < y0 + kFontHeight; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
          if (x < 0 || y < 0 || x >= kScreenW || y >= kScreenH) continue;
          covered[static_cast<std::size_t>(y) * kScreenW + x] = 1;
          const bool frame = x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + kFontHeight - 1;
          if (!frame) continue;
          const std::uint8_t white[4] = {255, 255, 255, 255};
          ++frame_pixels;
          EXPECT_TRUE(SamePixel(Pixel(shot, x, y), white)) << "glyph frame at " << x << "," << y;
        }
      }
    }
    EXPECT_GT(frame_pixels, 0) << "nothing of the text is on the screen";
    int stray = 0;
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x)
        if (!covered[static_cast<std::size_t>(y) * kScreenW + x] &&
            !SamePixel(Pixel(shot, x, y), Pixel(wallpaper_, x, y)))
          ++stray;
    EXPECT_EQ(stray, 0) << "pixels outside the last glyphs that are not the wallpaper";
  }

  void CheckAgainstReference(const fs::path& shot_file, const RgbaImage& shot,
                             const std::string& name) {
    const fs::path reference =
        fs::path(DORVEL_SOURCE_DIR) / "tests" / "e2e" / "screenshots" / (name + ".png");
    const char* update = std::getenv("DORVEL_UPDATE_SCREENSHOTS");
    if (update != nullptr && std::string(update) == "1") {
      fs::copy_file(shot_file, reference, fs::copy_options::overwrite_existing);
      std::cout << "renewed " << reference << "\n";
      return;
    }
    const std::optional<RgbaImage> want = sim::LoadPngFile(reference);
    if (!want) {
      ADD_FAILURE() << "no reference picture " << reference
                    << "; make it with DORVEL_UPDATE_SCREENSHOTS=1 (tests/e2e/screenshots/README.md)";
      return;
    }
    ASSERT_EQ(want->width, shot.width);
    ASSERT_EQ(want->height, shot.height);
    int differ = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        if (SamePixel(Pixel(shot, x, y), Pixel(*want, x, y))) continue;
        if (differ++ == 0) {
          first_x = x;
          first_y = y;
        }
      }
    }
    if (differ != 0) {
      // Keep the picture that differs where it can be looked at.
      const fs::path kept = fs::path(DORVEL_BINARY_DIR) / "screenshot-failures" / (name + ".png");
      std::error_code ec;
      fs::create_directories(kept.parent_path(), ec);
      fs::copy_file(shot_file, kept, fs::copy_options::overwrite_existing, ec);
      ADD_FAILURE() << differ << " pixels differ from " << reference << ", the first at "
                    << first_x << "," << first_y << "; the screen is kept in " << kept;
    }
  }

  RedrawPhone phone_;
  const RgbaImage wallpaper_ = Wallpaper();
};

TEST_F(ScreenshotTest, TextOverTheWallpaper) {
  WriteSettings([](SettingsBlock& s) {
    s.position = {20, 40, 200, 160};
    s.linespace = 2;
  });
  phone_.Write(kJmena, "5.3:Anna\n5.3:Bohumil\n");
  phone_.Write(kRemind, "5.3:Meet at 9:30\n");
  CheckScreen("date 2024-03-05\nstart\ntick\nscreenshot shot.png\nclose\n", "text_over_wallpaper");
}

// Three lines, then a day of one line: the two lines below it are cleared
// back to the wallpaper.
TEST_F(ScreenshotTest, ALineClearedToTheWallpaper) {
  WriteSettings([](SettingsBlock& s) {
    s.position = {120, 150, 100, 160};
    s.fontalign = 1;
  });
  phone_.Write(kJmena, "5.3:Anna\n5.3:Bohumil\n5.3:Cyril\n6.3:Dan\n");
  CheckScreen("date 2024-03-05\nstart\ntick\ndate 2024-03-06\ntick\nscreenshot shot.png\nclose\n",
              "cleared_line");
}

// Right-aligned close to the left edge, the second line across the bottom
// edge: both are cut by the screen.
TEST_F(ScreenshotTest, GlyphsClippedAtTheLeftAndBottomEdges) {
  WriteSettings([](SettingsBlock& s) {
    s.position = {12, 306, 100, 160};
    s.fontalign = 2;
  });
  phone_.Write(kJmena, "5.3:Anna\n5.3:Bohumil\n");
  CheckScreen("date 2024-03-05\nstart\ntick\ntick\nscreenshot shot.png\nclose\n",
              "clipped_left_bottom");
}

TEST_F(ScreenshotTest, GlyphsClippedAtTheRightEdge) {
  WriteSettings([](SettingsBlock& s) {
    s.position = {236, 8, 100, 160};
    s.fontalign = 1;
  });
  phone_.Write(kJmena, "5.3:Anna\n5.3:Bohumil\n");
  CheckScreen("date 2024-03-05\nstart\ntick\ntick\nscreenshot shot.png\nclose\n", "clipped_right");
}

}  // namespace
}  // namespace dorvel::test::redraw
