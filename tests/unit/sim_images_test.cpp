// Images and the idle screen of the simulated phone: PNG decoding on the
// PNG test suite (valid files measure their true size and draw, broken ones
// measure 0 x 0 and draw nothing), alpha blending and clipping, restoring
// from the background, the wallpaper, and the image cache and its byte
// budget.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "bench/message_fixture.h"
#include "platform/firmware.h"
#include "service/resident.h"
#include "sim/phone.h"
#include "sim/png_codec.h"
#include "support/phone_folder.h"

namespace dorvel {
namespace {

namespace fs = std::filesystem;
using test::PhoneFolder;

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& p) {
  return out << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

Rgba PixelOf(const sim::RgbaImage& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

const Rgba kPlain{sim::kPlainBackground[0], sim::kPlainBackground[1], sim::kPlainBackground[2],
                  255};

// ------------------------------------------------------------ PngSuite ----

class PngSuiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    suite_ = test::PngSuiteDir();
    // The phone sees the suite as drive 4; copies, since links leaving the
    // phone folder are refused.
    for (const char* folder : {"primary", "primary_check", "16bit", "unused", "corrupt",
                               "iphone"}) {
      fs::create_directories(phone_.root() / "4" / folder);
      for (const auto& entry : fs::directory_iterator(suite_ / folder))
        fs::copy_file(entry.path(), phone_.root() / "4" / folder / entry.path().filename());
    }
    std::ifstream csv(suite_ / "ref_results.csv");
    std::string line;
    std::getline(csv, line);  // header
    while (std::getline(csv, line)) {
      std::stringstream row(line);
      std::string name, width, height;
      std::getline(row, name, ',');
      std::getline(row, width, ',');
      std::getline(row, height, ',');
      sizes_[name] = {std::stoi(width), std::stoi(height)};
    }
  }

  std::vector<std::string> Files(const char* folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(suite_ / folder))
      if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path suite_;
  PhoneFolder phone_;
  std::map<std::string, std::pair<int, int>> sizes_;
};

TEST_F(PngSuiteTest, ValidFilesMeasureTheirTrueSizeAndDraw) {
  sim::Phone phone(phone_.root());
  int files = 0;
  for (const char* folder : {"primary", "16bit", "unused"}) {
    for (const std::string& name : Files(folder)) {
      SCOPED_TRACE(std::string(folder) + "/" + name);
      const std::string path = std::string("4:\\") + folder + "\\" + name;
      const auto size = sizes_.find(std::string("pngsuite/") + folder + "/" + name);
      ASSERT_NE(size, sizes_.end());
      EXPECT_EQ(ImageWidth(path.c_str()), size->second.first);
      EXPECT_EQ(ImageHeight(path.c_str()), size->second.second);

      // Drawn over the plain background, the image changes the pixels it
      // covers unless it is wholly transparent there.
      std::optional<sim::RgbaImage> decoded = sim::LoadPngFile(phone_.root() / "4" / folder / name);
      ASSERT_TRUE(decoded);
      phone.Repaint();
      ImageDraw(0, 0, path.c_str());
      bool visible = false, changed = false;
      for (int y = 0; y < std::min(decoded->height, sim::kScreenHeight); ++y)
        for (int x = 0; x < std::min(decoded->width, sim::kScreenWidth); ++x) {
          visible = visible || PixelOf(*decoded, x, y).a != 0;
          changed = changed || PixelOf(phone.screen(), x, y) != kPlain;
        }
      EXPECT_EQ(changed, visible);
      ++files;
    }
  }
  EXPECT_GT(files, 100);
}

TEST_F(PngSuiteTest, PrimaryFilesDecodeToTheirRgbaReencodings) {
  for (const std::string& name : Files("primary")) {
    SCOPED_TRACE(name);
    std::optional<sim::RgbaImage> image = sim::LoadPngFile(suite_ / "primary" / name);
    std::optional<sim::RgbaImage> check = sim::LoadPngFile(suite_ / "primary_check" / name);
    ASSERT_TRUE(image);
    ASSERT_TRUE(check);
    EXPECT_EQ(image->width, check->width);
    EXPECT_EQ(image->height, check->height);
    EXPECT_TRUE(image->pixels == check->pixels);
  }
}

TEST_F(PngSuiteTest, BrokenFilesMeasureZeroAndDrawNothing) {
  sim::Phone phone(phone_.root());
  std::ostringstream trace;
  phone.SetTrace(&trace);
  int files = 0;
  for (const char* folder : {"corrupt", "iphone"}) {
    for (const std::string& name : Files(folder)) {
      SCOPED_TRACE(std::string(folder) + "/" + name);
      const std::string path = std::string("4:\\") + folder + "\\" + name;
      EXPECT_EQ(ImageWidth(path.c_str()), 0);
      EXPECT_EQ(ImageHeight(path.c_str()), 0);
      ImageDraw(3, 4, path.c_str());
      EXPECT_TRUE(phone.screen().pixels == phone.background().pixels);
      ++files;
    }
  }
  EXPECT_EQ(files, 21);
  // Every call is in the trace all the same.
  EXPECT_EQ(test::OpsNamed(test::ParseTrace(trace.str()), "draw").size(), 21u);
}

// ------------------------------------------------------ drawing, screen ----

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    phone_.Write("4:\\red.png", test::SolidPngBytes(10, 10, 255, 0, 0));
    phone_.Write("4:\\half.png", test::SolidPngBytes(2, 2, 255, 255, 255, 128));
    phone_.Write("4:\\clear.png", test::SolidPngBytes(2, 2, 0, 255, 0, 0));
    phone_.Write("4:\\broken.png", "\x89PNG\r\n\x1a\n not really");
  }
  Rgba At(const sim::Phone& phone, int x, int y) { return PixelOf(phone.screen(), x, y); }

  PhoneFolder phone_;
};

