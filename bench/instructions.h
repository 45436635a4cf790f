// The counting of instructions shared by the benchmarks that offer it: run
// under callgrind with --instructions, a benchmark measures each stretch of
// work on its own, between ZoneStart and ZoneEnd, and callgrind dumps it
// with its label ("zone=wrap-messages messages=200");
// scripts/bench-instructions reads the dumps. Without --instructions,
// BenchMain runs the benchmarks as Google Benchmark does.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define DORVEL_HAVE_CALLGRIND 1
#else
#define DORVEL_HAVE_CALLGRIND 0
#endif

#include <benchmark/benchmark.h>

#include <iostream>
#include <string>
#include <string_view>

namespace dorvel::bench {

inline void ZoneStart() {
#if DORVEL_HAVE_CALLGRIND
  CALLGRIND_ZERO_STATS;
#endif
}

// `label` names the zone and what to divide its instructions by.
inline void ZoneEnd(const std::string& label) {
#if DORVEL_HAVE_CALLGRIND
  CALLGRIND_DUMP_STATS_AT(label.c_str());
#else
  (void)label;
#endif
}

// main() of a benchmark that counts instructions with `count` when given
// --instructions alone.
inline int BenchMain(int argc, char** argv, const char* name, int (*count)()) {
  if (argc == 2 && std::string_view(argv[1]) == "--instructions") {
    if (!DORVEL_HAVE_CALLGRIND) {
      std::cerr << name << ": built without valgrind's headers; install valgrind and build "
                           "again\n";
      return 1;
    }
    return count();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace dorvel::bench
