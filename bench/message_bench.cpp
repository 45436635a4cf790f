// What one message costs on the simulated phone, next to what its pixels
// cost. A message goes through Phone::Deliver as the firmware would deliver
// it: the program's redraw, the phone's image services, lookups and
// restores. The floor is the phone's blend formula (straight alpha, each
// channel rounded to the nearest value) over the same glyph images at the
// same positions as the messages draw them, and nothing else, written here
// as fast as this benchmark can write it: pointer steps through both
// images, the screen's width a constant, clear pixels skipped and opaque
// ones copied (what the formula gives for them), built with the
// benchmark's optimisation (-O2). It is not the phone's own Blend: a phone
// whose blend grew slower would otherwise move its floor with it. A
// message cannot cost less. Beside it, the formula computed at every pixel
// (no clear or opaque shortcut), for the figures of earlier runs. Both run
// on the fixture of bench/message_fixture.h, in steady state (the glyphs
// decoded), with no trace written.
//
//   build/bench/message_bench                  times, and each message's
//                                              multiple of its floor
//   scripts/bench-instructions                 the same in instructions,
//                                              counted by callgrind
//
// BM_CaseDiffers runs the wrap-mode fixture with every glyph file spelled
// in capitals (2113.PNG) among 1,000 other files of the same folder, as a
// font copied from a case-insensitive file system leaves it; its counter
// x_exact_case is its cost as a multiple of BM_Message/wrap's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_folder.h"
#include "bench/instructions.h"
#include "bench/message_fixture.h"
#include "platform/firmware.h"
#include "sim/phone.h"
#include "sim/png_codec.h"

namespace {

namespace fs = std::filesystem;
using dorvel::bench::TextMode;

// Messages before any measurement, so that every glyph of the text has been
// decoded: the marquee shows each character within one round of its
// longest line (about 120 messages).
constexpr int kWarmUp = 300;
// Messages whose draws make the floor. The marquee moves one character a
// message, so this spans several rounds of both of the fixture's lines.
constexpr int kRecorded = 600;

[[noreturn]] void Stop(const std::string& what) {
  std::cerr << "message_bench: " << what << "\n";
  std::exit(1);
}

// How the glyph files of the fixture are spelled.
enum class Spelling { kAsAsked, kCapitalsAmongOthers };

// Spells every file of the two glyph folders in capitals ("2113.PNG") and
// adds 1,000 files the program never asks for.
void SpellGlyphsInCapitals(const fs::path& root) {
  for (const char* font : {"normal", "remind"}) {
    const fs::path folder = root / "4" / "ZBin" / "font" / font;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    for (const fs::path& file : files) {
      std::string name = file.filename().string();
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      fs::rename(file, folder / name);
    }
    for (int i = 0; i < 1000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "NOTE%04d.TXT", i);
      std::ofstream(folder / name) << i;
    }
  }
}

// The fixture phone after its warm-up: the program loaded on 5 March 2026
// and kWarmUp messages delivered.
class FixturePhone {
 public:
  explicit FixturePhone(TextMode mode, Spelling spelling = Spelling::kAsAsked,
                        std::ostream* trace = nullptr) {
    const std::string error =
        dorvel::bench::MakeMessageFixture(fs::path(DORVEL_BINARY_DIR) / "phone", dir_.path(), mode);
    if (!error.empty()) Stop(error);
    if (spelling == Spelling::kCapitalsAmongOthers) SpellGlyphsInCapitals(dir_.path());
    phone_ = std::make_unique<dorvel::sim::Phone>(dir_.path());
    phone_->SetDate(dorvel::bench::kFixtureYear, dorvel::bench::kFixtureMonth,
                    dorvel::bench::kFixtureDay);
    phone_->SetTrace(trace);
    phone_->LoadProgram();
    for (int i = 0; i < kWarmUp; ++i) Message();
  }
  ~FixturePhone() { phone_->Close(); }

  void Message() { phone_->Deliver(1, nullptr); }
  dorvel::sim::Phone& phone() { return *phone_; }

 private:
  dorvel::bench::BenchFolder dir_;  // goes after the phone over it
  std::unique_ptr<dorvel::sim::Phone> phone_;
};

// Which blend a floor runs.
enum class FloorKind {
  kFastest,  // clear pixels skipped, opaque ones copied
  kFormula,  // the formula at every pixel
};

