// A long life of the program on the simulated phone: a million messages of
// the kinds a phone delivers over years, on the example phone in marquee
// mode with the text shown only while the keypad is unlocked. Mostly the
// phone's own traffic (each message moves the marquee on), and among it the
// show toggle, keypad locks and unlocks, reloads of the settings file, and a
// new day every 1,000 messages from 20 December 2026 on, across month ends
// and year ends.
//
// Reported: messages per second; the peak resident memory of the process
// after the first 10,000 messages (a tenth of a shorter run) and at the end,
// which must be the same; the fewest and most blocks the program held
// between messages (they differ with the day: reminders, the reminder font),
// where the last tenth of the run must not hold more than the rest did; and
// the blocks held after close, which must be 0. A run that breaks one of
// these fails (exit status 1).
//
//   build/bench/soak_bench                                     # both runs
//   build/bench/soak_bench --benchmark_filter=BM_Soak/10000/ # the short
//                                          run, which ctest runs as soak_10k
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "bench/bench_folder.h"
#include "bench/message_fixture.h"
#include "platform/firmware.h"
#include "service/resident.h"
#include "settings/settings.h"
#include "sim/phone.h"

namespace {

namespace fs = std::filesystem;
namespace chrono = std::chrono;

constexpr int kMessagesPerDay = 1000;
constexpr chrono::year_month_day kFirstDay{chrono::year{2026}, chrono::December, chrono::day{20}};
constexpr char kSettingsPath[] = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";
// Peak memory may move by a few pages (the C library's own arenas) without
// the phone or the program keeping anything.
constexpr long kRssSlackKb = 256;
// Under AddressSanitizer freed memory is held in quarantine, so the peak grows
// with every message whatever the phone keeps; there the held blocks (and the
// sanitizer's own leak check) are the measure.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMemoryMeaningful = false;
#else
constexpr bool kPeakMemoryMeaningful = true;
#endif

bool g_failed = false;

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The example phone in marquee mode, shown only while unlocked.
void MakeSoakPhone(const fs::path& root) {
  std::string error = dorvel::bench::MakeMessageFixture(fs::path(DORVEL_BINARY_DIR) / "phone",
                                                        root, dorvel::bench::TextMode::kMarquee);
  // The example phone's own calendar and reminders, not the fixture's single day.
  const fs::path etc = root / "4" / "ZBin" / "etc";
  const fs::path examples = fs::path(DORVEL_SOURCE_DIR) / "examples" / "phone" / "4" / "ZBin" / "etc";
  std::error_code ec;
  for (const char* name : {"jmena.cfg", "remind.cfg"}) {
    fs::copy_file(examples / name, etc / name, fs::copy_options::overwrite_existing, ec);
    if (ec && error.empty()) error = "cannot copy " + (examples / name).string();
  }
  if (!error.empty()) {
    std::cerr << "soak_bench: " << error << "\n";
    std::exit(1);
  }
  dorvel::SettingsBlock settings = dorvel::kDefaultSettings;
  std::ifstream(etc / "Dorvel_ex.bcfg", std::ios::binary)
      .read(reinterpret_cast<char*>(&settings), sizeof settings);
  settings.cfgShowIn = 1;  // "Unlocked"
  std::ofstream(etc / "Dorvel_ex.bcfg", std::ios::binary)
      .write(reinterpret_cast<const char*>(&settings), sizeof settings);
}

void BM_Soak(benchmark::State& state) {
  const long messages = state.range(0);
  const long checkpoint = std::min<long>(10000, messages / 10);
  for (auto _ : state) {
    dorvel::bench::BenchFolder dir;
    MakeSoakPhone(dir.path());
    dorvel::sim::Phone phone(dir.path());
    chrono::sys_days day{kFirstDay};
    auto set_date = [&] {
      const chrono::year_month_day ymd{day};
      phone.SetDate(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                    static_cast<int>(static_cast<unsigned>(ymd.day())));
    };
    set_date();
    phone.LoadProgram();
    long fewest = phone.live_blocks();
    long most = fewest;
    long most_late = 0;  // in the last tenth of the run
    const long late = messages - messages / 10;
    long rss_at_checkpoint = 0;

    const auto start = chrono::steady_clock::now();
    for (long i = 1; i <= messages; ++i) {
      if (i % kMessagesPerDay == 0) {
        day += chrono::days{1};
        set_date();
      }
      if (i % 1009 == 500) phone.SetKeypadLocked(true);
      if (i % 1009 == 600) phone.SetKeypadLocked(false);
      if (i % 97 == 0 || i % 97 == 3) {
        phone.Deliver(dorvel::ToggleMsg, nullptr);  // off, and on again
      } else if (i % 5000 == 2500) {
        phone.Deliver(dorvel::ReconfigMsg, kSettingsPath);
      } else {
        phone.Deliver(1, nullptr);
      }
      const long live = phone.live_blocks();
      fewest = std::min(fewest, live);
      if (i > late)
        most_late = std::max(most_late, live);
      else
        most = std::max(most, live);
      if (i == checkpoint) rss_at_checkpoint = PeakRssKb();
    }
    const chrono::duration<double> spent = chrono::steady_clock::now() - start;
    const long rss_at_end = PeakRssKb();
    phone.Close();

    state.counters["msgs_per_s"] = static_cast<double>(messages) / spent.count();
    state.counters["peak_rss_kb_checkpoint"] = static_cast<double>(rss_at_checkpoint);
    state.counters["peak_rss_kb_end"] = static_cast<double>(rss_at_end);
    state.counters["live_blocks_min"] = static_cast<double>(fewest);
    state.counters["live_blocks_max"] = static_cast<double>(std::max(most, most_late));
    state.counters["live_blocks_at_close"] = static_cast<double>(phone.live_blocks());
    std::string broken;
    if (most_late > most)
      broken = "live blocks grew from at most " + std::to_string(most) + " to " +
               std::to_string(most_late) + " in the last tenth of the run";
    else if (phone.live_blocks() != 0)
      broken = std::to_string(phone.live_blocks()) + " blocks still held after close";
    else if (kPeakMemoryMeaningful && rss_at_end > rss_at_checkpoint + kRssSlackKb)
      broken = "peak memory grew from " + std::to_string(rss_at_checkpoint) + " KB after " +
               std::to_string(checkpoint) + " messages to " + std::to_string(rss_at_end) + " KB";
    else if (!phone.faults().empty())
      broken = "the phone saw faults of the program";
    if (!broken.empty()) {
      g_failed = true;
      state.SkipWithError(broken.c_str());
    }
  }
}
BENCHMARK(BM_Soak)->Arg(10000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::size_t ran = benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed || ran == 0 ? 1 : 0;
}
