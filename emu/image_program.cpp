// The phone image on the simulated phone: loading, the service binding (the
// image's counterpart of the host build's sim/firmware.cpp: each trap reads
// its AAPCS arguments and calls the phone's service), faults and costs.
#include "emu/image_program.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "emu/program_layout32.h"
#include "emu/services.h"
#include "sim/phone.h"

namespace dorvel::emu {
namespace {

using sim::Address;

std::vector<std::uint8_t> ReadImageFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ImageError("it cannot be read");
  std::vector<std::uint8_t> bytes;
  // One byte past the cap is enough to refuse a file that is too long.
  bytes.resize(ImageFile::kMaxFileBytes + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) throw ImageError("it cannot be read");
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// A place for the image's block that differs from run to run, so that a
// relocation the loader missed cannot go unnoticed: 8-byte aligned, and
// mostly not at a page's start.
std::uint32_t RandomBase(std::uint32_t block_size) {
  std::random_device random;
  const std::uint32_t slots = (kImageHigh - kImageLow - block_size) / 8;
  return kImageLow + 8 * static_cast<std::uint32_t>(random() % slots);
}

// The variadic arguments of sprintf and WsFormat, past the fixed ones: the
// next words of the AAPCS sequence (a long and a pointer are a word each on
// the phone).
class ImageVariadicArgs final : public sim::VariadicArgs {
 public:
  ImageVariadicArgs(ServiceCall& call, int first) : call_(call), next_(first) {}
  std::uint32_t Int() override { return call_.Argument(next_++); }
  std::uint64_t Long() override { return call_.Argument(next_++); }
  Address Pointer() override { return call_.Argument(next_++); }

