// Writes the example phone's settings file and wallpaper at build time. The
// settings are the program's own default record (kDefaultSettings) with a
// few values changed, so the file always matches the layout the program
// reads.
#include "tools/phone/example_phone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "host/output_file.h"

namespace dorvel::tools {
namespace {

namespace fs = std::filesystem;

constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;

template <std::size_t N>
void SetText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

struct Color {
  double r, g, b;
};

Color Mix(Color a, Color b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

std::uint8_t Channel(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// The sky from top to bottom: night blue where the text stands, turning to a
// warm glow just above the hills.
Color Sky(double y) {
  const Color top{10, 18, 46};
  const Color middle{30, 44, 94};
  const Color low{104, 72, 124};
  const Color glow{232, 142, 92};
  if (y < 170) return Mix(top, middle, y / 170.0);
  if (y < 245) return Mix(middle, low, (y - 170) / 75.0);
  return Mix(low, glow, (y - 245) / 35.0);
}

// Height of a hill line at x: a few sines, so the silhouette looks natural
// and stays the same on every build.
double Ridge(double x, double base, double a1, double f1, double a2, double f2, double phase) {
  return base - a1 * std::sin(x * f1 + phase) - a2 * std::sin(x * f2 + 2.1 * phase);
}

void Paint(RgbaImage& image, int x, int y, Color c, double alpha) {
  image.Blend(x, y, Rgb{Channel(c.r), Channel(c.g), Channel(c.b)},
              Channel(std::clamp(alpha, 0.0, 1.0) * 255));
}

void WriteFile(const fs::path& file, const void* data, std::size_t size) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::string error;
  if (!host::WriteOutput(file.string(), std::string_view(static_cast<const char*>(data), size),
                         error))
    throw std::runtime_error(error);
}

}  // namespace

SettingsBlock MakeExampleSettings() {
  SettingsBlock s = kDefaultSettings;
  // Centred on the screen's middle column. The renderer takes x1 + x2 as
  // the width a line may take before it wraps: 120 + 104 = 224 pixels, so a
  // centred line keeps 8 pixels from either edge.
  s.position = {120, 96, 104, 160};
  s.fontalign = 1;
  SetText(s.fontpath, kExampleNormalFont);
  SetText(s.fontpath_rmd, kExampleRemindFont);
  s.fullfont = 1;  // "No": the folders hold lower-case images of their own
  s.fontspace = 1;
  s.linespace = 3;
  s.cfgLngCodePage = 1;  // CZ/SK: the Czech calendar jmena.cfg
  return s;
}

RgbaImage MakeExampleWallpaper() {
  RgbaImage image(kScreenWidth, kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y) {
    const Color c = Sky(y + 0.5);
    for (int x = 0; x < kScreenWidth; ++x) Paint(image, x, y, c, 1.0);
  }

  // Stars: a fixed pseudo-random sequence, thinning out towards the glow.
  std::uint32_t seed = 0x2f6b1d3u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) & 0xFFFF;
  };
  for (int i = 0; i < 90; ++i) {
    const int x = static_cast<int>(next() % kScreenWidth);
    const int y = static_cast<int>(next() % 220);
    const double fade = 1.0 - y / 240.0;
    const double bright = (0.35 + (next() % 100) / 160.0) * fade;
    Paint(image, x, y, Color{255, 250, 235}, bright);
    if (next() % 7 == 0) {  // a few brighter ones with a soft cross
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        Paint(image, x + dx, y + dy, Color{255, 250, 235}, bright * 0.35);
      }
    }
  }

  // A crescent moon up right, clear of the text.
  const double mx = 192, my = 46, radius = 13;
  for (int y = 20; y < 76; ++y) {
    for (int x = 160; x < 226; ++x) {
      const double d = std::hypot(x + 0.5 - mx, y + 0.5 - my);
      const double cut = std::hypot(x + 0.5 - (mx - 6), y + 0.5 - (my - 4));
      const double disc = std::clamp(radius + 0.5 - d, 0.0, 1.0) * std::clamp(cut - radius + 0.5, 0.0, 1.0);
      const double halo = std::max(0.0, 1.0 - (d - radius) / 18.0) * 0.10;
      if (d > radius) Paint(image, x, y, Color{255, 236, 190}, halo);
      Paint(image, x, y, Color{255, 240, 200}, disc);
    }
  }

  // Two ranges of hills with anti-aliased tops.
  const Color far_hills{46, 40, 78};
  const Color near_hills{16, 18, 36};
  for (int x = 0; x < kScreenWidth; ++x) {
    const double xf = x + 0.5;
    const double far_top = Ridge(xf, 268, 9, 0.021, 5, 0.057, 0.7);
    const double near_top = Ridge(xf, 290, 11, 0.017, 4, 0.083, 2.3);
    for (int y = 230; y < kScreenHeight; ++y) {
      const double yf = y + 0.5;
      Paint(image, x, y, far_hills, yf - far_top + 0.5);
      Paint(image, x, y, near_hills, yf - near_top + 0.5);
    }
  }
  return image;
}

int ExamplePhoneMain(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << (argc > 0 ? argv[0] : "dorvel_example_phone")
              << " SETTINGS_FILE WALLPAPER_FILE\n"
                 "Writes the example phone's settings record and its wallpaper.\n";
    return 2;
  }
  try {
    const SettingsBlock settings_record = MakeExampleSettings();
    WriteFile(argv[1], &settings_record, sizeof settings_record);
    const fs::path wallpaper = argv[2];
    if (wallpaper.has_parent_path()) fs::create_directories(wallpaper.parent_path());
    WriteRgbaPng(wallpaper, MakeExampleWallpaper());
  } catch (const std::exception& e) {
    std::cerr << "dorvel_example_phone: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace dorvel::tools
