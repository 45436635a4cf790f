// The emulated core. Unicorn reports a memory fault with the address of the
// translation block it happened in, not of the instruction; the block hook
// keeps the running block, and the faulting instruction is the one of the
// block whose operands, in the registers as they stand (the engine keeps
// them exact at every memory access), give the faulting address
// (thumb_code.h).
#include "emu/core.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "emu/thumb_code.h"

namespace dorvel::emu {
namespace {

constexpr std::uint32_t kStackPattern = 0xA5A5A5A5;
constexpr std::uint16_t kThumbSvc = 0xDF00;        // svc #0
constexpr std::uint16_t kThumbReturn = 0x4770;     // bx lr
constexpr std::uint16_t kThumbUndefined = 0xDEFE;  // permanently undefined on ARMv5
constexpr std::size_t kMaxBacktrace = 32;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK)
    throw std::runtime_error(std::string("emulator: ") + what + ": " + uc_strerror(err));
}

// "ns::Function(int, char*)" -> "ns::Function".
std::string WithoutParameters(std::string name) {
  if (name.empty() || name.back() != ')') return name;
  int depth = 0;
  for (std::size_t i = name.size(); i-- > 0;) {
    if (name[i] == ')') ++depth;
    if (name[i] == '(' && --depth == 0) return name.substr(0, i);
  }
  return name;
}

}  // namespace

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kOutside: return "outside";
    case FaultKind::kFreedBlock: return "freed_block";
    case FaultKind::kUnaligned: return "unaligned";
    case FaultKind::kJump: return "jump";
    case FaultKind::kUndefined: return "undefined_instruction";
    case FaultKind::kSoftwareInterrupt: return "software_interrupt";
    case FaultKind::kStackOverflow: return "stack_overflow";
    case FaultKind::kInstructionLimit: return "instruction_limit";
  }
  return "unknown";
}

FaultError::FaultError(Fault fault)
    : std::runtime_error(std::string("the program faulted: ") + FaultKindName(fault.kind)),
      fault_(std::move(fault)) {}

// The engine's callbacks, forwarding to the core.
struct CoreHooks {
  // Defined after Core::OnBlock, which it takes in.
  static void Block(uc_engine*, std::uint64_t address, std::uint32_t size, void* core);
  static void Access(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t,
                     void* core) {
    static_cast<Core*>(core)->OnAccess(static_cast<std::uint32_t>(address), size,
                                       type == UC_MEM_WRITE);
  }
  static bool Invalid(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t,
                      void* core) {
    static_cast<Core*>(core)->OnInvalid(static_cast<std::uint32_t>(address), size, type);
    return false;
  }
  static void Interrupt(uc_engine*, std::uint32_t number, void* core) {
    static_cast<Core*>(core)->OnInterrupt(number);
  }
  // The I/O regions: the watch first, then the host's bytes.
  static std::uint64_t Read(uc_engine*, std::uint64_t offset, unsigned size, void* region) {
    const auto& io = *static_cast<Core::IoRegion*>(region);
    const auto address = io.base + static_cast<std::uint32_t>(offset);
    return io.core->Allow(io, address, size, false) ? Load(io.host + offset, size) : 0;
  }
  static void Write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                    void* region) {
    const auto& io = *static_cast<Core::IoRegion*>(region);
    const auto address = io.base + static_cast<std::uint32_t>(offset);
    if (io.core->Allow(io, address, size, true)) Store(io.host + offset, size, value);
  }
  // The stack: the program may touch all of it (its end is a gap nothing
  // maps), so only an unaligned access needs the watch. Most of the
  // program's accesses are here.
  static std::uint64_t StackRead(uc_engine*, std::uint64_t offset, unsigned size, void* region) {
    const auto& io = *static_cast<Core::IoRegion*>(region);
    if (Aligned(offset, size) && !io.core->fault_) return Load(io.host + offset, size);
    return Read(nullptr, offset, size, region);
  }
  static void StackWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                         void* region) {
    const auto& io = *static_cast<Core::IoRegion*>(region);
    if (Aligned(offset, size) && !io.core->fault_) return Store(io.host + offset, size, value);
    Write(nullptr, offset, size, value, region);
  }
  // (The stack's pages start a page, so an offset's alignment is its
  // address's.)
  static bool Aligned(std::uint64_t offset, unsigned size) {
    return (size != 2 && size != 4) || (offset & (size - 1)) == 0;
  }
  // The access's bytes, as the engine's sizes are: no call for a copy.
  static std::uint64_t Load(const std::uint8_t* p, unsigned size) {
    switch (size) {
      case 1: return *p;
      case 2: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
      case 4: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
      default: { std::uint64_t v = 0; std::memcpy(&v, p, size); return v; }
    }
  }
  static void Store(std::uint8_t* p, unsigned size, std::uint64_t value) {
    switch (size) {
      case 1: *p = static_cast<std::uint8_t>(value); return;
      case 2: { const auto v = static_cast<std::uint16_t>(value); std::memcpy(p, &v, 2); return; }
      case 4: { const auto v = static_cast<std::uint32_t>(value); std::memcpy(p, &v, 4); return; }
      default: std::memcpy(p, &value, size); return;
    }
  }
};