 private:
  ServiceCall& call_;
  int next_;
};

int Signed(std::uint32_t word) { return static_cast<int>(word); }

// Whether the heap byte at `address` holds the pattern free space a freed
// block left holds. The heap keeps its free space out of the sanitizer's
// reach in a sanitizer build; the memory watch reads it all the same.
__attribute__((no_sanitize_address)) bool HoldsFreedByte(const sim::Heap& heap,
                                                          Address address) {
  return *heap.region().HostAt(address) == sim::Heap::kFreedByte;
}

// The binding of one service: reads the arguments, calls the phone.
using Binding = void (*)(sim::Phone& phone, ServiceCall& call);
struct ServiceBinding {
  std::string_view name;
  Binding bind;
};

const ServiceBinding kBindings[] = {
    {"FileOpen", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(
           p.FileOpen(c.Argument(0), c.Argument(1), c.Argument(2), c.Argument(3))));
     }},
    {"FileRead", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(
           p.FileRead(Signed(c.Argument(0)), c.Argument(1), Signed(c.Argument(2)), c.Argument(3))));
     }},
    {"FileWrite", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(
           p.FileWrite(Signed(c.Argument(0)), c.Argument(1), Signed(c.Argument(2)), c.Argument(3))));
     }},
    {"FileClose", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.FileClose(Signed(c.Argument(0)), c.Argument(1))));
     }},
    {"FileSeek", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.FileSeek(Signed(c.Argument(0)), Signed(c.Argument(1)),
                                                      Signed(c.Argument(2)), c.Argument(3),
                                                      c.Argument(4))));
     }},
    {"malloc", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.Malloc(c.Argument(0))));
     }},
    {"free", [](sim::Phone& p, ServiceCall& c) { p.Free(c.Argument(0)); }},
    {"realloc", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.Realloc(c.Argument(0), c.Argument(1))));
     }},
    {"memcpy", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.text().Memcpy(c.Argument(0), c.Argument(1), c.Argument(2))));
     }},
    {"sprintf", [](sim::Phone& p, ServiceCall& c) {
       ImageVariadicArgs args(c, 2);
       c.Return(static_cast<std::uint32_t>(p.text().Sprintf(c.Argument(0), c.Argument(1), args)));
     }},
    {"strcat", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.text().Strcat(c.Argument(0), c.Argument(1))));
     }},
    {"strcpy", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.text().Strcpy(c.Argument(0), c.Argument(1))));
     }},
    {"strlen", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.text().Strlen(c.Argument(0))));
     }},
    {"strncat", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.text().Strncat(c.Argument(0), c.Argument(1), c.Argument(2))));
     }},
    {"strncpy", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.text().Strncpy(c.Argument(0), c.Argument(1), c.Argument(2))));
     }},
    {"ZeroFill", [](sim::Phone& p, ServiceCall& c) { p.text().ZeroFill(c.Argument(0), Signed(c.Argument(1))); }},
    {"WsAlloc", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.WsAlloc(Signed(c.Argument(0)))));
     }},
    {"WsFree", [](sim::Phone& p, ServiceCall& c) { p.WsFree(c.Argument(0)); }},
    {"WsLength", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.text().WsLength(c.Argument(0))));
     }},
    {"WsTruncate", [](sim::Phone& p, ServiceCall& c) { p.text().WsTruncate(c.Argument(0), Signed(c.Argument(1))); }},
    {"WsAppendUnit", [](sim::Phone& p, ServiceCall& c) {
       p.text().WsAppendUnit(c.Argument(0), Signed(c.Argument(1)));
     }},
    {"WsFormat", [](sim::Phone& p, ServiceCall& c) {
       ImageVariadicArgs args(c, 2);
       c.Return(static_cast<std::uint32_t>(p.text().WsFormat(c.Argument(0), c.Argument(1), args)));
     }},
    {"WsToUtf8", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(
           p.text().WsToUtf8(c.Argument(0), c.Argument(1), c.Argument(2), Signed(c.Argument(3)))));
     }},
    {"ImageHeight", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.ImageHeight(c.Argument(0))));
     }},
    {"ImageWidth", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.ImageWidth(c.Argument(0))));
     }},
    {"ImageDraw", [](sim::Phone& p, ServiceCall& c) {
       p.ImageDraw(Signed(c.Argument(0)), Signed(c.Argument(1)), c.Argument(2));
     }},
    {"IdleCanvas", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.IdleCanvas()));
     }},
    {"CanvasRestore", [](sim::Phone& p, ServiceCall& c) {
       p.CanvasRestore(c.Argument(0), Signed(c.Argument(1)), Signed(c.Argument(2)),
                       Signed(c.Argument(3)), Signed(c.Argument(4)), Signed(c.Argument(5)));
     }},
    {"DateTimeNow", [](sim::Phone& p, ServiceCall& c) { p.DateTimeNow(c.Argument(0), c.Argument(1)); }},
    {"CsmRoot", [](sim::Phone& p, ServiceCall& c) { c.Return(static_cast<std::uint32_t>(p.CsmRoot())); }},
    {"CsmCreate", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(
           p.CsmCreate(c.Argument(0), c.Argument(1), Signed(c.Argument(2)))));
     }},
    {"CsmFind", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.CsmFind(Signed(c.Argument(0)))));
     }},
    {"SchedLock", [](sim::Phone& p, ServiceCall&) { p.SchedLock(); }},
    {"SchedUnlock", [](sim::Phone& p, ServiceCall&) { p.SchedUnlock(); }},
    {"RunLater", [](sim::Phone& p, ServiceCall& c) { p.RunLater(c.Argument(0)); }},
    {"FreeRoutineAddress", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.FreeRoutineAddress()));
     }},
    {"KeypadUnlocked", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.KeypadUnlocked()));
     }},
    {"GuiOnTop", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.GuiOnTop(Signed(c.Argument(0)))));
     }},
    {"DrawGateQuery", [](sim::Phone& p, ServiceCall& c) {
       c.Return(static_cast<std::uint32_t>(p.DrawGateQuery()));
     }},
    {"ShowMessage", [](sim::Phone& p, ServiceCall& c) { p.ShowMessage(Signed(c.Argument(0)), c.Argument(1)); }},
};

