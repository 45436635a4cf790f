// `dorvel run --image` with the real command: a small resident image runs,
// is released and costs what --stats says; each fault stops the run with a
// fault record, the function and the calls on the stack, status 1; images
// and options that cannot be used are refused before anything runs, status
// 2; and the phone image the build makes gives the host build's trace and
// screen for the README's examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/phone_folder.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kImages = DORVEL_TEST_IMAGE_DIR;
const std::string kResident = kImages + "/resident.elf";
const std::string kProductImage = DORVEL_PHONE_IMAGE_FILE;
// 8-byte aligned, not at a page's start: a failure repeats.
const std::string kBase = "0x00123008";
constexpr std::uint32_t kBaseValue = 0x00123008;

std::vector<std::string> ImageArgs(const std::string& image = kResident) {
  return {"--image", image, "--image-base", kBase};
}

TEST(ImageRun, AResidentImageRunsAndIsReleased) {
  PhoneFolder phone;
  const RunResult run = RunScenario(phone, "start\ntick 3\nclose\n", ImageArgs());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(OpSequence(run.trace),
            (std::vector<std::string>{"start", "csm_create", "message", "message", "message",
                                      "csm_close", "image_released", "exit"}));
  const Json& start = run.trace.front();
  EXPECT_EQ(start["load_address"], kBaseValue);
  EXPECT_NE(start["image"].get<std::string>().find("resident.elf"), std::string::npos);
  EXPECT_EQ(OpsNamed(run.trace, "csm_create")[0]["name"], "Test");
  EXPECT_EQ(run.trace.back()["live_blocks"], 0);
}

TEST(ImageRun, EveryLoadPlacesTheImageElsewhere) {
  std::set<std::uint64_t> bases;
  for (int i = 0; i < 2; ++i) {
    PhoneFolder phone;
    const RunResult run = RunScenario(phone, "start\nclose\n", {"--image", kResident});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::uint64_t base = run.trace.front()["load_address"];
    EXPECT_NE(base, 0u);
    EXPECT_EQ(base % 8, 0u);
    bases.insert(base);
  }
  EXPECT_EQ(bases.size(), 2u);
}

struct FaultCase {
  const char* message;
  const char* kind;
  const char* function;
  std::vector<std::string> extra;
};