Core::Core(Options options) : options_(options) {
  Check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "opening the ARM core");
  // The phone's core: ARMv5TE. Unicorn's default would take Thumb-2 too.
  Check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926), "choosing the ARM926");
  std::uint32_t page = 0;
  Check(uc_ctl_get_page_size(uc_, &page), "reading the page size");
  page_size_ = page;

  stack_pages_.assign(kStackBytes, 0);
  stack_region_ = {kStackTop - kStackBytes, kStackBytes, kStackTop - kStackBytes, kStackTop,
                   stack_pages_.data()};
  MapIo(stack_region_, stack_region_.base, stack_region_.size, nullptr, true);
  std::memset(stack_pages_.data(), 0xA5, stack_pages_.size());
  stack_filled_from_ = kStackBytes;

  uc_hook hook;
  Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&CoreHooks::Block), this, 1, 0),
        "hooking blocks");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&CoreHooks::Invalid),
                    this, 1, 0),
        "hooking faults");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&CoreHooks::Interrupt), this,
                    1, 0),
        "hooking traps");
}

Core::~Core() {
  for (uc_context* context : saved_) uc_context_free(context);
  if (uc_ != nullptr) uc_close(uc_);
}

void Core::Map(Region& region, std::uint32_t base, std::span<std::uint8_t> host,
               std::uint32_t perms) {
  if (base % page_size_ != 0 || host.size() % page_size_ != 0 || host.empty())
    throw std::logic_error("emulator: a region must be whole pages");
  Check(uc_mem_map_ptr(uc_, base, host.size(), perms, host.data()), "mapping memory");
  region.base = base;
  region.size = static_cast<std::uint32_t>(host.size());
  region.allowed_begin = base;
  region.allowed_end = base + region.size;
  region.host = host.data();
}

void Core::MapIo(const Region& region, std::uint32_t base, std::uint32_t size,
                 const HeapWatch* watch, bool stack) {
  auto io = std::make_unique<IoRegion>();
  io->core = this;
  io->base = base;
  io->host = region.host + (base - region.base);
  io->allowed_begin = region.allowed_begin;
  io->allowed_end = region.allowed_end;
  io->watch = watch;
  Check(uc_mmio_map(uc_, base, size, stack ? &CoreHooks::StackRead : &CoreHooks::Read, io.get(),
                    stack ? &CoreHooks::StackWrite : &CoreHooks::Write, io.get()),
        "mapping memory");
  io_regions_.push_back(std::move(io));
}

