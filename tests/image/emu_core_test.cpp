// The emulated core on small images: a call that behaves runs and costs
// what it should; every fault of the memory watch stops the program and
// names the instruction, its function and the calls on the stack; service
// calls get their arguments as the ARM procedure-call standard passes them,
// the loader's three relocation kinds bind what they should, and a service
// may call back into the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "emu/thumb_code.h"
#include "image_fixture.h"

namespace dorvel::emu {
namespace {

using testing::LoadedImage;
using testing::ServiceIndex;

// Fixed places, so that a failure repeats: one 8-byte aligned but not at
// a page's start (the block shares its first page with bytes that are not
// the program's), one at a page's start.
constexpr std::uint32_t kOddBase = 0x00123008;
constexpr std::uint32_t kPageBase = 0x00200000;

TEST(EmuCore, ABehavingCallRunsAndIsCounted) {
  for (std::uint32_t base : {kOddBase, kPageBase}) {
    SCOPED_TRACE(base);
    LoadedImage image("faults.elf", base);
    EXPECT_EQ(image.Main({0}), 120u);
    const auto& cost = image.core.last_cost();
    EXPECT_GT(cost.instructions, 100u);
    EXPECT_LT(cost.instructions, 1000u);
    EXPECT_EQ(cost.services, 2u);  // malloc, free
    EXPECT_GT(cost.stack_depth, 0u);
    EXPECT_LT(cost.stack_depth, 256u);
    EXPECT_EQ(image.core.last_service_calls()[ServiceIndex("malloc")], 1u);
    // The instructions are those of main and Behave.
    // (The PLT's stubs and the veneer to main lie in no function.)
    std::uint64_t counted = 0, behave = 0;
    for (auto [symbol, count] : image.core.FunctionInstructions()) {
      counted += count;
      if (symbol >= 0 && image.file.symbols()[symbol].name.find("Behave") != std::string::npos)
        behave = count;
    }
    EXPECT_EQ(counted, cost.instructions);
    EXPECT_GT(behave, cost.instructions / 2);
    // Called again: the same cost, the stack measured afresh.
    const auto first = cost;
    EXPECT_EQ(image.Main({0}), 120u);
    EXPECT_EQ(image.core.last_cost().instructions, first.instructions);
    EXPECT_EQ(image.core.last_cost().stack_depth, first.stack_depth);
  }
}

struct FaultCase {
  std::uint32_t which;
  FaultKind kind;
  const char* function;     // where the faulting instruction is
  std::int64_t address;     // -1: the instruction's own; -2: anything; else exact
  bool write;
};

TEST(EmuCore, EveryFaultStopsTheProgramAndNamesWhere) {
  const std::uint32_t heap_start = kDataLow + 8;  // the first block the test heap gives
  const FaultCase cases[] = {
      {1, FaultKind::kOutside, "ReadOutside", 0x10, false},
      {2, FaultKind::kOutside, "WriteBeforeBlock", kOddBase - 4, true},
      {3, FaultKind::kFreedBlock, "ReadFreedBlock", heap_start + 4, false},
      {4, FaultKind::kOutside, "ReadPastBlock", heap_start + 16, false},
      {5, FaultKind::kUnaligned, "ReadUnalignedWord", -2, false},
      {6, FaultKind::kUnaligned, "WriteUnalignedHalfword", -2, true},
      {7, FaultKind::kJump, "JumpNowhere", 0x30000000, false},
      {8, FaultKind::kJump, "JumpIntoHeap", heap_start, false},
      {9, FaultKind::kUndefined, "RunThumb2", -1, false},
      {10, FaultKind::kStackOverflow, "Recurse", -2, true},
      {11, FaultKind::kInstructionLimit, "LoopForever", -1, false},
      {12, FaultKind::kSoftwareInterrupt, "CallFirmwareDirectly", -1, false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.function);
    LoadedImage image("faults.elf", kOddBase, {.max_instructions = 200'000});
    Fault fault;
    try {
      image.Main({c.which});
      ADD_FAILURE() << "no fault";
      continue;
    } catch (const FaultError& error) {
      fault = error.fault();
    }
    EXPECT_STREQ(FaultKindName(fault.kind), FaultKindName(c.kind));
    const std::string where = image.core.Describe(fault.instruction);
    EXPECT_NE(where.find(c.function), std::string::npos) << where;
    if (c.address == -1) {
      EXPECT_EQ(fault.address, fault.instruction);
    }
    if (c.address >= 0) {
      EXPECT_EQ(fault.address, static_cast<std::uint32_t>(c.address));
    }
    if (c.kind == FaultKind::kUnaligned) {
      EXPECT_NE(fault.address % 4, 0u);
    }
    // The instruction named is the one that faulted, not its block's first:
    // for a memory fault a load or store of that direction, for a jump the
    // branch through a register.
    const std::uint8_t* code = image.core.HostPointer(fault.instruction, 2);
    ASSERT_NE(code, nullptr);
    const auto half = static_cast<std::uint16_t>(code[0] | code[1] << 8);
    if (c.kind == FaultKind::kJump) {
      EXPECT_EQ(half & 0xFF00, 0x4700) << std::hex << half;
    } else if (fault.size != 0) {
      EXPECT_EQ(fault.write, c.write);
      const MemoryOperand operand = ThumbOperand(half, fault.instruction, [](unsigned) { return 0u; });
      EXPECT_TRUE(operand.valid) << std::hex << half;
      EXPECT_EQ(operand.write, fault.write) << std::hex << half;
    }
    // The backtrace reaches main, which called the faulting function (the
    // exported main is the linker's ARM veneer to the Thumb __real_main).
    bool main_seen = false;
    for (std::uint32_t address : fault.backtrace)
      main_seen |= image.core.Describe(address).rfind("__real_main+", 0) == 0;
    EXPECT_TRUE(main_seen) << [&] {
      std::string text;
      for (std::uint32_t address : fault.backtrace) text += image.core.Describe(address) + " ";
      return text;
    }();
    // A program that faulted runs no more.
    EXPECT_THROW(image.Main({0}), std::logic_error);
  }
}

TEST(EmuCore, AReleasedImageCannotRun) {
  LoadedImage image("faults.elf", kPageBase);
  ASSERT_EQ(image.Main({0}), 120u);
  image.core.UnmapImage();
  try {
    image.Main({0});
    FAIL() << "ran a released image";
  } catch (const FaultError& error) {
    EXPECT_EQ(error.fault().kind, FaultKind::kJump);
    EXPECT_EQ(error.fault().address, kPageBase + (image.file.main_entry() & ~1u));
  }
}

TEST(EmuCore, ServicesGetTheirArgumentsAndBindingsHold) {
  LoadedImage image("all_services.elf", kOddBase);
  // The image takes strlen's address: a GOT entry the loader fills by name.
  const int strlen_index = ServiceIndex("strlen");
  EXPECT_TRUE(std::any_of(image.file.relocations().begin(), image.file.relocations().end(),
                          [&](const Relocation& r) {
                            return r.kind == Relocation::Kind::kGlobalData && r.service == strlen_index;
                          }));
  // It imports every service.
  EXPECT_EQ(image.file.imports().size(), std::size(kServiceNames));

  std::vector<std::string> called;
  std::vector<std::vector<std::uint32_t>> arguments;
  std::uint32_t on_message_result = 0;
  image.on_service = [&](int index, ServiceCall& call) {
    called.emplace_back(kServiceNames[index]);
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 7; ++i) words.push_back(call.Argument(i));
    arguments.push_back(words);
    if (kServiceNames[index] == "strlen") call.Return(1234);
    if (kServiceNames[index] == "CsmCreate") {
      // The firmware calls the new CSM's message callback from inside.
      std::uint32_t on_message;
      std::memcpy(&on_message, image.core.HostPointer(words[0], 4), 4);
      const std::uint32_t args[] = {0, 0};
      on_message_result = image.core.Call(on_message, args);
      call.Return(77);
    }
    return kServiceNames[index] != "malloc" && kServiceNames[index] != "free";
  };
  // CsmCreate calls back into the program: the core leaves the engine for it.
  std::vector<bool> reentering(std::size(kServiceNames), false);
  reentering[ServiceIndex("CsmCreate")] = true;
  image.core.SetTraps(static_cast<int>(std::size(kServiceNames)),
                      [&](int index, ServiceCall& call) { image.Serve(index, call); }, reentering);

  // main returns what strlen answered through the pointer.
  EXPECT_EQ(image.Main(), 1234u);
  EXPECT_EQ(on_message_result, 1u);

  // Every service once, in the header's order, then strlen again.
  std::vector<std::string> expected(std::begin(kServiceNames), std::end(kServiceNames));
  expected.emplace_back("strlen");
  EXPECT_EQ(called, expected);
  ASSERT_EQ(arguments.size(), expected.size());

  auto args_of = [&](std::string_view name) { return arguments[ServiceIndex(name)]; };
  // Register arguments, and those past the fourth on the caller's stack.
  struct Expect {
    const char* service;
    int index;
    std::uint32_t value;
  };
  const Expect values[] = {
      {"FileRead", 0, 11},   {"FileRead", 2, 12},      {"FileSeek", 0, 41},
      {"FileSeek", 1, 42},   {"FileSeek", 2, 2},       {"malloc", 0, 51},
      {"realloc", 1, 71},    {"sprintf", 2, 91},       {"sprintf", 3, 92},
      {"sprintf", 4, 93},    {"sprintf", 6, 94},       {"WsAlloc", 0, 171},
      {"WsTruncate", 1, 201}, {"WsAppendUnit", 1, 211}, {"WsToUtf8", 3, 231},
      {"ImageDraw", 0, 261}, {"ImageDraw", 1, 262},    {"CanvasRestore", 1, 281},
      {"CanvasRestore", 4, 284}, {"CanvasRestore", 5, 1}, {"CsmFind", 0, 331},
      {"GuiOnTop", 0, 411},  {"ShowMessage", 0, 431},
  };
  for (const Expect& e : values)
    EXPECT_EQ(args_of(e.service)[e.index], e.value) << e.service << " argument " << e.index;
  // The fifth argument of FileSeek is the same error word as the fourth.
  EXPECT_EQ(args_of("FileSeek")[4], args_of("FileSeek")[3]);
  // Pointers into the image point at its data: the format strings.
  auto text_at = [&](std::uint32_t address) {
    const auto* p = image.core.HostPointer(address, 1);
    return p == nullptr ? std::string("(unmapped)") : std::string(reinterpret_cast<const char*>(p));
  };
  EXPECT_EQ(text_at(args_of("sprintf")[1]), "%d %d %d %s %d");
  EXPECT_EQ(text_at(args_of("sprintf")[5]), "text");
  EXPECT_EQ(text_at(args_of("WsFormat")[1]), "%s%w");
}

}  // namespace
}  // namespace dorvel::emu