// The services that call the program while they run: CsmCreate calls the
// new CSM's onCreate.
bool Reenters(std::string_view service) { return service == "CsmCreate"; }

// The bindings by trap index (kServiceNames' order); a service of
// platform/firmware.h without a binding here is a mistake of this file.
const std::vector<Binding>& Bindings() {
  static const std::vector<Binding> bindings = [] {
    std::vector<Binding> list;
    for (std::string_view name : kServiceNames) {
      const auto* found = std::find_if(std::begin(kBindings), std::end(kBindings),
                                       [&](const ServiceBinding& b) { return b.name == name; });
      if (found == std::end(kBindings))
        throw std::logic_error("emu: no binding for the service " + std::string(name));
      list.push_back(found->bind);
    }
    return list;
  }();
  return bindings;
}

}  // namespace

// The image's own memory as the phone's services see it: its block (until
// it is released) and its stack.
class ImageProgram::Memory final : public sim::AddressSpace {
 public:
  explicit Memory(ImageProgram& program) : program_(program) {}
  std::span<std::byte> Extent(Address address, sim::Access) override {
    if (address == 0 || address > 0xFFFFFFFFu) return {};
    const auto at = static_cast<std::uint32_t>(address);
    const std::uint32_t base = program_.base_;
    const std::uint32_t size = program_.file_.block_size();
    std::uint32_t end = 0;
    if (!program_.released_ && at >= base && at - base < size) end = base + size;
    if (at >= kStackTop - kStackBytes && at < kStackTop) end = kStackTop;
    if (end == 0) return {};
    auto* host = reinterpret_cast<std::byte*>(program_.core_->HostPointer(at, end - at));
    if (host == nullptr) return {};
    return {host, end - at};
  }

 private:
  ImageProgram& program_;
};

// What the program may touch of the memory the phone placed for it: in the
// heap, the blocks it holds; the firmware's records, all of them.
//
// The program works in one block for a while (a string, a buffer): the
// last block it touched is kept, so that most accesses are judged without
// a search of the heap. The heap changes only in a service or between the
// phone's calls of the program: it is forgotten after each service and as
// each call of the program starts.
class ImageProgram::Watch final : public HeapWatch {
 public:
  explicit Watch(ImageProgram& program) : program_(program) {}
  HeapBytes Classify(std::uint32_t address, std::uint32_t size) const override {
    if (address - held_begin_ < held_end_ - held_begin_ && size <= held_end_ - address)
      return HeapBytes::kHeld;
    const sim::Heap& heap = program_.phone_->heap();
    if (!heap.Contains(address)) return HeapBytes::kHeld;
    if (auto block = heap.Containing(address)) {
      const auto begin = static_cast<std::uint32_t>(block->address);
      const auto end = static_cast<std::uint32_t>(block->address + block->size);
      if (address + size > end) return HeapBytes::kNotHeld;
      held_begin_ = begin;
      held_end_ = end;
      return HeapBytes::kHeld;
    }
    // Neither a guard nor never-used memory: the heap fills what a freed
    // block leaves with its freed pattern.
    return HoldsFreedByte(heap, address) ? HeapBytes::kFreed : HeapBytes::kNotHeld;
  }
  // The heap may have changed.
  void Forget() { held_begin_ = held_end_ = 0; }

 private:
  ImageProgram& program_;
  mutable std::uint32_t held_begin_ = 0, held_end_ = 0;  // the last block judged held
};

ImageProgram::ImageProgram(const std::filesystem::path& file, ImageOptions options)
    : name_(file.string()),
      file_(ImageFile::Parse(ReadImageFile(file), kServiceNames)),
      options_(options),
      memory_(std::make_unique<Memory>(*this)),
      watch_(std::make_unique<Watch>(*this)) {
  base_ = options.base ? *options.base : RandomBase(file_.block_size());
  Bindings();  // every service bound, or a mistake found now
  release_trap_ = static_cast<int>(std::size(kServiceNames));
  Load();
}