bool Core::Allow(const IoRegion& io, std::uint32_t address, unsigned size, bool write) {
  if (fault_) return false;  // stopping already
  std::optional<FaultKind> kind;
  if ((size == 2 || size == 4) && (address & (size - 1)) != 0) {
    kind = FaultKind::kUnaligned;
  } else if (address < io.allowed_begin || address - io.allowed_begin >= io.allowed_end - io.allowed_begin ||
             size > io.allowed_end - address) {
    kind = Classify(address, size);
  } else if (io.watch != nullptr) {
    const HeapBytes bytes = io.watch->Classify(address, size);
    if (bytes != HeapBytes::kHeld)
      kind = bytes == HeapBytes::kFreed ? FaultKind::kFreedBlock : FaultKind::kOutside;
  }
  if (!kind) return true;
  Fault fault;
  fault.kind = *kind;
  fault.address = address;
  fault.size = size;
  fault.write = write;
  fault.instruction = FaultingInstruction(address, size, write);
  Stop(std::move(fault));
  return false;
}

std::span<std::uint8_t> Core::MapImage(std::uint32_t base, const ImageFile& image) {
  const std::uint32_t size = image.block_size();
  if (image_region_.size != 0) throw std::logic_error("emulator: an image is already mapped");
  if (base % 4 != 0 || base < kImageLow || base >= kImageHigh || size > kImageHigh - base)
    throw std::invalid_argument("the image cannot be loaded at " + Hex(base) +
                                ": the block must be word-aligned and lie in " + Hex(kImageLow) +
                                " .. " + Hex(kImageHigh));
  const std::uint32_t first = base / page_size_ * page_size_;
  const std::uint32_t end = (base + size + page_size_ - 1) / page_size_ * page_size_;
  image_pages_.assign(end - first, 0);
  image_region_ = {first, end - first, base, base + size, image_pages_.data()};
  // The engine's RAM: the pages of the code, and the block's whole pages
  // after them (its data, read far more often than written). The rest, and
  // the bytes that share those pages but are not the block's, are watched.
  const std::uint32_t ram_begin = (base + image.code_begin()) / page_size_ * page_size_;
  const std::uint32_t ram_end =
      std::max((base + image.code_end() + page_size_ - 1) / page_size_ * page_size_,
               (base + size) / page_size_ * page_size_);
  if (ram_begin > first) MapIo(image_region_, first, ram_begin - first, nullptr);
  Check(uc_mem_map_ptr(uc_, ram_begin, ram_end - ram_begin, UC_PROT_ALL,
                       image_pages_.data() + (ram_begin - first)),
        "mapping the image");
  if (end > ram_end) MapIo(image_region_, ram_end, end - ram_end, nullptr);
  if (ram_begin < base || ram_end > base + size) {
    // A small image whose code shares a page with bytes that are not its
    // own: a hook watches every access (slower, but such images are small).
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                      reinterpret_cast<void*>(&CoreHooks::Access), this, ram_begin, ram_end - 1),
          "watching the image's pages");
    outside_hook_ = hook;
  }
  image_ = &image;
  image_base_ = base;
  blocks_.assign(size / 2 + 1, Block{});
  function_instructions_.assign(image.symbols().size() + 1, 0);
  return {image_pages_.data() + (base - first), size};
}

void Core::UnmapImage() {
  if (image_region_.size == 0) return;
  Check(uc_mem_unmap(uc_, image_region_.base, image_region_.size), "releasing the image");
  if (outside_hook_ != 0) uc_hook_del(uc_, outside_hook_);
  outside_hook_ = 0;
  image_region_ = Region{};
}

void Core::MapData(std::uint32_t base, std::span<std::uint8_t> pages, std::uint32_t bytes,
                   const HeapWatch* watch) {
  if (base < kDataLow || base >= kDataHigh || pages.size() > kDataHigh - base || bytes > pages.size())
    throw std::logic_error("emulator: a data region outside the data area");
  if (base % page_size_ != 0 || pages.size() % page_size_ != 0 || pages.empty())
    throw std::logic_error("emulator: a region must be whole pages");
  DataRegion data;
  data.region = {base, static_cast<std::uint32_t>(pages.size()), base, base + bytes, pages.data()};
  data.watch = watch;
  data_regions_.push_back(data);
  MapIo(data.region, base, data.region.size, watch);
}

