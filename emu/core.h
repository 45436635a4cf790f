// The phone's processor, emulated: an ARM926 core (ARMv5TE with Thumb, no
// Thumb-2) from the Unicorn engine, running the phone image in a 32-bit
// address space of a few regions, each backed by a host buffer so that the
// host reads and writes the program's memory in place:
//
//   the image's block   read, write, execute: exactly the loaded bytes
//   the stack           read, write; below it a gap that nothing maps
//   data regions        read, write: the firmware's memory placed for the
//                       program (its heap, the firmware's records), each
//                       judged by a watch (the heap: only blocks it holds)
//   the service traps   execute: one stub per firmware service
//
// Everything else is unmapped. Only the pages of the image's code are the
// engine's RAM; every other region is served through its I/O path from the
// host buffer, and the memory watch judges each access there. (Unicorn
// 2.0.1 takes every store to its RAM through its check for self-modifying
// code, and any memory hook takes every access off its fast path: both cost
// several times an I/O access. So the image's own reads and writes in the
// pages of its code, which a block of its own may touch anyway, are not
// checked for alignment.) The memory watch stops the program at its
// first access outside what it may touch, at a word or halfword access to an
// unaligned address (an ARMv5 core rotates or drops the low bits, so such
// code works differently on the phone than on any newer core; Unicorn
// 2.0.1 ignores the ARM926's alignment-check bit, SCTLR.A, so the watch
// checks the accesses itself, but only those it is handed whole: in the
// pages of a small image's code, which a hook watches. The engine serves an
// unaligned access to an I/O region in aligned pieces, a read as the two
// aligned words or halfwords around it and a write byte by byte, so one in
// the stack, the heap, the firmware's records or the image's last page
// reaches the watch as accesses that are all aligned and goes unnoticed),
// a jump
// outside the image and the traps, an undefined instruction (Thumb-2
// included), a stack running past its end and a callback running past its
// instruction budget; the fault names the address, the instruction and the
// return addresses on the stack.
//
// A firmware service is a trap: the image's import resolves to a stub in
// the trap region, and the core hands the call to the host's handler with
// the AAPCS arguments (r0-r3, then the caller's stack) and writes its result
// to r0. The stub is `bx lr`, the service run by the block hook as the stub
// starts; a service that may call the program (which needs the engine
// stopped) has `svc #0; bx lr`.
//
// Costs: instructions per callback (the traps' own apart) and per function
// of the image, services called, the stack's deepest point (the stack is
// filled with a pattern and read back).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "emu/elf_image.h"

struct uc_struct;
struct uc_context;

namespace dorvel::emu {

// Where the regions lie. The image's block goes anywhere in
// [kImageLow, kImageHigh), data regions in [kDataLow, kDataHigh); the
// stack and the traps are fixed. The stack lies lowest of all, its gap
// below it and 64 KiB free above it: the engine looks up the region of
// every access it serves through its I/O path, trying the lowest region
// before it searches the others, and most of those accesses are the
// stack's (4 % more messages a second than with the stack above the data).
inline constexpr std::uint32_t kImageLow = 0x00100000;
inline constexpr std::uint32_t kImageHigh = 0x40000000;
inline constexpr std::uint32_t kDataLow = 0x50000000;
inline constexpr std::uint32_t kDataHigh = 0x68000000;
inline constexpr std::uint32_t kStackTop = 0x000F0000;
inline constexpr std::uint32_t kStackBytes = 32 * 1024;
// Below the stack: accesses here are the stack running past its end.
inline constexpr std::uint32_t kStackGuardBytes = 64 * 1024;
inline constexpr std::uint32_t kTrapBase = 0x7FFF0000;
inline constexpr std::uint32_t kTrapBytes = 0x1000;
// Instructions one callback may run by default: far above any message.
inline constexpr std::uint64_t kDefaultMaxInstructions = 50'000'000;

enum class FaultKind {
  kOutside,             // read or write outside anything the program may touch
  kFreedBlock,          // read or write in a heap block the program freed
  kUnaligned,           // word or halfword access at an unaligned address
  kJump,                // execution outside the image and the traps
  kUndefined,           // an instruction the ARM926 does not have
  kSoftwareInterrupt,   // SVC or BKPT in the image: the firmware's own business
  kStackOverflow,       // below the stack's end
  kInstructionLimit,    // the callback ran past its instruction budget
};
// The kind as the trace's fault record names it ("outside", "freed_block",
// "unaligned", "jump", "undefined_instruction", "software_interrupt",
// "stack_overflow", "instruction_limit").
const char* FaultKindName(FaultKind kind);

struct Fault {
  FaultKind kind = FaultKind::kOutside;
  std::uint32_t address = 0;      // accessed or jumped to; for the others the instruction's
  std::uint32_t instruction = 0;  // the instruction that faulted (Thumb bit clear)
  unsigned size = 0;              // bytes accessed (memory faults)
  bool write = false;
  std::vector<std::uint32_t> backtrace;  // return addresses, innermost first
};

// How a data region's bytes stand for the memory watch.
enum class HeapBytes { kHeld, kFreed, kNotHeld };
class HeapWatch {
 public:
  virtual ~HeapWatch() = default;
  // How [address, address + size) stands: kHeld only when the whole range
  // lies in one block the program holds.
  virtual HeapBytes Classify(std::uint32_t address, std::uint32_t size) const = 0;
};

class Core;

// A call of a firmware service, as its handler sees it.
class ServiceCall {
 public:
  // The index-th word argument (0-based) as AAPCS passes it: r0-r3, then the
  // caller's stack. Variadic arguments continue the same sequence.
  std::uint32_t Argument(int index) const;
  // The word returned in r0.
  void Return(std::uint32_t value);
  Core& core() const { return core_; }

