// The cost of reading the day files: one nacti_jmena on the example phone's
// Czech calendar (and on its Russian one), and one nacti_rmnd on its
// reminders, on the simulated phone. Each call opens the file, reads it
// whole, scans it once and composes the day's text, as it does at start-up,
// on a new day and, with real-time loading, at every redraw; the numbers
// include the phone's file services, whose share BM_FileServicesOnly shows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "bench/bench_folder.h"
#include "daytext/daytext.h"
#include "platform/firmware.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"

namespace {

namespace fs = std::filesystem;

// A temporary phone folder with the example phone's day files and a settings
// file, and the program loaded on a phone over it on 5 March 2026.
class ExampleDays {
 public:
  explicit ExampleDays(const std::function<void(dorvel::SettingsBlock&)>& change) {
    const fs::path etc = dir_.path() / "4" / "ZBin" / "etc";
    fs::create_directories(etc);
    const fs::path source = fs::path(DORVEL_SOURCE_DIR) / "examples" / "phone" / "4" / "ZBin" / "etc";
    for (const char* name : {"jmena.cfg", "namedays.cfg", "remind.cfg"}) {
      std::error_code ec;
      fs::copy_file(source / name, etc / name, ec);
      if (ec) {
        std::cerr << "cannot copy " << (source / name) << ": " << ec.message() << "\n";
        std::exit(1);
      }
    }
    dorvel::SettingsBlock s = dorvel::kDefaultSettings;
    change(s);
    std::ofstream(etc / "Dorvel_ex.bcfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&s), sizeof s);

    phone_ = std::make_unique<dorvel::sim::Phone>(dir_.path());
    phone_->SetDate(2026, 3, 5);
    phone_->LoadProgram();
  }

  ~ExampleDays() {
    phone_->Close();
    if (phone_->live_blocks() != 0) std::cerr << "the program kept blocks after close\n";
  }

 private:
  dorvel::bench::BenchFolder dir_;  // goes after the phone over it
  std::unique_ptr<dorvel::sim::Phone> phone_;
};

// Argument: maxPredict, the number of days ahead (0 to 3).
void BM_NactiJmenaCzSk(benchmark::State& state) {
  const auto days = static_cast<std::uint32_t>(state.range(0));
  ExampleDays phone([&](dorvel::SettingsBlock& s) { s.maxPredict = days; });
  for (auto _ : state) {
    benchmark::DoNotOptimize(dorvel::nacti_jmena());
    benchmark::DoNotOptimize(dorvel::dnesni_jmeno[0]);
  }
}
BENCHMARK(BM_NactiJmenaCzSk)->Arg(0)->Arg(3);

void BM_NactiJmenaRuInt(benchmark::State& state) {
  const auto days = static_cast<std::uint32_t>(state.range(0));
  ExampleDays phone([&](dorvel::SettingsBlock& s) {
    s.maxPredict = days;
    s.cfgLngCodePage = 0;
  });
  for (auto _ : state) {
    benchmark::DoNotOptimize(dorvel::nacti_jmena());
    benchmark::DoNotOptimize(dorvel::dnesni_jmeno[0]);
  }
}
BENCHMARK(BM_NactiJmenaRuInt)->Arg(0)->Arg(3);

void BM_NactiRmnd(benchmark::State& state) {
  const auto days = static_cast<std::uint32_t>(state.range(0));
  ExampleDays phone([&](dorvel::SettingsBlock& s) { s.maxPredict = days; });
  for (auto _ : state) {
    benchmark::DoNotOptimize(dorvel::nacti_rmnd());
    benchmark::DoNotOptimize(dorvel::dnesni_poznamka[0]);
  }
}
BENCHMARK(BM_NactiRmnd)->Arg(0)->Arg(3);

// The floor under the readers: opening, sizing, reading and closing the
// names file through the phone's services, without scanning it.
void BM_FileServicesOnly(benchmark::State& state) {
  ExampleDays phone([](dorvel::SettingsBlock&) {});
  static char buffer[64 * 1024];
  for (auto _ : state) {
    unsigned error = 0;
    const int handle = dorvel::FileOpen("4:\\ZBin\\etc\\jmena.cfg", 0, 0, &error);
    const int size = dorvel::FileSeek(handle, 0, 2, &error, &error);
    dorvel::FileSeek(handle, 0, 0, &error, &error);
    benchmark::DoNotOptimize(dorvel::FileRead(handle, buffer, size, &error));
    dorvel::FileClose(handle, &error);
  }
}
BENCHMARK(BM_FileServicesOnly);

}  // namespace

BENCHMARK_MAIN();