void Core::SetTraps(int count, ServiceHandler handler, std::vector<bool> reentering) {
  if (count < 0 || (static_cast<std::uint32_t>(count) + 1) * 4 > kTrapBytes)
    throw std::logic_error("emulator: too many service traps");
  if (trap_region_.size == 0) {
    trap_pages_.assign(kTrapBytes, 0);
    Map(trap_region_, kTrapBase, trap_pages_, UC_PROT_READ | UC_PROT_EXEC);
    // The program may run the stubs, never read or write them.
    trap_region_.allowed_end = trap_region_.allowed_begin;
  }
  auto put = [&](std::uint32_t offset, std::uint16_t half) {
    std::memcpy(trap_pages_.data() + offset, &half, 2);
  };
  // A service that may call the program is an SVC, which leaves the engine;
  // the others are served by the block hook as their stub starts, with no
  // exception raised (an SVC costs the engine more than most services do).
  reentering.resize(count, false);
  for (std::uint32_t at = 0; at < kTrapBytes; at += 2) put(at, kThumbUndefined);
  for (int i = 0; i <= count; ++i) {
    put(4 * i, i < count && reentering[i] ? kThumbSvc : kThumbReturn);
    put(4 * i + 2, kThumbReturn);
  }
  trap_count_ = count;
  return_address_ = kTrapBase + 4 * count;
  handler_ = std::move(handler);
  reentering_ = std::move(reentering);
  service_calls_.assign(count, 0);
  // The stubs changed: forget any code translated from the old ones.
  uc_ctl_remove_cache(uc_, kTrapBase, kTrapBase + kTrapBytes);
}

std::uint32_t Core::TrapAddress(int index) const { return (kTrapBase + 4 * index) | 1; }

std::uint8_t* Core::HostPointer(std::uint32_t address, std::uint32_t size) {
  auto in = [&](const Region& r) -> std::uint8_t* {
    if (r.size != 0 && address >= r.base && address - r.base <= r.size &&
        size <= r.size - (address - r.base))
      return r.host + (address - r.base);
    return nullptr;
  };
  if (auto* p = in(image_region_)) return p;
  if (auto* p = in(stack_region_)) return p;
  for (const DataRegion& data : data_regions_)
    if (auto* p = in(data.region)) return p;
  return nullptr;
}

std::uint32_t Core::ReadRegister(int reg) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, reg, &value);
  return value;
}

void Core::WriteRegister(int reg, std::uint32_t value) { uc_reg_write(uc_, reg, &value); }

std::uint32_t ServiceCall::Argument(int index) const {
  if (index < 4) return core_.ReadRegister(UC_ARM_REG_R0 + index);
  const std::uint32_t sp = core_.ReadRegister(UC_ARM_REG_SP);
  const std::uint32_t at = sp + 4 * static_cast<std::uint32_t>(index - 4);
  std::uint32_t word = 0;
  if (const std::uint8_t* p = core_.HostPointer(at, 4)) std::memcpy(&word, p, 4);
  return word;
}

void ServiceCall::Return(std::uint32_t value) { core_.WriteRegister(UC_ARM_REG_R0, value); }

void Core::FillStack() {
  std::memset(stack_pages_.data() + stack_filled_from_, 0xA5, kStackBytes - stack_filled_from_);
  stack_filled_from_ = kStackBytes;
}

std::uint32_t Core::MeasureStack() {
  std::uint32_t untouched = 0;
  while (untouched + 4 <= kStackBytes) {
    std::uint32_t word;
    std::memcpy(&word, stack_pages_.data() + untouched, 4);
    if (word != kStackPattern) break;
    untouched += 4;
  }
  stack_filled_from_ = untouched;
  return kStackBytes - untouched;
}

