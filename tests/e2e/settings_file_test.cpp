// The settings file end to end: where start-up finds or writes it (drive 4,
// else drive 0), short, long, unreadable and damaged files, failed
// allocations at start-up, and the reload after the file was deleted.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "settings/settings.h"
#include "support/alloc_sweep.h"
#include "support/phone_folder.h"
#include "support/settings_bytes.h"

namespace dorvel {
namespace {

using nlohmann::json;
using test::OpsNamed;
using test::PhoneFolder;
using test::RunScenario;

// Each test compares these strings exactly against the trace's successed_config_filename and the
// paths it opens, so their case and backslashes matter.
constexpr char kOn4[] = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";
constexpr char kOn0[] = "0:\\ZBin\\etc\\Dorvel_ex.bcfg";

using test::SettingsFileBytes;

// The exact file start-up should write when it has nothing better, so a freshly written file can
// be checked byte for byte.
std::string DefaultBytes() { return SettingsFileBytes(kDefaultSettings); }

// The default record with a change.
std::string Changed(const std::function<void(SettingsBlock&)>& change) {
  // A copy of the defaults, so the change never touches kDefaultSettings and every caller starts
  // from the same record.
  SettingsBlock block = kDefaultSettings;
  change(block);
  return SettingsFileBytes(block);
}

// Each script asks for state once, so exactly one "state" record is expected; when there is none,
// an empty json stands in and later lookups fail as mismatches instead of indexing an empty
// vector.
json OnlyState(const test::RunResult& run) {
  const auto states = OpsNamed(run.trace, "state");
  EXPECT_EQ(states.size(), 1u);
  return states.empty() ? json() : states[0];
}

// A clean run ends with status 0, a last trace record of exit with no live blocks left, and
// exactly one image released. The ASSERT only leaves this helper, so the caller goes on.
void ExpectCleanExit(const test::RunResult& run) {
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.trace.empty());
  EXPECT_EQ(run.trace.back(), (json{{"op", "exit"}, {"live_blocks", 0}}));
  EXPECT_EQ(OpsNamed(run.trace, "image_released").size(), 1u);
}

const char kStartStateClose[] = "start\nstate\nclose\n";

// The window size shows which record was in force: the defaults give 2 next_den entries, the
// changed record with maxPredict 2 gives 4.
TEST(SettingsFile, WhereStartUpFindsOrWritesIt) {
  const std::string changed = Changed([](SettingsBlock& s) { s.maxPredict = 2; });
  struct Case {
    const char* name;
    std::function<void(PhoneFolder&)> set_up;
    const char* script_head;  // before start
    const char* used;         // successed_config_filename
    std::optional<std::string> on4, on0;  // the files afterwards
    std::size_t window;  // next_den entries: 4 when the changed record (maxPredict 2) loaded
  };
  // The file columns are the drive 4 and drive 0 contents after the run; nullopt means no file
  // there.
  const Case cases[] = {
      {"no file, drive 4 writable: written there",
       [](PhoneFolder& p) { p.MakeFolder("4:\\ZBin\\etc"); p.MakeFolder("0:\\ZBin\\etc"); },
       "", kOn4, DefaultBytes(), std::nullopt, 2},
      {"drive 4 read-only: written on drive 0",
       [](PhoneFolder& p) { p.MakeFolder("4:\\ZBin\\etc"); p.MakeFolder("0:\\ZBin\\etc"); },
       "readonly 4 on\n", kOn0, std::nullopt, DefaultBytes(), 2},
      {"no folder on drive 4: written on drive 0",
       [](PhoneFolder& p) { p.MakeFolder("4:\\"); p.MakeFolder("0:\\ZBin\\etc"); },
       "", kOn0, std::nullopt, DefaultBytes(), 2},
      {"a folder in the file's place on drive 4: drive 0",
       [](PhoneFolder& p) { p.MakeFolder(kOn4); p.MakeFolder("0:\\ZBin\\etc"); },
       "", kOn0, std::nullopt, DefaultBytes(), 2},
      {"file on drive 0 only, drive 4 read-only: read from drive 0",
       [&](PhoneFolder& p) { p.MakeFolder("4:\\ZBin\\etc"); p.Write(kOn0, changed); },
       "readonly 4 on\n", kOn0, std::nullopt, changed, 4},
      {"file on drive 4 found without regard to case",
       [&](PhoneFolder& p) { p.Write("4:\\zbin\\ETC\\dorvel_EX.BCFG", changed); },
       "", kOn4, std::nullopt, std::nullopt, 4},
      {"neither drive usable: defaults in force, nothing written",
       [](PhoneFolder& p) { p.MakeFolder("4:\\ZBin\\etc"); },
       "readonly 4 on\n", "", std::nullopt, std::nullopt, 2},
  };
  // A fresh phone per case, so a file written in one case never decides where the next one reads.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhoneFolder phone;
    c.set_up(phone);
    // The head, such as "readonly 4 on", runs before start, so the drive state is already in force
    // when start-up looks for the file.
    const test::RunResult run = RunScenario(phone, std::string(c.script_head) + kStartStateClose);
    ExpectCleanExit(run);
    const json state = OnlyState(run);
    EXPECT_EQ(state["successed_config_filename"], c.used);
    // The branch is chosen by the word "case" in the name, so renaming that case moves it into the
    // other checks.
    if (std::string(c.name).find("case") == std::string::npos) {
      EXPECT_EQ(phone.Read(kOn4), c.on4);
      EXPECT_EQ(phone.Read(kOn0), c.on0);
    } else {
      // The file found under other letter case is read where it is, never rewritten.
      EXPECT_EQ(phone.Read("4:\\zbin\\ETC\\dorvel_EX.BCFG"), changed);  // left as it was
      EXPECT_FALSE(phone.Exists(kOn4));                                 // no second file
    }
    EXPECT_EQ(state["next_den"].size(), c.window);
  }
}