void ImageProgram::Load() {
  core_ = std::make_unique<Core>(Core::Options{options_.max_instructions, true});
  std::vector<bool> reentering;
  for (std::string_view name : kServiceNames) reentering.push_back(Reenters(name));
  core_->SetTraps(release_trap_ + 1, [this](int index, ServiceCall& call) { Serve(index, call); },
                  reentering);
  auto block = core_->MapImage(base_, file_);
  file_.Place(block, base_, [this](int service) { return core_->TrapAddress(service); });
}

void ImageProgram::Reset() {
  Load();
  for (Region& region : regions_)
    core_->MapData(region.base, region.pages, region.bytes, watch_.get());
  release_pending_ = false;
  released_ = false;
  depth_ = 0;
  in_callback_ = false;
  current_ = CallbackCost{};
  costs_.clear();
}

ImageProgram::~ImageProgram() = default;

void ImageProgram::Attach(sim::Phone& phone) { phone_ = &phone; }

const sim::ProgramLayout& ImageProgram::layout() const {
  static constexpr sim::ProgramLayout kLayout =
      std::bit_cast<sim::ProgramLayout>(std::to_array(kProgramLayout32Words));
  return kLayout;
}

sim::AddressSpace& ImageProgram::memory() { return *memory_; }

sim::MappedRegion ImageProgram::Map(std::size_t bytes, std::string_view what) {
  const std::uint32_t page = core_->page_size();
  const std::size_t size = (std::max<std::size_t>(bytes, 1) + page - 1) / page * page;
  if (size > kDataHigh - next_region_)
    throw std::invalid_argument(std::string(what) + " does not fit in the phone's memory");
  Region& region = regions_.emplace_back(
      Region{next_region_, static_cast<std::uint32_t>(bytes), std::vector<std::uint8_t>(size)});
  core_->MapData(region.base, region.pages, region.bytes, watch_.get());
  // A page nothing maps between regions: running off one faults.
  next_region_ += static_cast<std::uint32_t>(size) + page;
  return {region.base, {reinterpret_cast<std::byte*>(region.pages.data()), bytes}};
}

std::optional<std::uint32_t> ImageProgram::Run(std::uint32_t address,
                                               std::span<const std::uint32_t> args) {
  if (core_->faulted()) return std::nullopt;
  watch_->Forget();
  ++depth_;
  std::optional<std::uint32_t> result;
  try {
    result = core_->Call(address, args);
  } catch (const FaultError& error) {
    --depth_;
    Report(error.fault());
    return std::nullopt;
  }
  --depth_;
  if (depth_ == 0) {
    const Core::CallCost& cost = core_->last_cost();
    current_.instructions += cost.instructions;
    current_.stack_depth = std::max(current_.stack_depth, cost.stack_depth);
    const auto& calls = core_->last_service_calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == 0) continue;
      const std::string name = i < std::size(kServiceNames) ? std::string(kServiceNames[i])
                                                              : std::string("(release routine)");
      current_.services[name] += calls[i];
    }
    // The block stays until the routine that released it has returned.
    if (release_pending_ && !released_) {
      core_->UnmapImage();
      released_ = true;
    }
  }
  return result;
}

bool ImageProgram::Start() {
  return Run(base_ + file_.main_entry(), {}).has_value();
}

std::optional<std::uint32_t> ImageProgram::Call(sim::Address routine, sim::RoutineType type,
                                                std::span<const sim::Address> args) {
  std::array<std::uint32_t, 4> words{};
  for (std::size_t i = 0; i < args.size() && i < words.size(); ++i)
    words[i] = static_cast<std::uint32_t>(args[i]);
  if (type == sim::RoutineType::kMessage && args.size() >= 2 && depth_ == 0) {
    if (auto code = phone_->memory().LoadWord(args[1] + layout().csm_message.code))
      current_.message_code = *code;
  }
  return Run(static_cast<std::uint32_t>(routine), std::span(words.data(), std::min<std::size_t>(args.size(), 4)));
}