std::uint32_t Core::Call(std::uint32_t address, std::span<const std::uint32_t> args) {
  if (faulted_) throw std::logic_error("emulator: the program has faulted");
  if (args.size() > 4) throw std::logic_error("emulator: more than four arguments");
  const bool outermost = depth_ == 0;
  std::uint32_t sp = kStackTop;
  if (!outermost) {
    // The interrupted call's registers come back when this one returns.
    if (saved_.size() < static_cast<std::size_t>(depth_)) {
      uc_context* context = nullptr;
      Check(uc_context_alloc(uc_, &context), "saving registers");
      saved_.push_back(context);
    }
    Check(uc_context_save(uc_, saved_[depth_ - 1]), "saving registers");
    sp = (ReadRegister(UC_ARM_REG_SP) - 8) & ~7u;
  } else {
    FillStack();
    callback_instructions_ = 0;
    callback_services_ = 0;
    std::fill(service_calls_.begin(), service_calls_.end(), 0);
  }
  for (std::size_t i = 0; i < args.size(); ++i) WriteRegister(UC_ARM_REG_R0 + static_cast<int>(i), args[i]);
  WriteRegister(UC_ARM_REG_SP, sp);
  WriteRegister(UC_ARM_REG_LR, return_address_ | 1);
  ++depth_;
  try {
    Run(address);
  } catch (...) {
    --depth_;
    throw;
  }
  --depth_;
  const std::uint32_t result = ReadRegister(UC_ARM_REG_R0);
  if (!outermost) {
    Check(uc_context_restore(uc_, saved_[depth_ - 1]), "restoring registers");
  } else {
    last_cost_ = {callback_instructions_, callback_services_, MeasureStack()};
  }
  return result;
}

void Core::Run(std::uint32_t pc) {
  for (;;) {
    pending_trap_ = -1;
    block_address_ = 0;
    block_size_ = 0;
    const uc_err err = uc_emu_start(uc_, pc, return_address_, 0, 0);
    if (handler_error_) {
      faulted_ = true;
      std::exception_ptr error = std::exchange(handler_error_, nullptr);
      std::rethrow_exception(error);
    }
    if (!fault_ && err != UC_ERR_OK) {
      Fault fault;
      const std::uint32_t at = ReadRegister(UC_ARM_REG_PC);
      fault.kind = err == UC_ERR_INSN_INVALID ? FaultKind::kUndefined : FaultKind::kOutside;
      fault.address = at;
      fault.instruction = at & ~1u;
      fault.backtrace = Backtrace();
      fault_ = std::make_unique<Fault>(std::move(fault));
    }
    if (fault_) {
      faulted_ = true;
      throw FaultError(*fault_);
    }
    if (pending_trap_ >= 0) {
      const int index = std::exchange(pending_trap_, -1);
      ServiceCall call(*this);
      try {
        handler_(index, call);
      } catch (...) {
        faulted_ = true;
        throw;
      }
      if (faulted_) throw FaultError(*fault_);
      pc = ReadRegister(UC_ARM_REG_PC) | 1;  // the stub's bx lr
      continue;
    }
    return;
  }
}

void Core::Stop(Fault fault) {
  if (!fault_) {
    fault.backtrace = Backtrace();
    fault_ = std::make_unique<Fault>(std::move(fault));
  }
  uc_emu_stop(uc_);
}

// Runs before every block, so kept to the least: the block's size is its
// entry's (the blocks outside the image keep theirs in block_size_), and the
// total is summed from the functions' counts when asked for, so that a
// block costs two additions and a comparison.
void Core::OnBlock(std::uint32_t address, std::uint32_t size) {
  const std::uint32_t offset = address - image_region_.allowed_begin;
  if (offset < image_region_.allowed_end - image_region_.allowed_begin) [[likely]] {
    block_address_ = address;
    Block& block = blocks_[offset / 2];
    if (block.size != size) [[unlikely]] WorkOut(block, address, size);
    callback_instructions_ += block.instructions;
    function_instructions_[block.function] += block.instructions;
    if (callback_instructions_ > options_.max_instructions) [[unlikely]] OverBudget(address);
    return;
  }
  OnBlockOutside(address, size);
}

