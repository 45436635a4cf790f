// Animated previews of `dorvel run`: --frames keeps the screen after every
// message as numbered PNGs, --animation the same screens as one lossless
// animated WebP. Both are compared with the screenshots a script takes after
// each message, the WebP decoded again with libwebp's own decoder.
#include <gtest/gtest.h>

#include <webp/demux.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/png_codec.h"
#include "support/marquee_phone.h"

namespace dorvel {
namespace {

namespace fs = std::filesystem;
using test::MarqueePhone;
using test::RunResult;

struct DecodedFrame {
  int end_ms;  // the time the frame ends at
  sim::RgbaImage image;
};

// The frames of an animated WebP, or none when it does not decode.
std::optional<std::vector<DecodedFrame>> DecodeAnimation(const std::string& bytes,
                                                         int* loop_count = nullptr) {
  WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return std::nullopt;
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  if (loop_count != nullptr) *loop_count = static_cast<int>(info.loop_count);
  std::vector<DecodedFrame> frames;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) break;
    DecodedFrame frame{timestamp, {static_cast<int>(info.canvas_width),
                                   static_cast<int>(info.canvas_height), {}}};
    frame.image.pixels.assign(pixels, pixels + info.canvas_width * info.canvas_height * 4);
    frames.push_back(std::move(frame));
  }
  WebPAnimDecoderDelete(decoder);
  return frames;
}

sim::RgbaImage Png(const fs::path& file) {
  std::optional<sim::RgbaImage> image = sim::LoadPngFile(file);
  EXPECT_TRUE(image) << file;
  return image.value_or(sim::RgbaImage{});
}

bool SamePixels(const sim::RgbaImage& a, const sim::RgbaImage& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// The messages of the scenario, and a screenshot after each, as the
// reference the frames must match.
constexpr int kMessages = 6;
const char* const kScenario =
    "start\n"
    "tick 3\n"
    "toggle\n"  // hides the text: the frame stays as it was
    "toggle\n"
    "tick\n"
    "close\n";
const char* const kReference =
    "start\n"
    "tick\nscreenshot ref-1.png\n"
    "tick\nscreenshot ref-2.png\n"
    "tick\nscreenshot ref-3.png\n"
    "toggle\nscreenshot ref-4.png\n"
    "toggle\nscreenshot ref-5.png\n"
    "tick\nscreenshot ref-6.png\n"
    "close\n";

class RunAnimationTest : public ::testing::Test {
 protected:
  RunResult Run(const std::string& script, const std::vector<std::string>& extra) {
    test::WriteHostFile(phone_.phone.dir() / "scenario.txt", script);
    std::vector<std::string> args = {"--date", test::kDay, "--script", "scenario.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    return phone_.Dorvel("run", args);
  }
  fs::path Dir() const { return phone_.phone.dir(); }

  MarqueePhone phone_;
};

TEST_F(RunAnimationTest, FramesAndAnimationHoldTheScreenAfterEveryMessage) {
  const RunResult reference = Run(kReference, {});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const RunResult run = Run(kScenario, {"--frames", "frames", "--animation", "marquee.webp",
                                        "--rate", "5"});
  ASSERT_EQ(run.status, 0) << run.err;

  std::vector<sim::RgbaImage> expected;
  for (int i = 1; i <= kMessages; ++i) expected.push_back(Png(Dir() / ("ref-" + std::to_string(i) + ".png")));
  // The marquee moves: the first frames all differ.
  EXPECT_FALSE(SamePixels(expected[0], expected[1]));
  EXPECT_FALSE(SamePixels(expected[1], expected[2]));

  // Numbered PNGs, one a message, nothing more.
  for (int i = 1; i <= kMessages; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", i);
    EXPECT_TRUE(SamePixels(Png(Dir() / "frames" / name), expected[i - 1])) << name;
  }
  EXPECT_FALSE(fs::exists(Dir() / "frames" / "frame-000007.png"));

  // The WebP: 200 ms a message at 5 a second; a frame equal to the one
  // before lengthens it, so each decoded frame stands for the messages up
  // to its end time.
  int loops = -1;
  const auto frames = DecodeAnimation(test::ReadHostFile(Dir() / "marquee.webp"), &loops);
  ASSERT_TRUE(frames);
  EXPECT_EQ(loops, 0);  // for ever
  ASSERT_FALSE(frames->empty());
  EXPECT_EQ(frames->back().end_ms, kMessages * 200);
  int message = 0;
  for (const DecodedFrame& frame : *frames) {
    ASSERT_EQ(frame.end_ms % 200, 0);
    for (; message < frame.end_ms / 200; ++message)
      EXPECT_TRUE(SamePixels(frame.image, expected[message])) << "message " << message + 1;
  }
  EXPECT_EQ(message, kMessages);
  // The two toggles changed nothing on the screen: their frames were merged.
  EXPECT_LT(frames->size(), static_cast<std::size_t>(kMessages));
}

TEST_F(RunAnimationTest, FramesOfAnEarlierRunAreReplacedAndOtherFilesKept) {
  fs::create_directories(Dir() / "frames");
  test::WriteHostFile(Dir() / "frames" / "frame-000009.png", "old");
  test::WriteHostFile(Dir() / "frames" / "notes.txt", "mine");
  const RunResult run = Run("start\ntick 2\nclose\n", {"--frames", "frames"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(Dir() / "frames" / "frame-000001.png"));
  EXPECT_TRUE(fs::exists(Dir() / "frames" / "frame-000002.png"));
  EXPECT_FALSE(fs::exists(Dir() / "frames" / "frame-000009.png"));
  EXPECT_EQ(test::ReadHostFile(Dir() / "frames" / "notes.txt"), "mine");
}

TEST_F(RunAnimationTest, AnimationToStandardOutputAndARunWithoutMessages) {
  // Without messages the animation is the last screen, its one frame (which
  // the encoder stores as a still picture).
  const RunResult run = Run("start\nclose\n", {"--animation", "-", "--screenshot", "end.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_GE(run.out.size(), 12u);
  EXPECT_EQ(run.out.substr(0, 4), "RIFF");
  EXPECT_EQ(run.out.substr(8, 4), "WEBP");
  const auto frames = DecodeAnimation(run.out);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 1u);
  EXPECT_TRUE(SamePixels(frames->front().image, Png(Dir() / "end.png")));
}

TEST_F(RunAnimationTest, BadOptionsStopBeforeAnythingRuns) {
  test::WriteHostFile(Dir() / "a-file", "x");
  struct Case {
    std::vector<std::string> args;
    int status;  // 2 a usage error; 1 an output that cannot be written
    std::string message;
  };
  const Case cases[] = {
      {{"--rate", "4"}, 2, "--rate"},  // only with --animation
      {{"--animation", "a.webp", "--rate", "0"}, 2, "--rate"},
      {{"--animation", "a.webp", "--rate", "-3"}, 2, "--rate"},
      {{"--animation", "-", "--trace", "-"}, 2, "standard output"},
      {{"--frames", "a-file"}, 1, "a-file"},
      {{"--animation", "no/such/folder/a.webp"}, 1, "no/such/folder/a.webp"},
  };
  for (const Case& c : cases) {
    const RunResult run = Run("start\ntick\nclose\n", c.args);
    EXPECT_EQ(run.status, c.status) << c.args.front();
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  EXPECT_FALSE(fs::exists(Dir() / "a.webp"));
}

}  // namespace
}  // namespace dorvel