 private:
  friend class Core;
  explicit ServiceCall(Core& core) : core_(core) {}
  Core& core_;
};

// index: the trap's index (0 .. count-1 given to SetTraps).
using ServiceHandler = std::function<void(int index, ServiceCall& call)>;

// Thrown by Call when the program faulted.
class FaultError : public std::runtime_error {
 public:
  explicit FaultError(Fault fault);
  const Fault& fault() const { return fault_; }

 private:
  Fault fault_;
};

class Core {
 public:
  struct Options {
    std::uint64_t max_instructions = kDefaultMaxInstructions;
    // Instructions per function of the image.
    bool count_functions = true;
  };
  explicit Core(Options options);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The engine's page: regions are mapped in whole pages.
  std::uint32_t page_size() const { return page_size_; }

  // Maps the image's block of `image.block_size()` bytes at `base` (word
  // aligned, inside [kImageLow, kImageHigh)) and returns it for Place.
  // `image` names the functions; it must outlive the mapping.
  std::span<std::uint8_t> MapImage(std::uint32_t base, const ImageFile& image);
  // The image's block is released: from now on executing or touching it
  // faults.
  void UnmapImage();
  std::uint32_t image_base() const { return image_base_; }
  const ImageFile* image() const { return image_; }

  // Maps `pages` (a whole number of pages) at `base` (a page's start in
  // [kDataLow, kDataHigh)). The program may touch its first `bytes` bytes;
  // with a `watch`, only those the watch says it holds.
  void MapData(std::uint32_t base, std::span<std::uint8_t> pages, std::uint32_t bytes,
               const HeapWatch* watch);

  // Lays out `count` service traps; a call to trap i runs handler(i, ...).
  // A service in `reentering` may call the program (Call) while it runs:
  // the core leaves the emulator for it, which costs a little more.
  void SetTraps(int count, ServiceHandler handler, std::vector<bool> reentering = {});
  // The Thumb address of trap i (odd).
  std::uint32_t TrapAddress(int index) const;

  // Calls the function at `address` (odd: Thumb) with up to four word
  // arguments and returns r0. Called again from a service handler, it runs
  // a nested call on the same stack. Throws FaultError when the program
  // faults (the core then refuses further calls).
  std::uint32_t Call(std::uint32_t address, std::span<const std::uint32_t> args = {});

  // The host's view of [address, address + size) of the program's memory,
  // or none when it is not mapped in one piece.
  std::uint8_t* HostPointer(std::uint32_t address, std::uint32_t size);
  bool faulted() const { return faulted_; }

  // Costs of the last outermost Call.
  struct CallCost {
    std::uint64_t instructions = 0;   // the image's own, traps apart
    std::uint64_t services = 0;       // service calls
    std::uint32_t stack_depth = 0;    // bytes below the stack's top at the deepest
  };
  const CallCost& last_cost() const { return last_cost_; }
  // Calls of each trap during the last outermost Call.
  const std::vector<std::uint64_t>& last_service_calls() const { return service_calls_; }
  // Instructions of each function of the image since MapImage, by symbol
  // (index into image()->symbols()); instructions in no known function
  // under -1.
  std::vector<std::pair<int, std::uint64_t>> FunctionInstructions() const;
  // Total instructions since MapImage.
  std::uint64_t total_instructions() const;

  // The image's function that holds `address`, as "name+0xOFF", or the
  // address in hexadecimal when it lies in no function.
  std::string Describe(std::uint32_t address) const;
  // The name of that function as its source writes it, without its
  // parameters; empty when the address lies in none.
  std::string FunctionName(std::uint32_t address) const;

