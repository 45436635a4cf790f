// `dorvel run` end to end: the real command on small phone folders, its
// scenario language, its checks before anything runs, and its trace.
#include <gtest/gtest.h>

#include <cstring>

#include "settings/settings.h"
#include "sim/png_codec.h"
#include "support/phone_folder.h"
#include "support/settings_bytes.h"

namespace dorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::OpsNamed;
using test::OpSequence;
using test::PhoneFolder;
using test::RunScenario;

// The settings file the program reads and writes on drive 4; a started program writes its defaults
// there, so the file's absence after a run shows that 'start' never ran.
constexpr char kSettings4[] = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";

// The exact bytes the settings file holds for kDefaultSettings, as the test helper lays them out;
// a fresh start with no settings file must write exactly these.
std::string DefaultSettingsBytes() { return test::SettingsFileBytes(kDefaultSettings); }

// A bare start and close: the trace opens with exactly the start record, holds one locked CSM
// marked first, and ends with the close, the image release and an exit record whose live_blocks of
// 0 says every block was given back.
TEST(RunCommand, StartsUnderTheLockAndGivesEverythingBackOnClose) {
  PhoneFolder phone;
  phone.MakeFolder("4:\\ZBin\\etc");
  const test::RunResult run = RunScenario(phone, "start\nclose\n");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.trace.empty());
  EXPECT_EQ(run.trace.front(), (json{{"op", "start"}}));

  const auto creates = OpsNamed(run.trace, "csm_create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0], (json{{"op", "csm_create"},
                              {"name", "Dorvel 0.59"},
                              {"locked", true},
                              {"marked_first", true}}));
  // The folder made above holds no settings file, so this file can only come from the program
  // writing its defaults at start-up; comparing whole bytes checks the layout as well as the
  // values.
  EXPECT_EQ(phone.Read(kSettings4), DefaultSettingsBytes());

  // Only the last three operations are pinned, so whatever happens between start-up and close may
  // change. The size check keeps ops.end() - 3 from stepping before the start of the vector.
  const std::vector<std::string> ops = OpSequence(run.trace);
  ASSERT_GE(ops.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(ops.end() - 3, ops.end()),
            (std::vector<std::string>{"csm_close", "image_released", "exit"}));
  EXPECT_EQ(run.trace.back(), (json{{"op", "exit"}, {"live_blocks", 0}}));
}

// With no --script the command acts as start, one tick, close. The trace goes to standard output
// ("-") and is parsed from run.out; the filter keeps only the life-cycle records, so draws and
// other records may vary without failing the test.
TEST(RunCommand, WithoutScriptStartsTicksOnceAndCloses) {
  PhoneFolder phone;
  phone.MakeFolder("4:\\ZBin\\etc");
  const test::RunResult run = test::RunDorvel(
      {"run", "--root", phone.root().string(), "--trace", "-", "--date", "2024-03-05"},
      phone.dir());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<json> trace = test::ParseTrace(run.out);
  std::vector<std::string> ops;
  for (const std::string& op : OpSequence(trace))
    if (op == "start" || op == "csm_create" || op == "message" || op == "csm_close" ||
        op == "image_released" || op == "exit")
      ops.push_back(op);
  EXPECT_EQ(ops, (std::vector<std::string>{"start", "csm_create", "message", "csm_close",
                                           "image_released", "exit"}));
  // The one message is code 1, the same code each 'tick' sends in the test of message codes below.
  EXPECT_EQ(OpsNamed(trace, "message")[0], (json{{"op", "message"}, {"code", 1}}));
}