TEST(SettingsFile, ShortFileIsWrittenAnewLongFileIsKept) {
  const std::string changed = Changed([](SettingsBlock& s) {
    s.maxPredict = 2;
    s.cfgLngCodePage = 0;
    std::strcpy(s.cfghdr7.name, "Another label");
  });
  {
    // The long case adds 540 bytes to make 2000, so a full record is 1460 bytes and this file is
    // one byte short.
    SCOPED_TRACE("1459 bytes");
    PhoneFolder phone;
    phone.Write(kOn4, changed.substr(0, 1459));
    const test::RunResult run = RunScenario(phone, kStartStateClose);
    ExpectCleanExit(run);
    // Too short to load, so the file is replaced by the defaults and neither change holds: 2
    // entries, LNG_chngr 128.
    EXPECT_EQ(phone.Read(kOn4), DefaultBytes());  // the record in force: the defaults
    EXPECT_EQ(OnlyState(run)["next_den"].size(), 2u);
    EXPECT_EQ(OnlyState(run)["LNG_chngr"], 128);
  }
  {
    SCOPED_TRACE("2000 bytes");
    PhoneFolder phone;
    // Trailing bytes past the record; the load must ignore them and leave them in the file.
    const std::string long_file = changed + std::string(540, '\xAB');
    phone.Write(kOn4, long_file);
    const test::RunResult run = RunScenario(phone, kStartStateClose);
    ExpectCleanExit(run);
    EXPECT_EQ(phone.Read(kOn4), long_file);
    const json state = OnlyState(run);
    // The record loaded: maxPredict 2 gives 4 entries, and cfgLngCodePage 0 shows as LNG_chngr 0.
    EXPECT_EQ(state["next_den"].size(), 4u);
    EXPECT_EQ(state["LNG_chngr"], 0);
    EXPECT_EQ(state["successed_config_filename"], kOn4);
    // Code page RU/Int reads the Russian names file.
    bool namedays = false;
    // Any open of the names file counts, whatever its place among the opens.
    for (const json& open : OpsNamed(run.trace, "file_open"))
      namedays = namedays || open["path"] == "4:\\ZBin\\etc\\namedays.cfg";
    EXPECT_TRUE(namedays);
  }
}

TEST(SettingsFile, UnreadableFileIsWrittenAnewWithTheRecordInForce) {
  PhoneFolder phone;
  phone.Write(kOn4, Changed([](SettingsBlock& s) { s.maxPredict = 3; }));
  const test::RunResult run =
      RunScenario(phone, std::string("unreadable ") + kOn4 + " on\n" + kStartStateClose);
  ExpectCleanExit(run);
  // The run opens the same path twice with different flags, and the file ends up as the defaults
  // rather than the record that could not be read.
  const auto opens = OpsNamed(run.trace, "file_open");
  ASSERT_GE(opens.size(), 2u);
  EXPECT_EQ(opens[0], (json{{"op", "file_open"}, {"path", kOn4}, {"mode", 0x8000}, {"ok", true}}));
  EXPECT_EQ(opens[1], (json{{"op", "file_open"}, {"path", kOn4}, {"mode", 0x302}, {"ok", true}}));
  EXPECT_EQ(phone.Read(kOn4), DefaultBytes());
  // maxPredict 3 from the unreadable file is not in force: 2 entries as with the defaults.
  EXPECT_EQ(OnlyState(run)["next_den"].size(), 2u);
}

