// The phone image on the emulated core, next to the program built into
// dorvel, on the message benchmark's fixture (bench/message_fixture.h):
//
//   build/bench/image_bench          messages a second in both modes: a
//                                    scenario of 10,000 messages each, with
//                                    the memory watch and the per-function
//                                    counts on (as dorvel run --image runs)
//   build/bench/image_bench --costs  what the image runs: instructions per
//                                    message in wrap and marquee mode and
//                                    both code pages, its five costliest
//                                    functions, the deepest stack and the
//                                    heap peak of a start, a message, a
//                                    reload, a new day and a year end
//                                    (exact: counted by the emulator)
//   scripts/bench-image              both of those, and the host build's own
//                                    instructions for the same messages
//                                    (callgrind), side by side
//
// The fixture in the RU/Int code page is the same phone with its code page
// switched, names of the same length in code page 866 and glyph folders
// made for that code page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/instructions.h"
#include "bench/message_fixture.h"
#include "sim/phone.h"
#include "tools/command_line.h"

#if DORVEL_WITH_IMAGE_MODE
#include "emu/image_program.h"
#endif

namespace {

namespace fs = std::filesystem;
using dorvel::bench::TextMode;

constexpr int kWarmUp = 300;      // as message_bench: every glyph decoded
constexpr int kCounted = 200;     // messages whose instructions are counted
constexpr std::uint32_t kBase = 0x00123008;

[[noreturn]] void Stop(const std::string& what) {
  std::cerr << "image_bench: " << what << "\n";
  std::exit(1);
}

enum class CodePage { kCzSk, kRuInt };
const char* CodePageName(CodePage page) { return page == CodePage::kCzSk ? "cz" : "ru"; }

const fs::path kImage = fs::path(DORVEL_BINARY_DIR) / "phone-image" / "dorvel.elf";
const fs::path kDorvel = fs::path(DORVEL_BINARY_DIR) / "dorvel";

// "Кирилл, Мефодий, ...": names of the fixture's length in code page 866.
std::string RussianNames() {
  std::string text = "5.3:";
  const unsigned char names[] = {0x8A, 0xA8, 0xE0, 0xA8, 0xAB, 0xAB};  // Кирилл
  while (text.size() < 110) {
    text.append(reinterpret_cast<const char*>(names), sizeof names);
    text += ", ";
  }
  return text + "\n";
}

// The fixture phone in `dir` for `mode` and `page`.
void MakeFixture(const fs::path& dir, TextMode mode, CodePage page) {
  const std::string error =
      dorvel::bench::MakeMessageFixture(fs::path(DORVEL_BINARY_DIR) / "phone", dir, mode);
  if (!error.empty()) Stop(error);
  if (page == CodePage::kCzSk) return;
  const fs::path etc = dir / "4" / "ZBin" / "etc";
  std::ofstream(etc / "namedays.cfg", std::ios::binary) << RussianNames();
  auto run = [](const std::string& command) {
    if (std::system(command.c_str()) != 0) Stop("'" + command + "' failed");
  };
  run(kDorvel.string() + " config set --root '" + dir.string() + "' cfgLngCodePage=0 >/dev/null");
  for (const char* font : {"normal", "remind"}) {
    run(kDorvel.string() + " font --ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf " +
        "--size 14 --codepage ru --out '" + (dir / "4" / "ZBin" / "font" / font).string() +
        "' --force >/dev/null");
  }
}

// A fixture phone running the built-in program, or the image at kBase.
class Fixture {
 public:
  Fixture(TextMode mode, CodePage page, bool image) {
    MakeFixture(dir_.path(), mode, page);
    std::unique_ptr<dorvel::sim::Program> program;
#if DORVEL_WITH_IMAGE_MODE
    if (image) {
      dorvel::emu::ImageOptions options;
      options.base = kBase;
      program = std::make_unique<dorvel::emu::ImageProgram>(kImage, options);
      image_ = static_cast<dorvel::emu::ImageProgram*>(program.get());
    }
#else
    if (image) Stop("built without image mode");
#endif
    phone_ = std::make_unique<dorvel::sim::Phone>(dir_.path(), dorvel::sim::PhoneOptions{},
                                                  std::move(program));
    phone_->SetDate(dorvel::bench::kFixtureYear, dorvel::bench::kFixtureMonth,
                    dorvel::bench::kFixtureDay);
    phone_->LoadProgram();
    for (int i = 0; i < kWarmUp; ++i) Message();
    if (!phone_->faults().empty()) Stop("the program faulted: " + phone_->faults().front());
  }
  ~Fixture() { phone_->Close(); }

  void Message() { phone_->Deliver(1); }
  dorvel::sim::Phone& phone() { return *phone_; }
#if DORVEL_WITH_IMAGE_MODE
  dorvel::emu::ImageProgram* image() { return image_; }
#endif

