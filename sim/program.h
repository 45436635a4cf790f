// The program the simulated phone runs, as the phone meets it: start it,
// call the routines it handed over (its CSM's callbacks, its RunLater
// routines), reach its memory through one view, find its globals for the
// trace's state record. Two programs implement it: the application linked
// into the host's process (HostProgram) and the phone image on the emulated
// core. Nothing else in the phone knows which one runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sim/address_space.h"
#include "sim/program_layout.h"

namespace dorvel::sim {

class Phone;

// The phone's calls into the program, each with the RunLater routines that
// follow it: the start (main), a message, the close.
enum class Callback { kMain, kMessage, kClose };

// How a routine the program handed the firmware is called.
enum class RoutineType {
  kDeferred,  // void (): a RunLater routine
  kOfCsm,     // void (CsmRecord*): a CSM's onCreate and onClose
  kMessage,   // int (CsmRecord*, const CsmMessage*): a CSM's onMessage
};

class Program {
 public:
  virtual ~Program() = default;

  // Called once, by the phone the program is given to, before anything
  // else: `phone` answers the program's firmware calls from then on.
  virtual void Attach(Phone& phone) = 0;

  // Where the shared records' fields lie in this program's memory.
  virtual const ProgramLayout& layout() const = 0;
  // The program's own memory: its image and its stack. The regions the
  // phone places there (Map) the phone checks itself.
  virtual AddressSpace& memory() = 0;
  // `bytes` bytes of host memory, 8-byte aligned, placed in the program's
  // address space for the firmware: the heap, the firmware's own records.
  // They live as long as the program; `what` names them for messages.
  virtual MappedRegion Map(std::size_t bytes, std::string_view what) = 0;

  // Runs the program's entry point, main. False when the program stopped
  // in it (see stopped()).
  virtual bool Start() = 0;
  // Calls `routine`, which the program handed the firmware, with `args` (as
  // many as `type` takes). Its result (0 for a routine that returns
  // nothing), or none when the program stopped in it.
  virtual std::optional<std::uint32_t> Call(Address routine, RoutineType type,
                                            std::span<const Address> args) = 0;
  // Whether the program has stopped for good: it did what a phone would
  // have crashed on, and said so in the trace and on standard error. The
  // phone calls it no more.
  virtual bool stopped() const { return false; }

  // The address of the program's global `name`, as its source names it in
  // namespace dorvel ("showAll", "settings", ...), or none.
  virtual std::optional<Address> Global(std::string_view name) = 0;
  // ELF_BEGIN: the first byte of the program's loaded image, which the
  // firmware's release routine recognises.
  virtual Address ImageBegin() = 0;
  // The address of the firmware's release routine, as FreeRoutineAddress
  // hands it to the program.
  virtual Address ReleaseRoutine() = 0;
  // The release routine has received ImageBegin(): the image's block goes
  // once the routine that released it has returned.
  virtual void ImageReleased() {}
  // The phone was reset (Phone::Reset): the program is to be as newly
  // loaded, its image, memory and costs as they were before its start.
  virtual void Reset() {}

  // Around each of the phone's callbacks into the program.
  virtual void CallbackStarting(Callback /*which*/) {}
  virtual void CallbackReturned(Callback /*which*/) {}
  // Adds what the program says of itself to the trace's start record.
  virtual void DescribeStart(nlohmann::ordered_json& /*record*/) const {}
};

}  // namespace dorvel::sim
