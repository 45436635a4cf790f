// Allocation failures swept through start-up, a reload, a toggle, a new day
// and a year end, on the example phone the build lays out and on a small
// phone of the tests. Every allocation of each step fails once, in its own
// run (K rises until the failure no longer fires): the run ends cleanly,
// gives every block back, and a reload afterwards brings back exactly what
// a run without the failure shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "redraw_fixture.h"
#include "support/alloc_sweep.h"
#include "support/phone_folder.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

enum class Phone { kExample, kSmall };

struct Scenario {
  const char* name;
  // The script up to the failing step, then the step; per phone, as the
  // phones' calendars have their interesting days at different dates.
  std::string example_before, small_before;
  std::string step;
  // After start-up a buffer whose allocation failed stays none for the
  // program's life; after any later step a reload brings everything back.
  bool recovers = true;
};

const Scenario kScenarios[] = {
    {"StartUp", "date 2026-03-05\n", "date 2024-03-05\n", "start\ntick\n", false},
    {"Reload", "date 2026-03-05\nstart\ntick\n", "date 2024-03-05\nstart\ntick\n",
     "reconfig Dorvel_Refresher\ntick\n"},
    {"Toggle", "date 2026-03-05\nstart\ntick\n", "date 2024-03-05\nstart\ntick\n",
     "toggle\ntick\ntoggle\ntick\n"},
    {"NewDay", "date 2026-03-05\nstart\ntick\ndate 2026-03-06\n",
     "date 2024-03-05\nstart\ntick\ndate 2024-03-06\n", "tick\ntick\n"},
    {"YearEnd", "date 2026-12-31\nstart\ntick\ndate 2027-01-01\n",
     "date 2024-12-31\nstart\ntick\ndate 2025-01-01\n", "tick\ntick\n"},
};

// The failure, if any, is taken back after the step ("fail alloc" with a
// count never reached replaces one that has not fired); the reload and the
// state record show what the program holds then.
std::string Script(const Scenario& s, Phone phone, long k) {
  std::string script = phone == Phone::kExample ? s.example_before : s.small_before;
  if (k > 0) script += "fail alloc " + std::to_string(k) + "\n";
  script += s.step;
  script += "fail alloc 1000000000\nreconfig Dorvel_Refresher\ntick\nstate\nclose\n";
  return script;
}

// A small phone with glyphs, names and reminders around 5 March and the
// year end, and a window of two days so that it crosses the year.
void LaySmallPhone(const redraw::RedrawPhone& phone) {
  phone.WriteSettings([](SettingsBlock& s) { s.maxPredict = 1; });
  phone.Write(redraw::kJmena, "31.12:Silvestr\n1.1:Nový rok\n2.1:Karina\n5.3:Anna\n6.3:Bob\n");
  phone.Write(redraw::kRemind, "5.3:Meet\n1.1:Party\n31.12:Fireworks\n");
}

// The example phone as the build laid it out, copied: a run may write into
// its phone folder.
void CopyExamplePhone(const PhoneFolder& phone) {
  const fs::path example = fs::path(DORVEL_BINARY_DIR) / "phone";
  ASSERT_TRUE(fs::exists(example / "4" / "ZBin" / "etc" / "Dorvel_ex.bcfg"))
      << "the build lays out the example phone in " << example;
  fs::copy(example, phone.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

const char* const kShownFields[] = {"ws_vsechno", "dnesni_jmeno", "dnesni_poznamka", "png_jmeno",
                                    "font_folder", "showAll"};

class AllocationSweep : public ::testing::TestWithParam<std::tuple<Phone, Scenario>> {};

TEST_P(AllocationSweep, EveryAllocationFailsOnceAndTheProgramRecovers) {
  const auto& [which, scenario] = GetParam();
  redraw::RedrawPhone phone;
  if (which == Phone::kExample)
    CopyExamplePhone(phone);
  else
    LaySmallPhone(phone);

  const RunResult clean = RunScenario(phone, Script(scenario, which, 0));
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::vector<json> clean_states = OpsNamed(clean.trace, "state");
  ASSERT_EQ(clean_states.size(), 1u);
  EXPECT_FALSE(AllocationFailureFired(clean.trace));
  // The scenario shows something worth losing.
  EXPECT_FALSE(clean_states[0]["ws_vsechno"].get<std::string>().empty());

  const long swept = SweepAllocationFailures([&](long k) {
    const RunResult run = RunScenario(phone, Script(scenario, which, k));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<json> exits = OpsNamed(run.trace, "exit");
    EXPECT_EQ(exits.size(), 1u);
    if (!exits.empty()) {
      EXPECT_EQ(exits[0]["live_blocks"], 0);
    }
    EXPECT_EQ(OpsNamed(run.trace, "csm_create").size(), 1u);
    const std::vector<json> states = OpsNamed(run.trace, "state");
    EXPECT_EQ(states.size(), 1u);
    if (scenario.recovers && states.size() == 1) {
      for (const char* field : kShownFields)
        EXPECT_EQ(states[0][field], clean_states[0][field]) << field;
    }
    return AllocationFailureFired(run.trace);
  });
  // Every step allocates: a sweep that tried nothing would prove nothing.
  EXPECT_GE(swept, 1);
  std::cout << "allocations swept: " << swept << "\n";
  RecordProperty("allocations_swept", static_cast<int>(swept));
}

std::string Name(const ::testing::TestParamInfo<AllocationSweep::ParamType>& info) {
  return std::string(std::get<0>(info.param) == Phone::kExample ? "ExamplePhone" : "SmallPhone") +
         std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Steps, AllocationSweep,
                         ::testing::Combine(::testing::Values(Phone::kExample, Phone::kSmall),
                                            ::testing::ValuesIn(kScenarios)),
                         Name);

}  // namespace
}  // namespace dorvel::test