std::optional<sim::Address> ImageProgram::Global(std::string_view name) {
  const ImageSymbol* symbol = file_.Find("dorvel::" + std::string(name));
  if (symbol == nullptr) symbol = file_.Find(name);
  if (symbol == nullptr || symbol->function) return std::nullopt;
  return base_ + symbol->offset;
}

sim::Address ImageProgram::ReleaseRoutine() { return core_->TrapAddress(release_trap_); }

void ImageProgram::Serve(int index, ServiceCall& call) {
  if (index == release_trap_) {
    phone_->ReleaseBlock(call.Argument(0));
  } else {
    Bindings()[index](*phone_, call);
  }
  // Forgotten after the service, not before: a service that calls the
  // program (CsmCreate) lets it touch blocks the service may still free.
  watch_->Forget();
  const sim::Heap& heap = phone_->heap();
  current_.heap_peak = std::max<std::uint64_t>(current_.heap_peak, heap.in_use());
}

void ImageProgram::CallbackStarting(sim::Callback which) {
  current_ = CallbackCost{};
  current_.callback = which;
  current_.heap_peak = phone_->heap().in_use();
  in_callback_ = true;
}

void ImageProgram::CallbackReturned(sim::Callback which) {
  if (!in_callback_) return;
  in_callback_ = false;
  current_.callback = which;
  current_.heap_in_use = phone_->heap().in_use();
  current_.heap_peak = std::max(current_.heap_peak, current_.heap_in_use);
  costs_.push_back(std::move(current_));
  current_ = CallbackCost{};
}

void ImageProgram::DescribeStart(nlohmann::ordered_json& record) const {
  record["image"] = name_;
  record["load_address"] = base_;
}

void ImageProgram::Report(const Fault& fault) {
  const std::string function = core_->FunctionName(fault.instruction);
  phone_->Trace({{"op", "fault"},
                 {"kind", FaultKindName(fault.kind)},
                 {"address", fault.address},
                 {"instruction", fault.instruction},
                 {"function", function.empty() ? nlohmann::ordered_json(nullptr)
                                               : nlohmann::ordered_json(function)},
                 {"load_address", base_}});
  std::string text = "the program faulted (" + std::string(FaultKindName(fault.kind)) + "): ";
  switch (fault.kind) {
    case FaultKind::kOutside:
    case FaultKind::kFreedBlock:
    case FaultKind::kUnaligned:
    case FaultKind::kStackOverflow:
      text += std::string(fault.write ? "a write of " : "a read of ") + std::to_string(fault.size) +
              " bytes at " + Hex(fault.address) + ", ";
      break;
    case FaultKind::kJump: text += "a jump to " + Hex(fault.address) + ", "; break;
    default: break;
  }
  text += "by the instruction at " + Hex(fault.instruction) + " (" +
          core_->Describe(fault.instruction) + "); image loaded at " + Hex(base_);
  // A list of its own, one call a line, so that it does not read as the
  // continuation of the message above when that wraps.
  if (!fault.backtrace.empty()) text += "\nthe calls on the stack, innermost first:";
  for (std::uint32_t address : fault.backtrace)
    text += "\n- called from " + Hex(address) + " (" + core_->Describe(address) + ")";
  phone_->Fault(text);
}

std::vector<std::pair<std::string, std::uint64_t>> ImageProgram::FunctionCosts() const {
  std::map<std::string, std::uint64_t> by_name;
  for (auto [symbol, count] : core_->FunctionInstructions()) {
    const std::string name =
        symbol < 0 ? "(no function)"
                   : core_->FunctionName(base_ + file_.symbols()[static_cast<std::size_t>(symbol)].offset);
    by_name[name] += count;
  }
  std::vector<std::pair<std::string, std::uint64_t>> list(by_name.begin(), by_name.end());
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return list;
}

}  // namespace dorvel::emu