TEST(SettingsFile, DamagedValuesAreKeptAndUsedSafely) {
  struct Case {
    const char* name;
    std::function<void(SettingsBlock&)> damage;
    // Every maxPredict above the range gives 5 entries: 4, 200 and 0xFFFFFFFF are all used as 3,
    // since 3 + 2 = 5.
    std::size_t window;  // next_den entries: maxPredict as used + 2
    int lng_chngr;
  };
  const Case cases[] = {
      {"maxPredict 200", [](SettingsBlock& s) { s.maxPredict = 200; }, 5, 128},
      {"maxPredict 4", [](SettingsBlock& s) { s.maxPredict = 4; }, 5, 128},
      {"maxPredict 0xFFFFFFFF", [](SettingsBlock& s) { s.maxPredict = 0xFFFFFFFF; }, 5, 128},
      {"cfgLngCodePage 7", [](SettingsBlock& s) { s.cfgLngCodePage = 7; }, 2, 128},
      {"cfgLngCodePage 0x80000000",
       [](SettingsBlock& s) { s.cfgLngCodePage = 0x80000000; }, 2, 128},
      {"text values without a terminating zero",
       [](SettingsBlock& s) {
         std::memset(s.fontpath, 'F', sizeof s.fontpath);
         std::memset(s.fontpath_rmd, 'R', sizeof s.fontpath_rmd);
         std::memset(s.cfghdr81.name, 'L', sizeof s.cfghdr81.name);
       },
       2, 128},
      {"choices beyond their lists",
       [](SettingsBlock& s) {
         s.cfgShowIn = 77;
         s.shwRmnd = 5;
         s.shwName = 9;
         s.rlLoad = 3;
         s.fullfont = 0x12345601;
         s.fontalign = 9;
         s.enaScroll = 5;
       },
       2, 128},
      {"position and spacing out of range",
       [](SettingsBlock& s) {
         s.position = {-32768, 32767, -32768, 32767};
         s.fontspace = 1000;
         s.linespace = 1000;
       },
       2, 128},
      {"all bytes 0xFF", [](SettingsBlock& s) { std::memset(&s, 0xFF, sizeof s); }, 5, 128},
      {"all bytes 0", [](SettingsBlock& s) { std::memset(&s, 0, sizeof s); }, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhoneFolder phone;
    const std::string file = Changed(c.damage);
    phone.Write(kOn4, file);
    // After the damaged load, the script goes through ticks, two toggles, a reload and a locked
    // keypad, so every damaged value is used, not just read.
    const test::RunResult run = RunScenario(
        phone, std::string("start\nstate\ntick 3\ntoggle\ntoggle\nreconfig ") + kOn4 +
                   "\nkeypad locked\ntick\nclose\n");
    ExpectCleanExit(run);
    // The damaged file is never rewritten, even where its values are replaced in use.
    EXPECT_EQ(phone.Read(kOn4), file) << "the loaded record is kept byte for byte";
    const json state = OnlyState(run);
    EXPECT_EQ(state["next_den"].size(), c.window);
    EXPECT_EQ(state["LNG_chngr"], c.lng_chngr);
  }
}

TEST(SettingsFile, FailedAllocationsAtStartUpNeverCrashOrLeak) {
  // Start-up asks for a few dozen blocks; failing each in turn must leave a
  // program that runs and gives back what it holds.
  const long swept = test::SweepAllocationFailures([](long k) {
    PhoneFolder phone;
    phone.Write("4:\\ZBin\\etc\\jmena.cfg", "5.3:Kazimír\n6.3:Miroslav\n");
    phone.Write("4:\\ZBin\\etc\\remind.cfg", "5.3:Dentist\n");
    const test::RunResult run = RunScenario(
        phone, "date 2024-03-05\nfail alloc " + std::to_string(k) +
                   "\nstart\nstate\ntick 2\ntoggle\ntoggle\nclose\n");
    ExpectCleanExit(run);
    // Exactly one csm_create even when an allocation at start-up fails.
    EXPECT_EQ(OpsNamed(run.trace, "csm_create").size(), 1u);
    return test::AllocationFailureFired(run.trace);
  });
  EXPECT_GE(swept, 20);
}

TEST(SettingsFile, FailedScratchBufferTouchesNoFileOnDrive4) {
  // The very first allocation is LoadConfigData's scratch buffer for drive 4.
  PhoneFolder phone;
  phone.MakeFolder("4:\\ZBin\\etc");
  phone.MakeFolder("0:\\ZBin\\etc");
  // The first allocation fails, so drive 4 is never opened: the first open is drive 0, where the
  // defaults are written.
  const test::RunResult run = RunScenario(phone, std::string("fail alloc 1\n") + kStartStateClose);
  ExpectCleanExit(run);
  const auto opens = OpsNamed(run.trace, "file_open");
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens[0]["path"], kOn0);
  EXPECT_FALSE(phone.Exists(kOn4));
  EXPECT_EQ(phone.Read(kOn0), DefaultBytes());
  EXPECT_EQ(OnlyState(run)["successed_config_filename"], kOn0);
}

TEST(SettingsFile, DeletedFileIsWrittenAgainWithTheSettingsLastLoaded) {
  PhoneFolder phone;
  const std::string changed = Changed([](SettingsBlock& s) {
    s.maxPredict = 1;
    std::strcpy(s.cfghdr0.name, "Where");
  });
  phone.Write(kOn4, changed);
  // The file is deleted while running, then reloaded: it comes back as the record last loaded, not
  // the defaults, with a single message shown.
  const test::RunResult run = RunScenario(
      phone, std::string("start\ndelete ") + kOn4 + "\nreconfig " + kOn4 + "\nclose\n");
  ExpectCleanExit(run);
  EXPECT_EQ(phone.Read(kOn4), changed);
  EXPECT_EQ(OpsNamed(run.trace, "show_message").size(), 1u);
}

}  // namespace
}  // namespace dorvel