// The phone's blend formula over a 240-pixel-wide screen: `image` at (x, y),
// clipped. A template on the kind, so that neither loop tests it.
template <FloorKind kKind>
void FloorBlend(const dorvel::sim::RgbaImage& image, int x, int y, std::uint8_t* screen) {
  constexpr int kWidth = dorvel::sim::kScreenWidth;
  constexpr int kHeight = dorvel::sim::kScreenHeight;
  const int left = std::max(0, x);
  const int top = std::max(0, y);
  const int right = std::min(kWidth, x + image.width);
  const int bottom = std::min(kHeight, y + image.height);
  if (left >= right || top >= bottom) return;
  const std::size_t src_stride = static_cast<std::size_t>(image.width) * 4;
  const std::size_t row_bytes = static_cast<std::size_t>(right - left) * 4;
  const std::uint8_t* src_row = image.pixels.data() +
                                static_cast<std::size_t>(top - y) * src_stride +
                                static_cast<std::size_t>(left - x) * 4;
  std::uint8_t* dst_row = screen + (static_cast<std::size_t>(top) * kWidth + left) * 4;
  for (int row = top; row < bottom; ++row, src_row += src_stride, dst_row += kWidth * 4) {
    std::uint8_t* dst = dst_row;
    for (const std::uint8_t *src = src_row, *end = src_row + row_bytes; src != end;
         src += 4, dst += 4) {
      const unsigned a = src[3];
      if constexpr (kKind == FloorKind::kFastest) {
        if (a == 0) continue;
        if (a == 255) {
          std::memcpy(dst, src, 4);
          continue;
        }
      }
      const unsigned keep = 255 - a;
      dst[0] = static_cast<std::uint8_t>((src[0] * a + dst[0] * keep + 127) / 255);
      dst[1] = static_cast<std::uint8_t>((src[1] * a + dst[1] * keep + 127) / 255);
      dst[2] = static_cast<std::uint8_t>((src[2] * a + dst[2] * keep + 127) / 255);
      dst[3] = static_cast<std::uint8_t>(a + (dst[3] * keep + 127) / 255);
    }
  }
}

// The blends of kRecorded messages: every ImageDraw of each message with
// the image it draws, decoded from the same file.
struct Floor {
  struct Draw {
    const dorvel::sim::RgbaImage* image;
    int x;
    int y;
  };
  std::vector<std::vector<Draw>> messages;
  std::map<std::string, dorvel::sim::RgbaImage> images;  // by phone path
  dorvel::sim::RgbaImage screen;
  double pixels_per_message = 0;  // glyph pixels on the screen, transparent or not

  template <FloorKind kKind = FloorKind::kFastest>
  void Run(const std::vector<Draw>& draws) {
    std::uint8_t* pixels = screen.pixels.data();
    for (const Draw& d : draws) FloorBlend<kKind>(*d.image, d.x, d.y, pixels);
  }
};

// Records the draws from a phone whose trace is written; the messages are
// the same as those of an untraced FixturePhone in the same mode.
Floor RecordFloor(TextMode mode) {
  std::ostringstream trace;
  Floor floor;
  {
    FixturePhone fixture(mode, Spelling::kAsAsked, &trace);
    trace.str("");
    for (int i = 0; i < kRecorded; ++i) fixture.Message();
    floor.screen = fixture.phone().screen();
    std::istringstream lines(trace.str());
    long pixels = 0;
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json record = nlohmann::json::parse(line);
      if (record["op"] == "message") floor.messages.emplace_back();
      if (record["op"] != "draw" || floor.messages.empty()) continue;
      const std::string path = record["path"];  // glyph paths are ASCII
      auto found = floor.images.find(path);
      if (found == floor.images.end()) {
        const std::optional<fs::path> host = fixture.phone().Resolve(path);
        std::optional<dorvel::sim::RgbaImage> image;
        if (host) image = dorvel::sim::LoadPngFile(*host);
        if (!image) continue;  // draws nothing on the phone either
        found = floor.images.emplace(path, *std::move(image)).first;
      }
      const int x = record["x"];
      const int y = record["y"];
      const dorvel::sim::RgbaImage& image = found->second;
      const long w = std::min(x + image.width, dorvel::sim::kScreenWidth) - std::max(x, 0);
      const long h = std::min(y + image.height, dorvel::sim::kScreenHeight) - std::max(y, 0);
      if (w > 0 && h > 0) pixels += w * h;
      floor.messages.back().push_back({&image, x, y});
    }
    floor.pixels_per_message = static_cast<double>(pixels) / kRecorded;
  }
  if (floor.messages.size() != kRecorded) Stop("the trace holds another number of messages");
  if (floor.screen.width != dorvel::sim::kScreenWidth || floor.screen.height != dorvel::sim::kScreenHeight)
    Stop("the phone's screen is not the size the floor is written for");
  // The floor gives the phone's own pixels: it is the same formula.
  dorvel::sim::RgbaImage phone_blend = floor.screen, floor_blend = floor.screen;
  for (const auto& draws : floor.messages) {
    for (const Floor::Draw& d : draws) {
      dorvel::sim::Blend(*d.image, d.x, d.y, phone_blend);
      FloorBlend<FloorKind::kFastest>(*d.image, d.x, d.y, floor_blend.pixels.data());
    }
  }
  if (phone_blend.pixels != floor_blend.pixels) Stop("the floor's blend differs from the phone's");
  return floor;
}