// Every bad script fails with status 2, a message that begins "script.txt:LINE: ", an empty trace
// and no settings file, so the whole script is checked before its first line runs.
TEST(RunCommand, ScriptErrorsStopBeforeAnythingRuns) {
  struct Case {
    const char* script;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"start\nfrobnicate\nclose\n", 2, "unknown command 'frobnicate'"},
      {"tick\nstart\n", 1, "'tick' before 'start'"},
      {"message 5\nstart\n", 1, "before 'start'"},
      {"toggle\n", 1, "before 'start'"},
      {"reconfig x\n", 1, "before 'start'"},
      {"state\nstart\n", 1, "'state' before 'start'"},
      {"close\n", 1, "'close' before 'start'"},
      {"start\nstart\n", 2, "only once"},
      {"start\nclose\ntick\n", 3, "'tick' after 'close'"},
      {"start\nclose\nmessage 1\n", 3, "after 'close'"},
      {"start\nclose\nstate\n", 3, "'state' after 'close'"},
      {"start\nclose\nclose\n", 3, "only once"},
      {"start\nclose\nstart\n", 3, "only once"},
      {"start\nput 4:\\x.png missing.png\n", 2, "no such host file 'missing.png'"},
      {"put 4:\\..\\x.png script.txt\n", 1, "not a phone path"},
      {"put x.png script.txt\n", 1, "not a phone path"},
      {"delete 4:\\\n", 1, "not a phone path"},
      {"unreadable 4:\\a\\\\b on\n", 1, "not a phone path"},
      {"unreadable 4:\\a maybe\n", 1, "on or off"},
      {"readonly 4:\\ on\n", 1, "not a drive name"},
      {"readonly 4\n", 1, "takes 2 arguments, not 1"},
      {"date 2023-02-29\n", 1, "not a date"},
      {"date 2024-13-01\n", 1, "not a date"},
      {"date 24-1-1\n", 1, "not a date"},
      {"start\ntick 0\n", 2, "count from 1"},
      {"start\ntick many\n", 2, "count from 1"},
      {"start\ntick 1 2\n", 2, "takes 1 argument, not 2"},
      {"start\nmessage 0xZZ\n", 2, "decimal or 0x hex"},
      {"start\nmessage -1\n", 2, "decimal or 0x hex"},
      {"start\nmessage 0x100000000\n", 2, "decimal or 0x hex"},
      {"start\nmessage\n", 2, "takes 1 argument"},
      {"keypad maybe\n", 1, "locked or unlocked"},
      {"idle up\n", 1, "top, hidden or none"},
      {"gate ajar\n", 1, "open or closed"},
      {"fail alloc 0\n", 1, "1 or more"},
      {"fail memory 3\n", 1, "'fail' takes 'alloc K'"},
      {"screenshot\n", 1, "takes 1 argument"},
      {"repaint now\n", 1, "takes 0 arguments"},
      {"start now\n", 1, "takes 0 arguments"},
      // Comments, blank lines, CRLF and tabs still count as lines.
      {"# set-up\r\n\r\n  \t\r\n\tstart\r\n\tbogus\targ\r\n", 5, "unknown command 'bogus'"},
  };
  // A new phone folder for each case, so a settings file left by an earlier case cannot hide a
  // run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PhoneFolder phone;
    phone.MakeFolder("4:\\ZBin\\etc");
    const test::RunResult run = RunScenario(phone, c.script);
    EXPECT_EQ(run.status, 2);
    const std::string where = "script.txt:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(run.err.rfind(where, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(run.trace.empty());
    EXPECT_FALSE(phone.Exists(kSettings4)) << "the program ran";
  }
}

// Each vector is one bad command line: no --root, a root that does not exist, 2024-02-30, an
// unknown option and a missing script file. Each ends with status 2, a message on standard error
// and nothing on standard output; args.back() names the failing case.
TEST(RunCommand, BadOptionsExitWithStatusTwo) {
  PhoneFolder phone;
  const std::string root = phone.root().string();
  const std::vector<std::vector<std::string>> bad = {
      {"run"},
      {"run", "--root", (phone.dir() / "none").string()},
      {"run", "--root", root, "--date", "2024-02-30"},
      {"run", "--root", root, "--bogus"},
      {"run", "--root", root, "--script", "no-such-script.txt"},
  };
  for (const auto& args : bad) {
    const test::RunResult run = test::RunDorvel(args, phone.dir());
    EXPECT_EQ(run.status, 2) << args.back() << ": " << run.err;
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(run.out.empty());
  }
  // A trace that cannot be written is a step that failed, found before
  // anything runs: the program never wrote its settings.
  phone.MakeFolder("4:\\ZBin\\etc");
  // An unwritable trace is status 1, not the usage status 2. The etc folder exists, so a missing
  // settings file here comes from the program not running, not from having nowhere to write.
  const test::RunResult trace = test::RunDorvel(
      {"run", "--root", root, "--trace", (phone.dir() / "no" / "dir" / "t").string()},
      phone.dir());
  EXPECT_EQ(trace.status, 1) << trace.err;
  EXPECT_NE(trace.err.find("cannot write the trace"), std::string::npos) << trace.err;
  EXPECT_FALSE(phone.Exists("4:\\ZBin\\etc\\Dorvel_ex.bcfg")) << "the program ran";
  // --help is not an error: it exits 0 and prints the scenario language and the options to
  // standard output.
  const test::RunResult help = test::RunDorvel({"run", "--help"}, phone.dir());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("put PHONEPATH HOSTFILE"), std::string::npos);
  EXPECT_NE(help.out.find("--screenshot"), std::string::npos);
}

