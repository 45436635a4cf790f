// What `dorvel days lint` costs per megabyte of a day file, next to `dorvel
// days decode` of the same file: decoding looks at each byte once and writes
// it out again, so it is the floor of any tool that reads a day file whole,
// and the lint should cost a small multiple of it. Two files of 1 MB, made
// here: a valid calendar of names (every line an entry, so every line is
// listed), and a file where nearly every line draws a warning (a missing
// colon, a day beyond 31, a date that never occurs, bytes the phone draws as
// another character). Both commands run in this process with their output
// thrown away, so the figures are the tools' work, not the terminal's.
//
//   build/bench/days_lint_bench                  times, MB/s, and each lint's
//                                                multiple of the decoding
//   build/bench/days_lint_bench --instructions   under callgrind: one dump
//                                                per command and file
//                                                (scripts/bench-instructions)
//   build/bench/days_lint_bench --write-files DIR
//                                                writes the two files, to run
//                                                the command itself on them
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <streambuf>
#include <string>
#include <string_view>

#include "bench/bench_folder.h"
#include "bench/instructions.h"
#include "tools/days/days.h"

namespace {

namespace fs = std::filesystem;
using dorvel::tools::FontCodePage;

constexpr std::size_t kFileSize = 1 << 20;
constexpr int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Windows-1250 names, accented letters included ("Kazimír", "Štěpán", ...).
constexpr const char* kNames[] = {
    "Anna",     "Bohuslav", "Dalimil",  "Kazim\xEDr", "\x8At\xECp\xE1n", "\x8E" "aneta",
    "Libu\x9A" "e", "Old\xF8ich", "Jaroslava", "Radoslav", "Tom\xE1\x9A",  "Miroslav"};
constexpr int kNameCount = 12;

enum class Kind { kValid = 0, kWarnings = 1 };

const char* KindName(Kind kind) { return kind == Kind::kValid ? "valid" : "warnings"; }

// Line i of a file: dates walk through the year, names through the list.
std::string Line(Kind kind, int i) {
  const int month = i % 12 + 1;
  const int day = (i / 12) % kMonthDays[month - 1] + 1;
  const std::string name = kNames[i % kNameCount];
  const std::string date = std::to_string(day) + "." + std::to_string(month);
  if (kind == Kind::kValid)
    return date + ":" + name + ", " + kNames[(i * 7 + 3) % kNameCount] + "\r\n";
  switch (i % 5) {
    case 0: return date + " " + name + "\r\n";                                   // no colon
    case 1: return std::to_string(day + 40) + "." + std::to_string(month) + ":" + name + "\r\n";
    case 2: return "30.2:" + name + "\r\n";                                       // never occurs
    case 3: return date + ":" + name + "\x7F\r\n";                                // drawn otherwise
    default: return date + ":" + name + "\x81\x98\r\n";                           // no character
  }
}

std::string MakeFile(Kind kind) {
  std::string bytes = kind == Kind::kValid ? "; a year of names, over and over\r\n" : "";
  for (int i = 0; bytes.size() < kFileSize; ++i) bytes += Line(kind, i);
  bytes.resize(kFileSize);
  return bytes;
}

// The two files, written once into a temporary folder.
class Files {
 public:
  Files() {
    for (Kind kind : {Kind::kValid, Kind::kWarnings}) Write(dir_.path(), kind);
  }
  static fs::path Write(const fs::path& dir, Kind kind) {
    const fs::path path = dir / (std::string(KindName(kind)) + ".cfg");
    const std::string bytes = MakeFile(kind);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::cerr << "cannot write " << path << "\n";
      std::exit(1);
    }
    return path;
  }
  std::string Path(Kind kind) const { return (dir_.path() / (std::string(KindName(kind)) + ".cfg")).string(); }

 private:
  dorvel::bench::BenchFolder dir_;
};

Files& TheFiles() {
  static Files files;
  return files;
}

// Standard output and error go nowhere while a command runs.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class Silenced {
 public:
  Silenced() : out_(std::cout.rdbuf(&null_)), err_(std::cerr.rdbuf(&null_)) {}
  ~Silenced() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }

 private:
  NullBuffer null_;
  std::streambuf* out_;
  std::streambuf* err_;
};

int Decode(const std::string& path) {
  const Silenced quiet;
  return dorvel::tools::days::DecodeDayFile(FontCodePage::kCzSk, path, "-");
}

int Lint(const std::string& path) {
  const Silenced quiet;
  dorvel::tools::days::LintOptions options;
  options.file = path;
  options.codepage = FontCodePage::kCzSk;
  return dorvel::tools::days::LintDayFile(options);
}

// Processor seconds per run of the last BM_Decode of each file, for the
// multiple reported beside BM_Lint. Processor time, not wall time: on a
// shared machine the wall clock also counts the other programs' turns.
std::map<Kind, double> g_decode_seconds;

template <typename Command>
double Run(benchmark::State& state, Command command, const std::string& path) {
  const std::clock_t start = std::clock();
  for (auto _ : state) benchmark::DoNotOptimize(command(path));
  const double spent = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  return spent / static_cast<double>(state.iterations());
}

void BM_Decode(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  state.SetLabel(KindName(kind));
  g_decode_seconds[kind] = Run(state, Decode, TheFiles().Path(kind));
}

void BM_Lint(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  state.SetLabel(KindName(kind));
  const double seconds = Run(state, Lint, TheFiles().Path(kind));
  if (g_decode_seconds.count(kind) != 0) state.counters["x_decode"] = seconds / g_decode_seconds[kind];
}

// Decoding first: each lint reports its multiple of the decoding of the same
// file measured in the same run.
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Under callgrind, each command on each file is dumped on its own
// ("zone=lint-valid bytes=1048576").
int CountInstructions() {
  // The code pages' tables are made at their first use, once a process.
  Decode(TheFiles().Path(Kind::kValid));
  Lint(TheFiles().Path(Kind::kValid));
  for (Kind kind : {Kind::kValid, Kind::kWarnings}) {
    const std::string path = TheFiles().Path(kind);
    const std::string bytes = " bytes=" + std::to_string(kFileSize);
    dorvel::bench::ZoneStart();
    Decode(path);
    dorvel::bench::ZoneEnd(std::string("zone=decode-") + KindName(kind) + bytes);
    dorvel::bench::ZoneStart();
    Lint(path);
    dorvel::bench::ZoneEnd(std::string("zone=lint-") + KindName(kind) + bytes);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--write-files") {
    for (Kind kind : {Kind::kValid, Kind::kWarnings})
      std::cout << Files::Write(argv[2], kind).string() << "\n";
    return 0;
  }
  return dorvel::bench::BenchMain(argc, argv, "days_lint_bench", CountInstructions);
}
