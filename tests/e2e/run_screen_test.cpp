// The idle screen through `dorvel run`: the wallpaper as background, glyphs
// drawn over it, the firmware's repaint when the idle screen comes back on
// top, the screen, keypad and draw-gate states that the redraw asks for,
// and a settings change announced as the phone's settings editor does.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/phone.h"
#include "sim/png_codec.h"
#include "support/phone_folder.h"
#include "support/small_phone.h"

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

// The program frees its field records on a reload and never clears its
// old text itself: a change of the settings that moves the text shows as
// on the phone only when the idle screen is covered while the editor runs
// and repainted after it, as `announce` does. A bare `reconfig` leaves the
// old text beside the new.
TEST(RunAnnounce, AChangeShowsAsAFreshStartWithTheNewSettingsShows) {
  const auto at = [](test::SmallPhone& p, int x1, int y1) {
    p.settings.position = {static_cast<std::uint8_t>(x1), static_cast<std::uint8_t>(y1), 130, 160};
  };
  test::SmallPhone fresh;
  at(fresh, 30, 100);
  test::WriteHostFile(fresh.phone.dir() / "s.txt", "date 2026-03-05\nstart\ntick\nclose\n");
  ASSERT_EQ(fresh.Dorvel("run", {"--script", "s.txt", "--screenshot", "fresh.png"}).status, 0);
  const std::optional<sim::RgbaImage> expected = sim::LoadPngFile(fresh.phone.dir() / "fresh.png");
  ASSERT_TRUE(expected);

  struct Case {
    std::string announce;   // the script line that tells the program
    bool as_fresh;          // the screen after the next message is the fresh one
    bool covered = false;   // the idle screen covered by the user before
  };
  const Case cases[] = {
      {"announce", true},
      {std::string("announce ") + test::kSettings, true},
      {std::string("reconfig ") + test::kSettings, false},
      // Over a covered idle screen nothing is repainted; uncovering it does.
      {"announce", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.announce + (c.covered ? " (covered)" : ""));
    test::SmallPhone p;
    at(p, 10, 20);
    test::SmallPhone moved;
    at(moved, 30, 100);
    test::WriteHostFile(p.phone.dir() / "moved.bcfg", test::SettingsFileBytes(moved.settings));
    test::WriteHostFile(p.phone.dir() / "s.txt",
                        std::string("date 2026-03-05\nstart\ntick\n") +
                            (c.covered ? "idle hidden\n" : "") +
                            "put 4:\\ZBin\\etc\\Dorvel_ex.bcfg moved.bcfg\n" + c.announce +
                            "\nscreenshot told.png\n" + (c.covered ? "idle top\n" : "") +
                            "tick\nstate\nclose\n");
    const test::RunResult run =
        p.Dorvel("run", {"--script", "s.txt", "--trace", "-", "--screenshot", "after.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto trace = test::ParseTrace(run.out);
    // The program took the change: it says so and reads the file again.
    ASSERT_EQ(test::OpsNamed(trace, "show_message").size(), 1u);
    EXPECT_EQ(test::OpsNamed(trace, "show_message")[0]["text"], "Dorvel config updated!");
    const std::optional<sim::RgbaImage> after = sim::LoadPngFile(p.phone.dir() / "after.png");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pixels == expected->pixels, c.as_fresh);
    if (c.announce.rfind("announce", 0) == 0 && !c.covered) {
      // Right after the editor closed: the idle screen repainted, no text.
      const std::optional<sim::RgbaImage> told = sim::LoadPngFile(p.phone.dir() / "told.png");
      ASSERT_TRUE(told);
      bool background = true;
      for (std::size_t i = 0; i < told->pixels.size(); ++i)
        background &= told->pixels[i] == sim::kPlainBackground[i % 4];
      EXPECT_TRUE(background);
    }
  }
}

// "-" is standard output for the screenshot and the script's screenshots:
// the same PNG bytes as a file gets, and no file named "-".
TEST_F(RunScreenTest, DashSendsTheScreenshotToStandardOutput) {
  const std::string root = phone_.root().string();
  const test::RunResult to_file =
      test::RunDorvel({"run", "--root", root, "--screenshot", "end.png"}, phone_.dir());
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  const test::RunResult to_stdout =
      test::RunDorvel({"run", "--root", root, "--screenshot", "-"}, phone_.dir());
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, test::ReadHostFile(phone_.dir() / "end.png"));
  const test::RunResult scripted = RunScenario(phone_, "start\ntick\nscreenshot -\nclose\n");
  ASSERT_EQ(scripted.status, 0) << scripted.err;
  EXPECT_EQ(scripted.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_FALSE(std::filesystem::exists(phone_.dir() / "-"));
}

}  // namespace

}  // namespace dorvel
