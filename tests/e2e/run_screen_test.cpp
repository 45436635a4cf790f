// The idle screen through `dorvel run`: the wallpaper as background, glyphs
// drawn over it, the firmware's repaint when the idle screen comes back on
// top, and the screen, keypad and draw-gate states that the redraw asks for.
#include <gtest/gtest.h>

#include "sim/png_codec.h"
#include "support/phone_folder.h"

namespace dorvel {
namespace {

using test::OpsNamed;
using test::PhoneFolder;
using test::RunScenario;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb PixelAt(const sim::RgbaImage& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2]};
}

constexpr Rgb kBlue{0, 0, 200};
constexpr Rgb kRed{255, 0, 0};

class RunScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    phone_.MakeFolder("4:\\ZBin\\etc");
    test::WriteSolidPng(phone_.root() / "wallpaper.png", 240, 320, kBlue.r, kBlue.g, kBlue.b);
    // With no day files the drawing text is blank: the default glyph folder
    // "4:\" gives it the space's image, 4:\2080.png.
    phone_.Write("4:\\2080.png", test::SolidPngBytes(6, 9, kRed.r, kRed.g, kRed.b));
  }

  sim::RgbaImage Shot(const char* name) {
    std::optional<sim::RgbaImage> image = sim::LoadPngFile(phone_.dir() / name);
    EXPECT_TRUE(image) << name;
    return image.value_or(sim::RgbaImage{});
  }

  static bool AllOf(const sim::RgbaImage& image, Rgb colour) {
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (PixelAt(image, x, y) != colour) return false;
    return image.width == 240 && image.height == 320;
  }

  PhoneFolder phone_;
};

TEST_F(RunScreenTest, DrawnGlyphsAndTheFirmwaresRepaint) {
  const test::RunResult run = RunScenario(phone_,
                                          "screenshot before.png\n"
                                          "start\n"
                                          "tick\n"
                                          "screenshot drawn.png\n"
                                          "idle hidden\n"
                                          "screenshot hidden.png\n"
                                          "idle top\n"
                                          "screenshot back.png\n"
                                          "tick\n"
                                          "repaint\n"
                                          "close\n",
                                          {"--screenshot", "end.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(OpsNamed(run.trace, "draw").empty());
  const nlohmann::json first = OpsNamed(run.trace, "draw")[0];
  const int x = first["x"], y = first["y"];

  EXPECT_TRUE(AllOf(Shot("before.png"), kBlue));
  EXPECT_EQ(PixelAt(Shot("drawn.png"), x, y), kRed);
  EXPECT_EQ(PixelAt(Shot("drawn.png"), x + 6, y), kBlue);
  EXPECT_EQ(PixelAt(Shot("hidden.png"), x, y), kRed);  // covered, not repainted
  EXPECT_TRUE(AllOf(Shot("back.png"), kBlue));
  EXPECT_TRUE(AllOf(Shot("end.png"), kBlue));
}

TEST_F(RunScreenTest, RedrawFollowsTheIdleScreenAndTheDrawGate) {
  // Each block delivers one message; the comment says whether the idle
  // screen may be drawn on then. Draws are counted per block.
  const test::RunResult run = RunScenario(phone_,
                                          "start\n"
                                          "tick\n"          // top: drawn
                                          "idle hidden\n"
                                          "tick\n"          // covered: not drawn
                                          "idle none\n"
                                          "tick\n"          // no idle CSM: not drawn
                                          "idle top\n"
                                          "gate closed\n"
                                          "tick\n"          // gate closed: not drawn
                                          "gate open\n"
                                          "repaint\n"
                                          "tick\n"          // drawn again
                                          "close\n");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<int> draws_per_message;
  for (const nlohmann::json& record : run.trace) {
    if (record["op"] == "message") draws_per_message.push_back(0);
    if (record["op"] == "draw" && !draws_per_message.empty()) ++draws_per_message.back();
  }
  ASSERT_EQ(draws_per_message.size(), 5u);
  EXPECT_GT(draws_per_message[0], 0);
  EXPECT_EQ(draws_per_message[1], 0);
  EXPECT_EQ(draws_per_message[2], 0);
  EXPECT_EQ(draws_per_message[3], 0);
  EXPECT_GT(draws_per_message[4], 0);
}

}  // namespace
}  // namespace dorvel