void CoreHooks::Block(uc_engine*, std::uint64_t address, std::uint32_t size, void* core) {
  static_cast<Core*>(core)->OnBlock(static_cast<std::uint32_t>(address), size);
}

void Core::OverBudget(std::uint32_t address) {
  Fault fault;
  fault.kind = FaultKind::kInstructionLimit;
  fault.address = fault.instruction = address;
  Stop(std::move(fault));
}

bool Core::InImage(std::uint32_t address) const {
  return address - image_region_.allowed_begin < image_region_.allowed_end - image_region_.allowed_begin;
}

std::uint32_t Core::RunningBlockSize() const {
  if (block_address_ == 0) return 0;
  if (!InImage(block_address_)) return block_size_;
  return blocks_[(block_address_ - image_region_.allowed_begin) / 2].size;
}

std::uint64_t Core::total_instructions() const {
  std::uint64_t total = 0;
  for (std::uint64_t count : function_instructions_) total += count;
  return total;
}

void Core::WorkOut(Block& block, std::uint32_t address, std::uint32_t size) {
  // Worked out once per block (again only if the engine translates a block
  // of another length there): its instructions and its function.
  const bool thumb = (ReadRegister(UC_ARM_REG_CPSR) & 0x20) != 0;
  const std::uint8_t* code = image_region_.host + (address - image_region_.base);
  const std::uint32_t limit = std::min(size, image_region_.allowed_end - address);
  std::uint32_t count = 0;
  for (std::uint32_t at = 0; at < limit; ++count) {
    if (!thumb) { at += 4; continue; }
    std::uint16_t half;
    std::memcpy(&half, code + at, 2);
    at += ThumbLength(half);
  }
  block.size = size;
  block.instructions = count;
  block.thumb = thumb;
  const ImageSymbol* symbol = image_->FunctionAt(address - image_base_);
  // Without the counts per function, every block adds to the one slot of
  // no known function, which nobody reads then.
  block.function = symbol != nullptr && options_.count_functions
                       ? static_cast<std::uint32_t>(symbol - image_->symbols().data())
                       : static_cast<std::uint32_t>(image_->symbols().size());
}

void Core::OnBlockOutside(std::uint32_t address, std::uint32_t size) {
  // A stub, from its start or from its bx lr after an SVC.
  block_address_ = address;
  block_size_ = size;
  const std::uint32_t trap = address - kTrapBase;
  if (trap < kTrapBytes && trap % 2 == 0 && trap / 4 <= static_cast<std::uint32_t>(trap_count_)) {
    const std::uint32_t index = trap / 4;
    if (trap % 4 == 0 && index < static_cast<std::uint32_t>(trap_count_) && !reentering_[index])
      Serve(static_cast<int>(index));
    return;
  }
  // Mapped and executable, but neither the image's block nor a trap: the
  // image's pages around its block, or the middle of a stub. The block
  // kept is the one that jumped here.
  Fault fault;
  fault.kind = FaultKind::kJump;
  fault.address = address;
  fault.instruction = LastInstructionOfBlock();
  Stop(std::move(fault));
}

FaultKind Core::Classify(std::uint32_t address, std::uint32_t size) const {
  const std::uint32_t stack_bottom = stack_region_.base;
  if (address < stack_bottom && stack_bottom - address <= kStackGuardBytes)
    return FaultKind::kStackOverflow;
  for (const DataRegion& data : data_regions_) {
    if (data.watch != nullptr && address - data.region.base < data.region.size &&
        data.watch->Classify(address, size) == HeapBytes::kFreed)
      return FaultKind::kFreedBlock;
  }
  return FaultKind::kOutside;
}

