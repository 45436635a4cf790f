// The cost of one redraw of the text over the idle screen: PrintText of a
// full-length drawing text (225 bytes, the most the display text yields),
// in wrap mode and in marquee mode, on the simulated phone with a glyph
// folder of real PNG files. The image services and the restores are the
// phone's, so the numbers include them, as a redraw on the phone would.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/bench_folder.h"
#include "platform/firmware.h"
#include "render/render.h"
#include "service/state.h"
#include "sim/phone.h"
#include "sim/png_codec.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGlyphHeight = 14;

// A phone folder in a temporary directory with one glyph folder, 4:\Font\,
// holding an image for every code 0x20..0xFF: widths 4..9 pixels, a letter
// body with soft edges so the phone really blends every pixel.
class GlyphPhone {
 public:
  GlyphPhone() {
    const fs::path font = dir_.path() / "4" / "Font";
    fs::create_directories(font);
    for (int code = 0x20; code <= 0xFF; ++code) {
      dorvel::sim::RgbaImage glyph;
      glyph.width = 4 + code % 6;
      glyph.height = kGlyphHeight;
      glyph.pixels.assign(static_cast<std::size_t>(glyph.width) * glyph.height * 4, 0);
      for (int y = 2; y < glyph.height - 2; ++y) {
        for (int x = 0; x < glyph.width - 1; ++x) {
          std::uint8_t* p = &glyph.pixels[(static_cast<std::size_t>(y) * glyph.width + x) * 4];
          p[0] = 0xF0;
          p[1] = 0xE0;
          p[2] = 0x40;
          p[3] = (x == 0 || y == 2) ? 0x80 : 0xFF;
        }
      }
      std::string error;
      if (!dorvel::sim::WritePngFile(font / (std::to_string(code + 2048) + ".png"), glyph,
                                     &error)) {
        std::cerr << "cannot write a glyph: " << error << "\n";
        std::exit(1);
      }
    }
    phone_ = std::make_unique<dorvel::sim::Phone>(dir_.path());
    dorvel::ResetProgramImage();
    dorvel::FontPathInit(1, "4:\\Font\\", 1, 1);
    dorvel::canvasdata = dorvel::IdleCanvas();
  }

  ~GlyphPhone() { dorvel::FontPathFree(); }

 private:
  dorvel::bench::BenchFolder dir_;  // goes after the phone over it
  std::unique_ptr<dorvel::sim::Phone> phone_;
};

// 225 bytes of drawing text as the display text composes it: today's names,
// a reminder and the next days, with line breaks, and Windows-1250 letters.
std::string FullText() {
  std::string text =
      "Dnes: Stela, Kazim\xED"
      "r\nPozn\xE1mka: zavolat do servisu kv\xF9li telefonu a vyzvednout bal\xEDk na po\xB9t\xEC"
      "\nZ\xEDtra: Miroslav, Mirek\nPoz\xEDt\xF8\xED: Vlastimil\nDal\xB9\xED den: Lubom\xEDr, "
      "Bed\xF8ich, Rudolf, Jaroslava, Libu\xB9"
      "e, Alexandra, Radoslav, Old\xF8ich, ";
  while (text.size() < 225) text += "Ab";
  text.resize(225);
  return text;
}

// The position of the example phone: x 5, y 75, a line width of 130.
constexpr int kX = 5;
constexpr int kY = 75;
constexpr int kLimit = kX + 130;

void RedrawFullText(benchmark::State& state, int marquee) {
  GlyphPhone phone;
  const std::string text = FullText();
  dorvel::PrintText(kX, kY, text.c_str(), 0, 1, 1, 2, marquee, 0, kLimit);  // records made
  for (auto _ : state) {
    dorvel::PrintText(kX, kY, text.c_str(), 0, 1, 1, 2, marquee, 0, kLimit);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_RedrawWrap(benchmark::State& state) { RedrawFullText(state, 0); }
void BM_RedrawMarquee(benchmark::State& state) { RedrawFullText(state, 1); }

BENCHMARK(BM_RedrawWrap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawMarquee)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