TEST(ImageRun, AFaultStopsTheRunAndSaysWhere) {
  const FaultCase cases[] = {
      {"0x7001", "outside", "ReadOutside", {}},
      {"0x7002", "instruction_limit", "LoopForever", {"--max-instructions", "100000"}},
      {"0x7003", "freed_block", "WriteFreedBlock", {}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.kind);
    PhoneFolder phone;
    std::vector<std::string> args = ImageArgs();
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult run =
        RunScenario(phone, std::string("start\ntick\nmessage ") + c.message + "\ntick\nclose\n", args);
    EXPECT_EQ(run.status, 1);
    const auto faults = OpsNamed(run.trace, "fault");
    ASSERT_EQ(faults.size(), 1u) << run.err;
    EXPECT_EQ(faults[0]["kind"], c.kind);
    EXPECT_NE(faults[0]["function"].get<std::string>().find(c.function), std::string::npos);
    EXPECT_EQ(faults[0]["load_address"], kBaseValue);
    const std::uint64_t instruction = faults[0]["instruction"];
    EXPECT_GE(instruction, kBaseValue);
    // On standard error: the fault, its function, and the calls that led there.
    EXPECT_NE(run.err.find(c.function), std::string::npos) << run.err;
    // The calls as a list of their own under its heading: each an item of
    // its own line, not read as the wrapped message running on.
    std::istringstream lines(run.err);
    std::vector<std::string> listed;
    bool heading = false;
    for (std::string line; std::getline(lines, line);) {
      heading |= line == "the calls on the stack, innermost first:";
      if (line.find("called from") == std::string::npos) continue;
      EXPECT_TRUE(heading) << run.err;
      EXPECT_EQ(line.rfind("- called from 0x", 0), 0u) << run.err;
      listed.push_back(line);
    }
    ASSERT_FALSE(listed.empty()) << run.err;
    EXPECT_NE(listed.back().find("OnMessage"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("OnMessage"), std::string::npos) << run.err;
    // The program is called no more: the message after the fault's is not
    // delivered.
    const auto ops = OpSequence(run.trace);
    const auto fault_at = std::find(ops.begin(), ops.end(), "fault");
    EXPECT_EQ(std::find(fault_at, ops.end(), "message"), ops.end());
    EXPECT_EQ(run.trace.back()["op"], "exit");
  }
}

TEST(ImageRun, ImagesThatCannotBeLoadedAreRefusedBeforeAnything) {
  PhoneFolder phone;
  const fs::path dir = phone.dir();
  WriteHostFile(dir / "text.elf", "not an image\n");
  std::string bytes = ReadHostFile(kResident);
  ASSERT_GT(bytes.size(), 64u);
  std::string wide = bytes;
  wide[4] = 2;  // ELFCLASS64
  WriteHostFile(dir / "wide.elf", wide);
  WriteHostFile(dir / "cut.elf", bytes.substr(0, 200));
  fs::create_directory(dir / "folder.elf");
  struct Case {
    std::string image;
    const char* says;
  };
  const Case cases[] = {
      {(dir / "missing.elf").string(), "cannot be read"},
      {(dir / "folder.elf").string(), "cannot be read"},
      {(dir / "text.elf").string(), "not an ELF file"},
      {(dir / "wide.elf").string(), "64-bit"},
      {(dir / "cut.elf").string(), "past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    fs::remove(dir / "trace.jsonl");
    const RunResult run = RunScenario(phone, "start\nclose\n", {"--image", c.image});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--image"), std::string::npos) << run.err;
    EXPECT_TRUE(run.trace.empty());
  }
}

TEST(ImageRun, OptionsThatCannotBeUsedAreUsageErrors) {
  PhoneFolder phone;
  const std::vector<std::vector<std::string>> cases = {
      {"--image", kResident, "--image-base", "12"},          // not a multiple of 8
      {"--image", kResident, "--image-base", "0x10"},        // below the image's area
      {"--image", kResident, "--image-base", "0xfffffff8"},  // above it
      {"--image", kResident, "--image-base", "abc"},
      {"--image", kResident, "--max-instructions", "0"},
      {"--image-base", kBase},                               // no image
      {"--stats", "stats.jsonl"},                            // no image
      {"--image", kResident, "--stats", "-", "--trace", "-"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    std::vector<std::string> full = {"run", "--root", phone.root().string()};
    full.insert(full.end(), args.begin(), args.end());
    const RunResult run = RunDorvel(full, phone.dir());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(run.err.empty());
  }
}

TEST(ImageRun, StatsGiveTheCostOfEveryCallback) {
  PhoneFolder phone;
  std::vector<std::string> args = ImageArgs();
  args.insert(args.end(), {"--stats", "stats.jsonl"});
  const RunResult run = RunScenario(phone, "start\ntick 2\nmessage 0x7004\nclose\n", args);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto stats = ParseTrace(ReadHostFile(phone.dir() / "stats.jsonl"));
  ASSERT_EQ(OpSequence(stats), (std::vector<std::string>{"image", "start", "message", "message",
                                                         "message", "close", "functions"}));
  EXPECT_EQ(stats[0]["load_address"], kBaseValue);
  EXPECT_EQ(stats[2]["code"], 1);
  EXPECT_EQ(stats[4]["code"], 0x7004);
  for (std::size_t i = 1; i <= 5; ++i) {
    EXPECT_GT(stats[i]["instructions"].get<std::uint64_t>(), 0u) << i;
    EXPECT_GT(stats[i]["stack_depth"].get<std::uint64_t>(), 0u) << i;
  }
  EXPECT_EQ(stats[1]["services"]["CsmCreate"], 1);
  EXPECT_EQ(stats[5]["services"]["RunLater"], 1);
  // The block kept by 0x7004 is in use from then on.
  EXPECT_EQ(stats[3]["heap_in_use"], 0);
  EXPECT_GT(stats[4]["heap_in_use"].get<std::uint64_t>(), 100u);
  EXPECT_GE(stats[4]["heap_peak"], stats[4]["heap_in_use"]);
  // Per function, the costliest first, adding up to every callback's.
  std::uint64_t callbacks = 0, functions = 0;
  for (std::size_t i = 1; i <= 5; ++i) callbacks += stats[i]["instructions"].get<std::uint64_t>();
  std::uint64_t previous = ~0ull;
  bool on_message = false;
  for (const Json& f : stats[6]["functions"]) {
    const std::uint64_t count = f["instructions"];
    EXPECT_LE(count, previous);
    previous = count;
    functions += count;
    on_message |= f["name"].get<std::string>().find("OnMessage") != std::string::npos;
  }
  EXPECT_EQ(functions, callbacks);
  EXPECT_TRUE(on_message);
}

// The README's examples on the example phone, in both modes: the same trace
// (but the image's start record, which names the image) and the same screen.
TEST(ImageRun, ThePhoneImageGivesTheHostBuildsTraceAndScreen) {
  const fs::path built_phone = fs::path(DORVEL_BINARY_DIR) / "phone";
  ASSERT_TRUE(fs::exists(built_phone)) << "the example phone is built with dorvel";
  for (const char* date : {"2026-03-05", "2026-12-24"}) {
    SCOPED_TRACE(date);
    PhoneFolder scratch;
    std::vector<Json> traces[2];
    std::string screens[2];
    for (int mode = 0; mode < 2; ++mode) {
      const fs::path root = scratch.dir() / ("phone" + std::to_string(mode));
      fs::copy(built_phone, root, fs::copy_options::recursive);
      std::vector<std::string> args = {"run", "--root", root.string(), "--date", date,
                                       "--trace", "-", "--screenshot",
                                       "screen" + std::to_string(mode) + ".png"};
      if (mode == 1) args.insert(args.end(), {"--image", kProductImage, "--image-base", kBase});
      const RunResult run = RunDorvel(args, scratch.dir());
      ASSERT_EQ(run.status, 0) << run.err;
      traces[mode] = ParseTrace(run.out);
      screens[mode] = ReadHostFile(scratch.dir() / ("screen" + std::to_string(mode) + ".png"));
    }
    ASSERT_FALSE(traces[1].empty());
    traces[1].front().erase("image");
    traces[1].front().erase("load_address");
    ASSERT_EQ(traces[0].size(), traces[1].size());
    for (std::size_t i = 0; i < traces[0].size(); ++i) EXPECT_EQ(traces[0][i], traces[1][i]) << i;
    EXPECT_EQ(screens[0], screens[1]);
  }
}

}  // namespace
}  // namespace dorvel::test