void Core::OnAccess(std::uint32_t address, int size, bool write) {
  // Only on the pages of a small image's code that hold bytes not its own.
  if (fault_) return;
  const auto bytes = static_cast<std::uint32_t>(size);
  std::optional<FaultKind> kind;
  if ((bytes == 2 || bytes == 4) && (address & (bytes - 1)) != 0) {
    kind = FaultKind::kUnaligned;
  } else if (address - image_region_.allowed_begin >=
                 image_region_.allowed_end - image_region_.allowed_begin ||
             bytes > image_region_.allowed_end - address) {
    kind = FaultKind::kOutside;
  }
  if (!kind) return;
  Fault fault;
  fault.kind = *kind;
  fault.address = address;
  fault.size = bytes;
  fault.write = write;
  fault.instruction = FaultingInstruction(address, bytes, write);
  Stop(std::move(fault));
}

void Core::OnInvalid(std::uint32_t address, int size, int type) {
  Fault fault;
  fault.address = address;
  fault.size = static_cast<unsigned>(size);
  if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
    fault.kind = FaultKind::kJump;
    fault.instruction = LastInstructionOfBlock();
  } else {
    fault.kind = Classify(address, fault.size);
    fault.write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
    fault.instruction = FaultingInstruction(address, fault.size, fault.write);
  }
  Stop(std::move(fault));
}

void Core::Serve(int index) {
  if (fault_ || handler_error_) return;  // stopping already
  ++service_calls_[index];
  ++callback_services_;
  ServiceCall call(*this);
  try {
    handler_(index, call);
  } catch (...) {
    handler_error_ = std::current_exception();
    uc_emu_stop(uc_);
  }
}

void Core::OnInterrupt(std::uint32_t number) {
  const std::uint32_t pc = ReadRegister(UC_ARM_REG_PC);
  if (number == 2) {  // SVC: pc is the instruction after it
    const std::uint32_t trap = pc - 2 - kTrapBase;
    if (trap < kTrapBytes && trap % 4 == 0 && trap / 4 < static_cast<std::uint32_t>(trap_count_)) {
      // Only a service that may call the program has an SVC in its stub: it
      // runs outside the engine.
      const int index = static_cast<int>(trap / 4);
      ++service_calls_[index];
      ++callback_services_;
      pending_trap_ = index;
      uc_emu_stop(uc_);
      return;
    }
  }
  Fault fault;
  fault.kind = number == 1 ? FaultKind::kUndefined : FaultKind::kSoftwareInterrupt;
  const bool thumb = (ReadRegister(UC_ARM_REG_CPSR) & 0x20) != 0;
  fault.instruction = number == 2 ? pc - (thumb ? 2 : 4) : pc;
  fault.address = fault.instruction;
  Stop(std::move(fault));
}

std::uint32_t Core::FaultingInstruction(std::uint32_t address, unsigned size, bool write) const {
  if (!InImage(block_address_)) return block_address_;
  const Block& block = blocks_[(block_address_ - image_region_.allowed_begin) / 2];
  const std::uint8_t* code = image_region_.host + (block_address_ - image_region_.base);
  const std::uint32_t limit = std::min(RunningBlockSize(), image_region_.allowed_end - block_address_);
  std::uint32_t registers[15];
  for (int i = 0; i < 13; ++i) registers[i] = ReadRegister(UC_ARM_REG_R0 + i);
  registers[13] = ReadRegister(UC_ARM_REG_SP);
  registers[14] = ReadRegister(UC_ARM_REG_LR);
  const auto reg = [&](unsigned n) { return registers[n]; };
  // The first instruction of the block whose operands reach the address:
  // the ones before it have run, and (but for a register they changed since)
  // reach elsewhere.
  for (std::uint32_t at = 0; at < limit;) {
    MemoryOperand operand;
    std::uint32_t length;
    if (!block.thumb) {
      std::uint32_t word;
      std::memcpy(&word, code + at, 4);
      operand = ArmOperand(word, block_address_ + at, reg);
      length = 4;
    } else {
      std::uint16_t half;
      std::memcpy(&half, code + at, 2);
      length = ThumbLength(half);
      if (length == 2) operand = ThumbOperand(half, block_address_ + at, reg);
    }
    if (operand.Holds(address, size, write)) return block_address_ + at;
    at += length;
  }
  return block_address_;
}