TEST_F(ScreenTest, DrawBlendsAndClipsToTheScreen) {
  sim::Phone phone(phone_.root());
  EXPECT_EQ(At(phone, 0, 0), kPlain);
  ImageDraw(-5, -5, "4:\\red.png");
  EXPECT_EQ(At(phone, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(phone, 4, 4), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(phone, 5, 5), kPlain);
  ImageDraw(235, 315, "4:\\red.png");
  EXPECT_EQ(At(phone, 239, 319), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(phone, 234, 319), kPlain);
  ImageDraw(1000, -1000, "4:\\red.png");  // wholly off the screen
  ImageDraw(-2147483647, 2147483647, "4:\\red.png");
  ImageDraw(100, 100, "4:\\half.png");
  const auto blend = [](int src, int dst) { return (src * 128 + dst * 127 + 127) / 255; };
  EXPECT_EQ(At(phone, 100, 100), (Rgba{blend(255, kPlain.r), blend(255, kPlain.g),
                                       blend(255, kPlain.b), 255}));
  ImageDraw(50, 50, "4:\\clear.png");
  EXPECT_EQ(At(phone, 50, 50), kPlain);
  ImageDraw(60, 60, "4:\\broken.png");
  ImageDraw(60, 60, "4:\\none.png");
  ImageDraw(60, 60, nullptr);
  EXPECT_EQ(At(phone, 60, 60), kPlain);
  EXPECT_EQ(ImageWidth("4:\\broken.png"), 0);
  EXPECT_EQ(ImageHeight(nullptr), 0);
}

// Blend judges pixels in pairs while both are clear or both opaque, and
// with the image's ink spans skips the clear pixels around each row's ink;
// every mix of clear, opaque and partly clear pixels, at every parity of the
// row's start and length (clipping included), must come out as the formula
// pixel by pixel says.
TEST(Blend, EveryMixOfAlphasGivesTheFormulaPixelByPixel) {
  constexpr std::uint8_t kAlphas[] = {0, 255, 128, 1, 254};
  sim::RgbaImage glyph;
  glyph.width = 7;  // odd: rows end in a lone pixel
  glyph.height = 25;
  for (int row = 0; row < glyph.height; ++row) {
    for (int col = 0; col < glyph.width; ++col) {
      // Pixels 2p and 2p + 1 hold every ordered pair of the alphas above.
      const int k = row * glyph.width + col;
      const int pair = k / 2 % 25;
      glyph.pixels.push_back(static_cast<std::uint8_t>(40 + k));
      glyph.pixels.push_back(static_cast<std::uint8_t>(200 - k));
      glyph.pixels.push_back(static_cast<std::uint8_t>(k * 7));
      const bool clear_row = row == 0 || row == 11;  // as above and below a letter
      glyph.pixels.push_back(clear_row ? 0 : kAlphas[k % 2 == 0 ? pair / 5 : pair % 5]);
    }
  }
  sim::RgbaImage screen;
  screen.width = 16;
  screen.height = 30;
  for (int i = 0; i < screen.width * screen.height * 4; ++i)
    screen.pixels.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  for (const auto& [x, y] : {std::pair{0, 0}, {1, 2}, {-1, 0}, {-2, 3}, {10, 4}, {11, 5}, {9, -3}}) {
    SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
    sim::RgbaImage expected = screen, got = screen;
    for (int row = 0; row < glyph.height; ++row) {
      for (int col = 0; col < glyph.width; ++col) {
        const int sx = x + col, sy = y + row;
        if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height) continue;
        const std::uint8_t* s = &glyph.pixels[static_cast<std::size_t>(row * glyph.width + col) * 4];
        std::uint8_t* d = &expected.pixels[static_cast<std::size_t>(sy * screen.width + sx) * 4];
        const unsigned a = s[3], keep = 255 - a;
        for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * a + d[c] * keep + 127) / 255);
        d[3] = static_cast<std::uint8_t>(a + (d[3] * keep + 127) / 255);
      }
    }
    sim::Blend(glyph, x, y, got);
    EXPECT_TRUE(got.pixels == expected.pixels);
    // Narrowed to each row's inked part (the clear margins and rows of a
    // glyph), the same pixels.
    sim::RgbaImage narrowed = screen;
    sim::Blend(glyph, sim::InkSpans(glyph), x, y, narrowed);
    EXPECT_TRUE(narrowed.pixels == expected.pixels);
  }
}