 private:
  struct Region {
    std::uint32_t base = 0, size = 0;        // the mapped pages
    std::uint32_t allowed_begin = 0, allowed_end = 0;  // what the program may touch
    std::uint8_t* host = nullptr;
  };
  struct Block {            // a translation block of the image, worked out once
    std::uint16_t size = 0;         // 0: not worked out
    std::uint16_t instructions = 0;
    std::uint32_t function = 0;     // symbol index; symbols().size(): none
    bool thumb = true;
  };
  friend class ServiceCall;
  friend struct CoreHooks;

  // A region the engine serves through its I/O path.
  struct IoRegion {
    Core* core = nullptr;
    std::uint32_t base = 0;        // of its pages
    std::uint8_t* host = nullptr;  // the bytes behind them
    std::uint32_t allowed_begin = 0, allowed_end = 0;  // what the program may touch
    const HeapWatch* watch = nullptr;  // within those, only what it holds
  };

  void Map(Region& region, std::uint32_t base, std::span<std::uint8_t> host, std::uint32_t perms);
  // Maps [base, base + size) of `region`'s pages through the I/O path;
  // `stack`: the stack's pages, every aligned access allowed.
  void MapIo(const Region& region, std::uint32_t base, std::uint32_t size, const HeapWatch* watch,
             bool stack = false);
  // Whether an access of an I/O region may go on; stops the program when not.
  bool Allow(const IoRegion& io, std::uint32_t address, unsigned size, bool write);
  void Run(std::uint32_t pc);
  void OnBlock(std::uint32_t address, std::uint32_t size);
  void OnBlockOutside(std::uint32_t address, std::uint32_t size);
  void OverBudget(std::uint32_t address);
  bool InImage(std::uint32_t address) const;
  // The size of the block running; 0 before the first.
  std::uint32_t RunningBlockSize() const;
  void WorkOut(Block& block, std::uint32_t address, std::uint32_t size);
  void OnAccess(std::uint32_t address, int size, bool write);
  void OnInvalid(std::uint32_t address, int size, int type);
  void OnInterrupt(std::uint32_t number);
  // Runs the handler of a service that does not call the program.
  void Serve(int index);
  void Stop(Fault fault);
  FaultKind Classify(std::uint32_t address, std::uint32_t size) const;
  // The instruction of the running block that accesses [address, +size).
  std::uint32_t FaultingInstruction(std::uint32_t address, unsigned size, bool write) const;
  std::uint32_t LastInstructionOfBlock() const;
  std::vector<std::uint32_t> Backtrace() const;
  std::uint32_t ReadRegister(int reg) const;
  void WriteRegister(int reg, std::uint32_t value);
  void FillStack();
  std::uint32_t MeasureStack();

  Options options_;
  uc_struct* uc_ = nullptr;
  std::uint32_t page_size_ = 4096;

  struct DataRegion {
    Region region;
    const HeapWatch* watch = nullptr;
  };

  Region image_region_, stack_region_, trap_region_;
  std::vector<DataRegion> data_regions_;
  std::vector<std::unique_ptr<IoRegion>> io_regions_;  // their addresses go to the engine
  std::uint64_t outside_hook_ = 0;     // pages of code the block shares with other bytes
  std::vector<std::uint8_t> image_pages_, stack_pages_, trap_pages_;
  const ImageFile* image_ = nullptr;
  std::uint32_t image_base_ = 0;

  ServiceHandler handler_;
  std::vector<bool> reentering_;
  int trap_count_ = 0;
  std::uint32_t return_address_ = 0;   // the stub a call returns to (even)
  int pending_trap_ = -1;              // a reentering service to run outside

  std::vector<Block> blocks_;          // by (address - image base) / 2
  std::vector<std::uint64_t> function_instructions_;  // by symbol index, last: none
  // The block running (0: none yet); the size only of one outside the
  // image (an image's block has it in its entry).
  std::uint32_t block_address_ = 0, block_size_ = 0;

  int depth_ = 0;                      // nested Calls
  std::vector<uc_context*> saved_;     // registers of the calls a nested one interrupts
  std::uint64_t callback_instructions_ = 0;
  std::uint64_t callback_services_ = 0;
  std::vector<std::uint64_t> service_calls_;
  CallCost last_cost_;
  std::uint32_t stack_filled_from_ = 0;  // below this the stack holds the pattern

  bool faulted_ = false;
  std::unique_ptr<Fault> fault_;       // the fault that stopped the run
  std::exception_ptr handler_error_;   // thrown by a handler inside the engine
};

}  // namespace dorvel::emu