std::uint32_t Core::LastInstructionOfBlock() const {
  if (block_address_ == 0) return ReadRegister(UC_ARM_REG_LR) & ~1u;
  if (!InImage(block_address_)) return block_address_;
  const std::uint8_t* code = image_region_.host + (block_address_ - image_region_.base);
  const std::uint32_t limit = std::min(RunningBlockSize(), image_region_.allowed_end - block_address_);
  std::uint32_t last = 0;
  const Block& block = blocks_[(block_address_ - image_region_.allowed_begin) / 2];
  const bool arm = !block.thumb;
  for (std::uint32_t at = 0; at < limit;) {
    last = at;
    if (arm) {
      at += 4;
    } else {
      std::uint16_t half;
      std::memcpy(&half, code + at, 2);
      at += ThumbLength(half);
    }
  }
  return block_address_ + last;
}

std::vector<std::uint32_t> Core::Backtrace() const {
  std::vector<std::uint32_t> trace;
  auto return_address = [&](std::uint32_t word) -> bool {
    const std::uint32_t address = word & ~1u;
    if (address - image_region_.allowed_begin >= image_region_.allowed_end - image_region_.allowed_begin ||
        address - image_region_.allowed_begin < 4)
      return false;
    const std::uint8_t* code = image_region_.host + (address - image_region_.base);
    if (word & 1) return ThumbCallBefore(code);
    if (address % 4 != 0) return false;
    std::uint32_t before;
    std::memcpy(&before, code - 4, 4);
    return ArmCallBefore(before);
  };
  const std::uint32_t lr = ReadRegister(UC_ARM_REG_LR);
  if (return_address(lr)) trace.push_back(lr & ~1u);
  // A stack that ran past its end is read from its end.
  const std::uint32_t sp = std::max(ReadRegister(UC_ARM_REG_SP), stack_region_.base);
  if (sp <= kStackTop) {
    for (std::uint32_t at = sp & ~3u; at + 4 <= kStackTop; at += 4) {
      std::uint32_t word;
      std::memcpy(&word, stack_pages_.data() + (at - stack_region_.base), 4);
      if (return_address(word)) trace.push_back(word & ~1u);
    }
  }
  // A deep recursion: its innermost and outermost calls.
  if (trace.size() > kMaxBacktrace)
    trace.erase(trace.begin() + kMaxBacktrace / 2, trace.end() - kMaxBacktrace / 2);
  return trace;
}

std::vector<std::pair<int, std::uint64_t>> Core::FunctionInstructions() const {
  std::vector<std::pair<int, std::uint64_t>> counts;
  if (!options_.count_functions) return counts;
  for (std::size_t i = 0; i < function_instructions_.size(); ++i) {
    if (function_instructions_[i] == 0) continue;
    const int symbol = i + 1 == function_instructions_.size() ? -1 : static_cast<int>(i);
    counts.emplace_back(symbol, function_instructions_[i]);
  }
  return counts;
}

std::string Core::FunctionName(std::uint32_t address) const {
  if (image_ == nullptr) return {};
  const std::uint32_t offset = address - image_base_;
  if (offset >= image_->block_size()) return {};
  const ImageSymbol* symbol = image_->FunctionAt(offset);
  return symbol != nullptr ? WithoutParameters(Demangle(symbol->name)) : std::string();
}

std::string Core::Describe(std::uint32_t address) const {
  std::string text = FunctionName(address);
  if (text.empty()) return Hex(address);
  const std::uint32_t offset = address - image_base_ - image_->FunctionAt(address - image_base_)->offset;
  if (offset != 0) {
    char plus[16];
    std::snprintf(plus, sizeof plus, "+0x%x", offset);
    text += plus;
  }
  return text;
}

}  // namespace dorvel::emu
