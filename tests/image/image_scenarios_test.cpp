// The end-to-end scenarios in both modes: each runs with the program built
// into dorvel and with the phone image on the emulated core (loaded at a
// fixed address, 8-byte aligned but not at a page's start), and the two
// give the same status, the same trace record for record (state records
// included; the image's start record also names the image) and the same
// screen. A loader or binding fault, a record read at the wrong offset,
// or a service that differs between the builds shows here first.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/marquee_phone.h"
#include "support/phone_folder.h"
#include "support/small_phone.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kProductImage = DORVEL_PHONE_IMAGE_FILE;
const std::string kBase = "0x00123008";

// Names in code page 866 (Кирилл, Мефодий) for the RU/Int code page.
const char kRussianNames[] = "5.3:\x8A\xA8\xE0\xA8\xAB\xAB, \x8C\xA5\xE4\xAE\xA4\xA8\xA9\n";

struct Scenario {
  const char* name;
  std::string script;
  // Changes the small phone before the run (none: as it is).
  std::function<void(SmallPhone&)> setup = nullptr;
  std::vector<std::string> extra = {};  // more options of dorvel run
  bool marquee = false;            // the marquee phone instead of the small one
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"start and messages", "start\nstate\ntick 3\nstate\nclose\n"},
      {"toggle", "start\ntick\ntoggle\ntick\nstate\ntoggle\ntick\nstate\nclose\n"},
      {"keypad", "start\nkeypad locked\ntick 2\nkeypad unlocked\ntick\nclose\n"},
      {"idle covered", "start\nidle hidden\ntick 2\nidle top\ntick\nidle none\ntick\nclose\n"},
      {"gate closed", "start\ngate closed\ntick 2\ngate open\ntick\nclose\n"},
      {"reload announced",
       "start\ntick\nput 4:\\ZBin\\etc\\jmena.cfg names.cfg\nannounce\ntick\nstate\nclose\n",
       [](SmallPhone& p) { WriteHostFile(p.phone.dir() / "names.cfg", "5.3:Cecilie\n"); }},
      {"reconfigure message", "start\ntick\nreconfig Dorvel_Refresher\ntick\nstate\nclose\n"},
      {"new day", "date 2026-03-05\nstart\ntick\ndate 2026-03-06\ntick 2\nstate\nclose\n"},
      {"year end", "date 2026-12-31\nstart\ntick\ndate 2027-01-01\ntick 2\nstate\nclose\n",
       [](SmallPhone& p) {
         p.phone.Write(kNames, "31.12:Silvestr\n1.1:Novy rok\n");
         p.phone.Write(kReminders, "1.1:Party\n");
       }},
      {"code page RU/Int", "start\ntick 2\nstate\nclose\n",
       [](SmallPhone& p) {
         p.settings.cfgLngCodePage = 0;
         p.phone.Write("4:\\ZBin\\etc\\namedays.cfg", kRussianNames);
       }},
      {"marquee", "start\ntick 6\nstate\nclose\n", nullptr, {}, true},
      {"wrap", "start\ntick 2\nstate\nclose\n",
       [](SmallPhone& p) {
         p.phone.Write(kNames, "5.3:Anna Bella Cecilie Dorota Eliska Frantiska Gabriela Hana\n");
       }},
      {"damaged settings", "start\ntick\nstate\nclose\n",
       [](SmallPhone& p) {
         p.write_settings = false;
         p.phone.Write(kSettings, std::string(100, '\x7f'));
       }},
      {"missing settings", "start\ntick\nstate\nclose\n",
       [](SmallPhone& p) { p.write_settings = false; }},
      {"missing glyphs", "start\ntick 2\nclose\n",
       [](SmallPhone& p) {
         p.RemoveGlyph(kFont, 'A');
         p.RemoveGlyph(kFont, 'n');
       }},
      {"missing day files", "start\ntick\nstate\nclose\n",
       [](SmallPhone& p) {
         fs::remove(p.phone.HostPath(kNames));
         fs::remove(p.phone.HostPath(kReminders));
       }},
      {"an allocation failure at start", "fail alloc 2\nstart\ntick 2\nstate\nclose\n"},
      {"an allocation failure in a message", "start\nfail alloc 1\ntick 2\nstate\nclose\n"},
      {"an allocation failure in a reload",
       "start\ntick\nfail alloc 3\nannounce\ntick\nstate\nclose\n"},
      {"a heap too small", "start\ntick 2\nstate\nclose\n", nullptr, {"--heap", "2K"}},
      {"left resident", "start\ntick 2\nstate\n"},
  };
  return scenarios;
}

struct ModeRun {
  RunResult run;
  std::string screen;
};

ModeRun RunMode(const Scenario& s, bool image) {
  std::optional<SmallPhone> small;
  std::optional<MarqueePhone> marquee;
  SmallPhone* phone = s.marquee ? &marquee.emplace() : &small.emplace();
  if (s.setup) s.setup(*phone);
  WriteHostFile(phone->phone.dir() / "script.txt", s.script);
  std::vector<std::string> args = {"--date", kDay, "--script", "script.txt", "--trace", "-",
                                   "--screenshot", "screen.png"};
  args.insert(args.end(), s.extra.begin(), s.extra.end());
  if (image) args.insert(args.end(), {"--image", kProductImage, "--image-base", kBase});
  ModeRun out;
  out.run = phone->Dorvel("run", args);
  out.run.trace = ParseTrace(out.run.out);
  if (fs::exists(phone->phone.dir() / "screen.png"))
    out.screen = ReadHostFile(phone->phone.dir() / "screen.png");
  return out;
}

TEST(ImageScenarios, TheImageGivesTheHostBuildsTraceAndScreen) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    const ModeRun host = RunMode(s, false);
    ModeRun image = RunMode(s, true);
    EXPECT_EQ(image.run.status, host.run.status) << image.run.err;
    ASSERT_FALSE(host.run.trace.empty()) << host.run.err;
    ASSERT_FALSE(image.run.trace.empty()) << image.run.err;
    Json& start = image.run.trace.front();
    EXPECT_EQ(start["load_address"], 0x00123008u);
    start.erase("image");
    start.erase("load_address");
    const std::size_t n = std::min(host.run.trace.size(), image.run.trace.size());
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(image.run.trace[i], host.run.trace[i]) << "record " << i;
    EXPECT_EQ(image.run.trace.size(), host.run.trace.size());
    EXPECT_FALSE(host.screen.empty());
    EXPECT_TRUE(image.screen == host.screen) << "the screens differ";
    // Neither run faulted: the comparison is of two working programs.
    EXPECT_TRUE(OpsNamed(image.run.trace, "fault").empty()) << image.run.err;
  }
}

}  // namespace
}  // namespace dorvel::test
