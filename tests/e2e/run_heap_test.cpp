// dorvel run --heap: the phone's heap is where the program's memory comes
// from, and running out of it is real. Sizes outside the range are usage
// errors; a heap too small for a day file leaves that day's text empty; on
// the smallest heap the program still starts, draws what it can, closes and
// gives every block back.
#include <gtest/gtest.h>

#include <string>

#include "support/phone_folder.h"
#include "support/small_phone.h"

namespace dorvel {
namespace {

TEST(RunHeap, SizesOutsideTheRangeAreUsageErrors) {
  test::SmallPhone small;
  small.phone.Write(test::kSettings, test::SettingsFileBytes(small.settings));
  struct Case {
    const char* heap;
    int status;
  };
  for (Case c : {Case{"0", 2}, Case{"1023", 2}, Case{"257M", 2}, Case{"12Q", 2}, Case{"-5", 2},
                 Case{"K", 2}, Case{"99999999999999999999", 2}, Case{"1K", 0}, Case{"1024", 0},
                 Case{"64k", 0}, Case{"256M", 0}}) {
    SCOPED_TRACE(c.heap);
    const test::RunResult run =
        test::RunScenario(small.phone, "start\ntick\nclose\n", {"--heap", c.heap, "--date", test::kDay});
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 2) {
      EXPECT_NE(run.err.find("dorvel run: --heap takes 1024 to 268435456 bytes"), std::string::npos)
          << run.err;
      EXPECT_TRUE(run.trace.empty());
    }
  }
}

std::string StateText(const test::RunResult& run, const char* field) {
  const auto states = test::OpsNamed(run.trace, "state");
  if (states.empty() || !states[0][field].is_string()) return "(none)";
  return test::TraceBytes(states[0][field]);
}

TEST(RunHeap, ADayFileLargerThanTheHeapLeavesTheDayEmpty) {
  test::SmallPhone small;
  // About 96 KB of other days before today's entry: the reader takes the
  // whole file into one block.
  std::string names;
  for (int i = 0; i < 8000; ++i) names += "1.1:Somebody\n";
  names += "5.3:Anna\n";
  small.phone.Write(test::kNames, names);
  small.phone.Write(test::kSettings, test::SettingsFileBytes(small.settings));
  struct Case {
    const char* heap;
    const char* names;
  };
  for (Case c : {Case{"256K", "Anna"}, Case{"64K", ""}}) {
    SCOPED_TRACE(c.heap);
    const test::RunResult run = test::RunScenario(small.phone, "start\nstate\nclose\n",
                                                  {"--heap", c.heap, "--date", test::kDay});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(StateText(run, "dnesni_jmeno"), c.names);
    EXPECT_EQ(test::OpsNamed(run.trace, "exit").at(0)["live_blocks"], 0);
  }
}

TEST(RunHeap, OnTheSmallestHeapTheProgramCopesAndGivesEverythingBack) {
  test::SmallPhone small;
  small.phone.Write(test::kSettings, test::SettingsFileBytes(small.settings));
  const test::RunResult run = test::RunScenario(
      small.phone, "start\nstate\ntick 3\ntoggle\ntoggle\nreconfig 4:\\ZBin\\etc\\Dorvel_ex.bcfg\nclose\n",
      {"--heap", "1K", "--date", test::kDay});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("simulated phone:"), std::string::npos) << run.err;
  // Start-up ran out: some of its buffers are missing.
  const auto states = test::OpsNamed(run.trace, "state");
  ASSERT_EQ(states.size(), 1u);
  int missing = 0;
  for (const char* buffer : {"ws_vsechno", "ws_poznamka", "ws_jmeno", "load_den", "next_den",
                             "dnesni_jmeno", "dnesni_poznamka"})
    missing += states[0][buffer].is_null() ? 1 : 0;
  EXPECT_GT(missing, 0);
  EXPECT_EQ(test::OpsNamed(run.trace, "image_released").size(), 1u);
  EXPECT_EQ(test::OpsNamed(run.trace, "exit").at(0)["live_blocks"], 0);
}

}  // namespace
}  // namespace dorvel