Floor& FloorOf(TextMode mode) {
  static std::map<TextMode, Floor> floors;
  auto found = floors.find(mode);
  if (found == floors.end()) found = floors.emplace(mode, RecordFloor(mode)).first;
  return found->second;
}

// Nanoseconds per message of the last BM_Floor and BM_Message in each mode,
// for the multiples reported beside them.
std::map<TextMode, double> g_floor_ns;
double g_exact_case_ns = 0;

TextMode ModeOf(const benchmark::State& state) { return static_cast<TextMode>(state.range(0)); }

void BM_Floor(benchmark::State& state) {
  const TextMode mode = ModeOf(state);
  Floor& floor = FloorOf(mode);
  state.SetLabel(dorvel::bench::TextModeName(mode));
  std::size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    floor.Run(floor.messages[next]);
    next = next + 1 == floor.messages.size() ? 0 : next + 1;
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  g_floor_ns[mode] = spent.count() / static_cast<double>(state.iterations());
  state.counters["pixels"] = floor.pixels_per_message;
}

// Runs messages and reports their cost per message in ns.
template <typename Fixture>
double RunMessages(benchmark::State& state, Fixture& fixture) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) fixture.Message();
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(state.iterations());
}

void BM_Message(benchmark::State& state) {
  const TextMode mode = ModeOf(state);
  const double pixels = FloorOf(mode).pixels_per_message;
  state.SetLabel(dorvel::bench::TextModeName(mode));
  FixturePhone fixture(mode);
  const double ns = RunMessages(state, fixture);
  if (mode == TextMode::kWrap) g_exact_case_ns = ns;
  state.counters["pixels"] = pixels;
  if (g_floor_ns.count(mode) != 0) state.counters["x_floor"] = ns / g_floor_ns[mode];
}

void BM_CaseDiffers(benchmark::State& state) {
  FixturePhone fixture(TextMode::kWrap, Spelling::kCapitalsAmongOthers);
  const double ns = RunMessages(state, fixture);
  if (g_exact_case_ns > 0) state.counters["x_exact_case"] = ns / g_exact_case_ns;
}

// Floors first: the message benchmarks report their multiple of the floor
// measured in the same run.
BENCHMARK(BM_Floor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Message)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaseDiffers)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------ instructions ----
// Under callgrind, each measured stretch is dumped on its own
// ("zone=NAME messages=N"); scripts/bench-instructions reads the dumps.

constexpr int kCounted = 200;

using dorvel::bench::ZoneStart;

void Zone(const std::string& name, int messages) {
  dorvel::bench::ZoneEnd("zone=" + name + " messages=" + std::to_string(messages));
}

int CountInstructions() {
  for (TextMode mode : {TextMode::kWrap, TextMode::kMarquee}) {
    const std::string name = dorvel::bench::TextModeName(mode);
    Floor& floor = FloorOf(mode);
    {
      FixturePhone fixture(mode);
      ZoneStart();
      for (int i = 0; i < kCounted; ++i) fixture.Message();
      Zone(name + "-messages", kCounted);
    }
    ZoneStart();
    for (int i = 0; i < kCounted; ++i) floor.Run(floor.messages[static_cast<std::size_t>(i)]);
    Zone(name + "-floor", kCounted);
    ZoneStart();
    for (int i = 0; i < kCounted; ++i)
      floor.Run<FloorKind::kFormula>(floor.messages[static_cast<std::size_t>(i)]);
    Zone(name + "-formula", kCounted);
    std::printf("%s: %.0f glyph pixels a message\n", name.c_str(), floor.pixels_per_message);
  }
  {
    FixturePhone fixture(TextMode::kWrap, Spelling::kCapitalsAmongOthers);
    ZoneStart();
    for (int i = 0; i < kCounted; ++i) fixture.Message();
    Zone("wrap-case-differs", kCounted);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // scripts/bench-instructions measures dorvel run on the same phone.
  if (argc == 4 && std::string_view(argv[1]) == "--fixture") {
    const std::string_view mode = argv[3];
    if (mode != "wrap" && mode != "marquee") Stop("usage: message_bench --fixture DIR wrap|marquee");
    const std::string error = dorvel::bench::MakeMessageFixture(
        fs::path(DORVEL_BINARY_DIR) / "phone", argv[2],
        mode == "wrap" ? TextMode::kWrap : TextMode::kMarquee);
    if (!error.empty()) Stop(error);
    return 0;
  }
  return dorvel::bench::BenchMain(argc, argv, "message_bench", CountInstructions);
}