TEST(InkSpans, EachRowRunsFromItsFirstToPastItsLastPixelThatIsNotClear) {
  const auto image = [](int width, std::initializer_list<std::uint8_t> alphas) {
    sim::RgbaImage out;
    out.width = width;
    out.height = static_cast<int>(alphas.size()) / width;
    for (std::uint8_t a : alphas) out.pixels.insert(out.pixels.end(), {9, 9, 9, a});
    return out;
  };
  const std::vector<sim::InkSpan> ink = sim::InkSpans(image(4, {0, 0, 0, 0,  //
                                                                0, 5, 0, 9,  //
                                                                255, 0, 0, 0}));
  ASSERT_EQ(ink.size(), 3u);
  EXPECT_EQ(ink[0].begin, ink[0].end);  // a clear row has none
  EXPECT_EQ(ink[1].begin, 1);
  EXPECT_EQ(ink[1].end, 4);
  EXPECT_EQ(ink[2].begin, 0);
  EXPECT_EQ(ink[2].end, 1);
  // One pixel wide: the spans would outweigh the pixels; every row is looked
  // at whole.
  EXPECT_TRUE(sim::InkSpans(image(1, {0, 7, 0})).empty());
}

TEST_F(ScreenTest, RestoreRepaintsTheInclusiveRectangleAndTracesItAsCalled) {
  sim::Phone phone(phone_.root());
  std::ostringstream trace;
  phone.SetTrace(&trace);
  ImageDraw(0, 0, "4:\\red.png");
  Canvas canvas = IdleCanvas();
  CanvasRestore(canvas, 2, 3, 4, 5, 1);
  EXPECT_EQ(At(phone, 2, 3), kPlain);
  EXPECT_EQ(At(phone, 4, 5), kPlain);
  EXPECT_EQ(At(phone, 1, 3), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(phone, 5, 5), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(phone, 4, 6), (Rgba{255, 0, 0, 255}));
  CanvasRestore(canvas, 9, 9, 8, 8, 1);  // empty: corners the wrong way round
  EXPECT_EQ(At(phone, 8, 8), (Rgba{255, 0, 0, 255}));
  CanvasRestore(canvas, -100, -50, 1000, 5000, 1);  // clipped
  EXPECT_TRUE(phone.screen().pixels == phone.background().pixels);

  const auto restores = test::OpsNamed(test::ParseTrace(trace.str()), "restore");
  ASSERT_EQ(restores.size(), 3u);
  EXPECT_EQ(restores[2], (nlohmann::json{{"op", "restore"},
                                         {"x1", -100},
                                         {"y1", -50},
                                         {"x2", 1000},
                                         {"y2", 5000}}));
  const auto draws = test::OpsNamed(test::ParseTrace(trace.str()), "draw");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0], (nlohmann::json{{"op", "draw"}, {"x", 0}, {"y", 0}, {"path", "4:\\red.png"}}));
}