 private:
  dorvel::bench::BenchFolder dir_;
  std::unique_ptr<dorvel::sim::Phone> phone_;
#if DORVEL_WITH_IMAGE_MODE
  dorvel::emu::ImageProgram* image_ = nullptr;
#endif
};

// 10,000 messages a run, in one mode: messages a second.
void BM_Messages(benchmark::State& state) {
  const bool image = state.range(0) != 0;
  state.SetLabel(image ? "image" : "host");
  Fixture fixture(TextMode::kWrap, CodePage::kCzSk, image);
  for (auto _ : state) fixture.Message();
  state.SetItemsProcessed(state.iterations());
  state.counters["messages_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Messages)->Arg(0)->Arg(1)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------ instructions ----
// Under callgrind: the host build's messages, one zone for each fixture;
// scripts/bench-image adds up what the application's own code ran in them.
int CountHostInstructions() {
  for (CodePage page : {CodePage::kCzSk, CodePage::kRuInt}) {
    for (TextMode mode : {TextMode::kWrap, TextMode::kMarquee}) {
      Fixture fixture(mode, page, false);
      dorvel::bench::ZoneStart();
      for (int i = 0; i < kCounted; ++i) fixture.Message();
      dorvel::bench::ZoneEnd(std::string("zone=") + dorvel::bench::TextModeName(mode) + "-" +
                             CodePageName(page) + " messages=" + std::to_string(kCounted));
    }
  }
  return 0;
}

#if DORVEL_WITH_IMAGE_MODE
// The image's instructions per message on each fixture, its costliest
// functions over them, and the stack and heap of each kind of callback.
int PrintImageCosts() {
  std::printf("instructions per message of the image (services apart), %d messages after %d:\n",
              kCounted, kWarmUp);
  for (CodePage page : {CodePage::kCzSk, CodePage::kRuInt}) {
    for (TextMode mode : {TextMode::kWrap, TextMode::kMarquee}) {
      Fixture fixture(mode, page, true);
      const std::size_t first = fixture.image()->costs().size();
      for (int i = 0; i < kCounted; ++i) fixture.Message();
      std::uint64_t instructions = 0, services = 0;
      const auto& costs = fixture.image()->costs();
      for (std::size_t i = first; i < costs.size(); ++i) {
        instructions += costs[i].instructions;
        for (const auto& [name, count] : costs[i].services) services += count;
      }
      std::printf("  %s-%s %llu (services %llu)\n", dorvel::bench::TextModeName(mode),
                  CodePageName(page), static_cast<unsigned long long>(instructions / kCounted),
                  static_cast<unsigned long long>(services / kCounted));
      if (page == CodePage::kCzSk && mode == TextMode::kWrap) {
        std::printf("  five costliest functions over the run (start, %d messages):\n",
                    kWarmUp + kCounted);
        const auto functions = fixture.image()->FunctionCosts();
        for (std::size_t i = 0; i < functions.size() && i < 5; ++i)
          std::printf("    %-40s %llu\n", functions[i].first.c_str(),
                      static_cast<unsigned long long>(functions[i].second));
      }
    }
  }
  // A start, a message, a reload, a new day and a year end on the wrap
  // fixture: the deepest stack and the heap peak of each.
  Fixture fixture(TextMode::kWrap, CodePage::kCzSk, true);
  dorvel::sim::Phone& phone = fixture.phone();
  const auto& costs = fixture.image()->costs();
  auto report = [&](const char* what, std::size_t index) {
    const dorvel::emu::CallbackCost& c = costs.at(index);
    std::printf("  %-9s instructions %8llu  stack %5u bytes  heap peak %6llu bytes\n", what,
                static_cast<unsigned long long>(c.instructions), c.stack_depth,
                static_cast<unsigned long long>(c.heap_peak));
  };
  std::printf("deepest stack and heap peak (wrap, CZ/SK):\n");
  report("start", 0);
  report("message", costs.size() - 1);
  phone.Deliver(0xDEAF, "4:\\ZBin\\etc\\Dorvel_ex.bcfg");
  report("reload", costs.size() - 1);
  phone.SetDate(2026, 3, 6);
  phone.Deliver(1);
  report("new day", costs.size() - 1);
  phone.SetDate(2026, 12, 31);
  phone.Deliver(1);
  phone.SetDate(2027, 1, 1);
  phone.Deliver(1);
  report("year end", costs.size() - 1);
  if (!phone.faults().empty()) Stop("the program faulted: " + phone.faults().front());
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--costs") {
#if DORVEL_WITH_IMAGE_MODE
    return PrintImageCosts();
#else
    Stop("built without image mode (DORVEL_IMAGE_MODE=OFF)");
#endif
  }
  return dorvel::bench::BenchMain(argc, argv, "image_bench", CountHostInstructions);
}