TEST(RunCommand, PutDeleteAndScreenshotsUseTheirFolders) {
  PhoneFolder phone;
  phone.MakeFolder("4:\\ZBin\\etc");
  // The script lives in a sub-folder; put's host files are relative to it,
  // screenshots to the current folder.
  test::WriteSolidPng(phone.dir() / "scripts" / "glyph.png", 4, 6, 10, 20, 30);
  // The script never says 'start'. The put still lands after 'readonly 4 on', creating
  // 4:\Fonts\New; the delete finds old.txt under a differently cased path; deleting a file that
  // was never there does not fail the run.
  test::WriteHostFile(phone.dir() / "scripts" / "s.txt",
                      "readonly 4 on\n"
                      "put 4:\\Fonts\\New\\2113.png glyph.png\n"
                      "put 4:\\ZBin\\etc\\old.txt glyph.png\n"
                      "delete 4:\\zbin\\ETC\\OLD.TXT\n"
                      "delete 4:\\ZBin\\etc\\never-there.txt\n"
                      "screenshot first.png\n");
  const test::RunResult good = test::RunDorvel(
      {"run", "--root", phone.root().string(), "--script", "scripts/s.txt", "--screenshot",
       "last.png", "--trace", "-"},
      phone.dir());
  ASSERT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(phone.Read("4:\\Fonts\\New\\2113.png"),
            test::ReadHostFile(phone.dir() / "scripts" / "glyph.png"));
  EXPECT_FALSE(phone.Exists("4:\\ZBin\\etc\\old.txt"));
  // Both the scripted screenshot and the final --screenshot come out as full 240 by 320 images
  // although the program never started.
  for (const char* shot : {"first.png", "last.png"}) {
    std::optional<sim::RgbaImage> image = sim::LoadPngFile(phone.dir() / shot);
    ASSERT_TRUE(image) << shot;
    EXPECT_EQ(image->width, 240);
    EXPECT_EQ(image->height, 320);
  }
  // A script that never starts the program still ends with the exit record.
  EXPECT_EQ(test::ParseTrace(good.out),
            (std::vector<json>{json{{"op", "exit"}, {"live_blocks", 0}}}));
}