TEST_F(ScreenTest, WallpaperIsTheBackgroundAndComesBackWithTheIdleScreen) {
  test::WriteSolidPng(phone_.root() / "wallpaper.png", 100, 50, 0, 0, 255);
  sim::Phone phone(phone_.root());
  EXPECT_EQ(At(phone, 99, 49), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(At(phone, 100, 49), kPlain);  // a small wallpaper leaves the plain colour
  ImageDraw(95, 45, "4:\\red.png");
  CanvasRestore(IdleCanvas(), 95, 45, 99, 49, 1);
  EXPECT_EQ(At(phone, 99, 49), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(At(phone, 100, 50), (Rgba{255, 0, 0, 255}));

  // Another GUI on top, then the idle screen back: repainted whole.
  phone.SetIdleState(sim::IdleState::kHidden);
  EXPECT_EQ(At(phone, 100, 50), (Rgba{255, 0, 0, 255}));
  phone.SetIdleState(sim::IdleState::kTop);
  EXPECT_TRUE(phone.screen().pixels == phone.background().pixels);
  ImageDraw(0, 0, "4:\\red.png");
  phone.SetIdleState(sim::IdleState::kTop);  // already on top: nothing happens
  EXPECT_EQ(At(phone, 0, 0), (Rgba{255, 0, 0, 255}));
  phone.Repaint();
  EXPECT_EQ(At(phone, 0, 0), (Rgba{0, 0, 255, 255}));
}

TEST_F(ScreenTest, BrokenWallpaperLeavesThePlainBackground) {
  test::WriteHostFile(phone_.root() / "wallpaper.png", "not a png");
  sim::Phone phone(phone_.root());
  EXPECT_EQ(At(phone, 0, 0), kPlain);
}

TEST_F(ScreenTest, ChangedImageFileIsDecodedAgain) {
  sim::Phone phone(phone_.root());
  EXPECT_EQ(ImageWidth("4:\\glyph.png"), 0);
  phone_.Write("4:\\glyph.png", test::SolidPngBytes(2, 3, 0, 0, 0));
  phone.NoteFilesChanged();
  EXPECT_EQ(ImageWidth("4:\\glyph.png"), 2);
  phone_.Write("4:\\glyph.png", test::SolidPngBytes(5, 3, 0, 0, 0));
  phone.NoteFilesChanged();
  EXPECT_EQ(ImageWidth("4:\\glyph.png"), 5);
  // Same size on disk, new time: the new pixels are drawn.
  const fs::path host = phone_.HostPath("4:\\glyph.png");
  const auto before = fs::last_write_time(host);
  phone_.Write("4:\\glyph.png", test::SolidPngBytes(5, 3, 0, 255, 0));
  fs::last_write_time(host, before + std::chrono::seconds(2));
  phone.NoteFilesChanged();
  ImageDraw(0, 0, "4:\\glyph.png");
  EXPECT_EQ(At(phone, 0, 0), (Rgba{0, 255, 0, 255}));
  fs::remove(host);
  phone.NoteFilesChanged();
  EXPECT_EQ(ImageWidth("4:\\glyph.png"), 0);
}

TEST_F(ScreenTest, ScreenshotHoldsTheScreen) {
  sim::Phone phone(phone_.root());
  ImageDraw(7, 9, "4:\\red.png");
  const fs::path shot = phone_.dir() / "shot.png";
  std::string error;
  ASSERT_TRUE(phone.SaveScreenshot(shot, &error)) << error;
  std::optional<sim::RgbaImage> saved = sim::LoadPngFile(shot);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->width, sim::kScreenWidth);
  EXPECT_EQ(saved->height, sim::kScreenHeight);
  EXPECT_TRUE(saved->pixels == phone.screen().pixels);
  EXPECT_FALSE(phone.SaveScreenshot(phone_.dir() / "no" / "such" / "folder.png", &error));
}

// ----------------------------------------------------- the byte budget ----

// Decoded pixels stay within the phone's byte budget: the images drawn
// least recently are let go and decoded again when drawn next, so a phone
// with room for two of five images draws the same screen as one with room
// for all, and measuring an image that was let go decodes nothing.
TEST_F(ScreenTest, DecodedImagesStayWithinTheBudgetAndDrawTheSame) {
  constexpr int kImages = 5;
  constexpr std::size_t kImageBytes = 20 * 20 * 4;
  auto path = [](int i) { return "4:\\g" + std::to_string(i) + ".png"; };
  for (int i = 0; i < kImages; ++i)
    phone_.Write(path(i), test::SolidPngBytes(20, 20 + i, static_cast<std::uint8_t>(50 * i),
                                              static_cast<std::uint8_t>(255 - 50 * i), 9, 200));
  // Overlapping draws of translucent images: the screen depends on every
  // draw and its order.
  const int order[] = {0, 1, 2, 0, 3, 4, 1, 0, 2, 4, 3, 0, 1, 1, 4};
  auto draw = [&](sim::Phone& phone, std::size_t budget) {
    int at = 0;
    for (int i : order) {
      const std::string p = path(i);
      EXPECT_EQ(ImageWidth(p.c_str()), 20);
      EXPECT_EQ(ImageHeight(p.c_str()), 20 + i);
      ImageDraw(at % 200, at % 300, p.c_str());
      at += 13;
      EXPECT_LE(phone.image_bytes(), budget);
    }
  };

  sim::RgbaImage unbounded;
  {
    sim::Phone phone(phone_.root());
    draw(phone, sim::kImageBudget);
    EXPECT_EQ(phone.images_decoded(), kImages);
    unbounded = phone.screen();
  }
  sim::PhoneOptions options;
  options.image_budget = 2 * kImageBytes + 4 * 20 * 4;  // room for two images at most
  sim::Phone phone(phone_.root(), options);
  draw(phone, options.image_budget);
  EXPECT_TRUE(phone.screen().pixels == unbounded.pixels);
  EXPECT_GT(phone.images_decoded(), kImages);
  const long decoded = phone.images_decoded();
  for (int i = 0; i < kImages; ++i) EXPECT_EQ(ImageHeight(path(i).c_str()), 20 + i);
  EXPECT_EQ(phone.images_decoded(), decoded);
}

TEST_F(ScreenTest, AnImageLargerThanTheWholeBudgetIsStillDrawn) {
  sim::PhoneOptions options;
  options.image_budget = 16;
  sim::Phone phone(phone_.root(), options);
  ImageDraw(0, 0, "4:\\red.png");
  EXPECT_EQ(At(phone, 9, 9), (Rgba{255, 0, 0, 255}));
  // Held alone, until another image needs the room.
  EXPECT_EQ(phone.image_bytes(), 10u * 10 * 4);
  ImageDraw(20, 20, "4:\\half.png");
  EXPECT_EQ(phone.image_bytes(), 2u * 2 * 4);
  EXPECT_EQ(At(phone, 5, 5), (Rgba{255, 0, 0, 255}));
}

// On the phone the benchmarks measure (the example phone with the longest
// text, in both text modes), every glyph file decoded before the run is
// all the run ever decodes: no image is decoded twice, however many
// messages, toggles and repaints draw it again.
TEST(ImageBudgetExamplePhone, NoImageIsDecodedTwiceInARun) {
  const fs::path built = fs::path(DORVEL_BINARY_DIR) / "phone";
  if (!fs::is_directory(built)) GTEST_SKIP() << "the build has not laid out the example phone";
  for (bench::TextMode mode : {bench::TextMode::kWrap, bench::TextMode::kMarquee}) {
    SCOPED_TRACE(bench::TextModeName(mode));
    PhoneFolder folder;
    const fs::path root = folder.dir() / "fixture";
    ASSERT_EQ(bench::MakeMessageFixture(built, root, mode), "");
    sim::Phone phone(root);
    phone.SetDate(bench::kFixtureYear, bench::kFixtureMonth, bench::kFixtureDay);
    long files = 0;
    for (const char* font : {"normal", "remind"}) {
      for (const auto& entry : fs::directory_iterator(root / "4" / "ZBin" / "font" / font)) {
        const std::string phone_path =
            std::string("4:\\ZBin\\font\\") + font + "\\" + entry.path().filename().string();
        ImageWidth(phone_path.c_str());
        ++files;
      }
    }
    ASSERT_EQ(phone.images_decoded(), files);
    phone.LoadProgram();
    for (int i = 0; i < 400; ++i) phone.Deliver(1, nullptr);
    phone.Deliver(ToggleMsg, nullptr);
    phone.Deliver(ToggleMsg, nullptr);
    phone.SetIdleState(sim::IdleState::kHidden);
    phone.SetIdleState(sim::IdleState::kTop);
    for (int i = 0; i < 200; ++i) phone.Deliver(1, nullptr);
    phone.Close();
    EXPECT_EQ(phone.images_decoded(), files);
  }
}

}  // namespace
}  // namespace dorvel
