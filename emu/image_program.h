// The phone image as the simulated phone's program: dorvel.elf loaded as a
// phone's loader loads it (emu/elf_image.h) at an address that is not 0,
// run on the emulated ARM926 (emu/core.h), its imports bound to the
// phone's services. Its memory is the emulated core's: addresses are the
// core's 32-bit ones, the layout is the phone compiler's (emu/
// program_layout32.h, generated from it), and its globals are found through
// the image's symbol table.
//
// When the program faults, the run stops there: a {"op":"fault", ...}
// record in the trace, the fault and the calls on the stack on standard
// error (as a fault of the phone), and the phone calls the program no more.
//
// Costs: for each of the phone's callbacks (the start, each message, the
// close, with the routines that follow them) the instructions the image
// ran, the services it called, its stack's deepest point and the heap it
// held; for the whole run the instructions of each of its functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu/core.h"
#include "emu/elf_image.h"
#include "sim/program.h"

namespace dorvel::emu {

struct ImageOptions {
  // Where the image's block goes; none: a different place on each run.
  std::optional<std::uint32_t> base;
  std::uint64_t max_instructions = kDefaultMaxInstructions;
};

// What one of the phone's callbacks cost the image.
struct CallbackCost {
  sim::Callback callback = sim::Callback::kMain;
  std::uint32_t message_code = 0;   // kMessage: the code delivered
  std::uint64_t instructions = 0;   // the image's own, services apart
  std::map<std::string, std::uint64_t> services;  // calls, by service
  std::uint32_t stack_depth = 0;    // bytes at the deepest
  std::uint64_t heap_in_use = 0;    // after the callback, guards included
  std::uint64_t heap_peak = 0;      // the most during it
};

class ImageProgram final : public sim::Program {
 public:
  // Reads and checks the image at `file`. Throws ImageError when it cannot
  // be loaded (the message says why; the file is not named in it), and
  // std::invalid_argument when options.base cannot hold it.
  ImageProgram(const std::filesystem::path& file, ImageOptions options);
  ~ImageProgram() override;

  void Attach(sim::Phone& phone) override;
  const sim::ProgramLayout& layout() const override;
  sim::AddressSpace& memory() override;
  sim::MappedRegion Map(std::size_t bytes, std::string_view what) override;
  bool Start() override;
  std::optional<std::uint32_t> Call(sim::Address routine, sim::RoutineType type,
                                    std::span<const sim::Address> args) override;
  bool stopped() const override { return core_->faulted(); }
  std::optional<sim::Address> Global(std::string_view name) override;
  sim::Address ImageBegin() override { return base_; }
  sim::Address ReleaseRoutine() override;
  void ImageReleased() override { release_pending_ = true; }
  // A new core with the image loaded again where it was (its data as the
  // file has them, its relocations applied anew) and the phone's regions
  // where they were; no fault, no costs.
  void Reset() override;
  void CallbackStarting(sim::Callback which) override;
  void CallbackReturned(sim::Callback which) override;
  void DescribeStart(nlohmann::ordered_json& record) const override;

  std::uint32_t base() const { return base_; }
  // The image's file, as named when loaded.
  const std::string& name() const { return name_; }
  const ImageFile& file() const { return file_; }
  // The cost of each callback so far, in order.
  const std::vector<CallbackCost>& costs() const { return costs_; }
  // Instructions of each function of the image over the whole run, the
  // costliest first, by name ("(no function)" for the PLT and veneers).
  std::vector<std::pair<std::string, std::uint64_t>> FunctionCosts() const;
  // Whether the image's block is still in memory (it goes once the routine
  // that released it has returned).
  bool image_mapped() const { return core_->image_base() != 0 && !released_; }

 private:
  class Memory;
  class Watch;
  // Host memory the phone placed in the program's address space (Map).
  struct Region {
    std::uint32_t base = 0;
    std::uint32_t bytes = 0;           // what the program may touch
    std::vector<std::uint8_t> pages;   // whole pages
  };
  // The core, its traps and the image's block placed and relocated at base_.
  void Load();
  void Serve(int index, ServiceCall& call);
  std::optional<std::uint32_t> Run(std::uint32_t address, std::span<const std::uint32_t> args);
  void Report(const Fault& fault);

  std::string name_;
  ImageFile file_;
  ImageOptions options_;
  std::unique_ptr<Core> core_;
  sim::Phone* phone_ = nullptr;
  std::uint32_t base_ = 0;
  int release_trap_ = 0;
  std::unique_ptr<Memory> memory_;
  std::unique_ptr<Watch> watch_;
  std::vector<Region> regions_;
  std::uint32_t next_region_ = kDataLow;
  bool release_pending_ = false;
  bool released_ = false;
  int depth_ = 0;                         // Calls in progress
  bool in_callback_ = false;
  CallbackCost current_;
  std::vector<CallbackCost> costs_;
};

}  // namespace dorvel::emu