TEST(RunCommand, PutThatCannotLandStopsTheRun) {
  PhoneFolder phone;
  phone.Write("4:\\file.txt", "a file, not a folder");
  test::WriteHostFile(phone.dir() / "g.png", "x");
  const test::RunResult run =
      RunScenario(phone, "put 4:\\file.txt\\g.png g.png\nstart\nclose\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("script.txt:1: cannot put", 0), 0u) << run.err;
  EXPECT_EQ(OpSequence(run.trace), (std::vector<std::string>{"exit"}));
}

// "--script -" reads the script from standard input, the third argument of RunDorvel. With no
// script folder, put's host file is looked up in the current folder.
TEST(RunCommand, ScriptFromStandardInput) {
  PhoneFolder phone;
  phone.MakeFolder("4:\\ZBin\\etc");
  test::WriteHostFile(phone.dir() / "host.txt", "from the current folder");
  const test::RunResult run = test::RunDorvel(
      {"run", "--root", phone.root().string(), "--script", "-", "--trace", "-"}, phone.dir(),
      "put 4:\\a.txt host.txt\nstart\nstate\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(phone.Read("4:\\a.txt"), "from the current folder");
  const std::vector<json> trace = test::ParseTrace(run.out);
  // No close: the program stays resident and still holds its blocks.
  EXPECT_TRUE(OpsNamed(trace, "csm_close").empty());
  ASSERT_EQ(OpsNamed(trace, "state").size(), 1u);
  // The exit record's live_blocks equals the state record's, so nothing is freed between 'state'
  // and the end of the script; it is above 0 because the program was never closed.
  EXPECT_GT(trace.back()["live_blocks"].get<int>(), 0);
  EXPECT_EQ(trace.back()["live_blocks"], OpsNamed(trace, "state")[0]["live_blocks"]);

  // A script from standard input still reports its line number; only the ":2: ..." part is
  // checked, not the name before it.
  const test::RunResult bad = test::RunDorvel(
      {"run", "--root", phone.root().string(), "--script", "-"}, phone.dir(), "start\nnope\n");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find(":2: unknown command 'nope'"), std::string::npos) << bad.err;
}

TEST(RunCommand, StateRecordHasEveryField) {
  PhoneFolder phone;
  phone.MakeFolder("4:\\ZBin\\etc");
  const test::RunResult run =
      RunScenario(phone, "date 2024-03-05\nstart\nstate\nclose\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto states = OpsNamed(run.trace, "state");
  ASSERT_EQ(states.size(), 1u);
  const json& state = states[0];
  for (const char* key :
       {"showAll", "LNG_chngr", "load_den", "load_mesic", "rmnd_den", "rmnd_mesic", "next_den",
        "next_mesic", "dnesni_jmeno", "dnesni_poznamka", "ws_jmeno", "ws_poznamka", "ws_vsechno",
        "png_jmeno", "successed_config_filename", "font_folder", "fullfont", "live_blocks"})
    EXPECT_TRUE(state.contains(key)) << key;
  // The state comes from the defaults written at start-up, so successed_config_filename names
  // kSettings4, the file just written.
  EXPECT_EQ(state["showAll"], 1);
  EXPECT_EQ(state["LNG_chngr"], 128);  // the default code page, CZ/SK
  EXPECT_EQ(state["successed_config_filename"], kSettings4);
  EXPECT_EQ(state["next_den"].size(), 2u);  // today and tomorrow with maxPredict 0
  EXPECT_GT(state["live_blocks"].get<int>(), 0);
}

// 'message' passes its code through: 4294967295 is the largest 32-bit value, and 0x100000000 is
// rejected in the script-error cases. 'toggle' sends 0xAAAC, 'tick 3' sends three 1s, and every
// 'reconfig' sends 0xDEAF, giving the nine codes expected below.
TEST(RunCommand, MessagesCarryTheirCodesAndData) {
  PhoneFolder phone;
  phone.MakeFolder("4:\\ZBin\\etc");
  const test::RunResult run = RunScenario(phone,
                                          "start\n"
                                          "message 0xDEAF\n"
                                          "message 4294967295\n"
                                          "toggle\n"
                                          "tick 3\n"
                                          "reconfig\n"
                                          // Trailing blanks belong to the text: no match.
                                          "reconfig 4:\\ZBin\\etc\\Dorvel_ex.bcfg  \n"
                                          "reconfig 4:\\ZBin\\etc\\Dorvel_ex.bcfg\n"
                                          "close\n");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<long long> codes;
  for (const json& m : OpsNamed(run.trace, "message")) codes.push_back(m["code"]);
  EXPECT_EQ(codes, (std::vector<long long>{0xDEAF, 4294967295LL, 0xAAAC, 1, 1, 1, 0xDEAF,
                                           0xDEAF, 0xDEAF}));
  // Only the reconfigure message naming the settings file reloads them.
  EXPECT_EQ(OpsNamed(run.trace, "show_message"),
            (std::vector<json>{json{{"op", "show_message"}, {"text", "Dorvel config updated!"}}}));
  // Even after the reload and the close, the exit record reports no live blocks.
  EXPECT_EQ(run.trace.back()["live_blocks"], 0);
}

}  // namespace
}  // namespace dorvel
