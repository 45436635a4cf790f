// The application linked into the host's process as the simulated phone's
// program: addresses are host pointers, the layout is the host compiler's,
// main and the callbacks are called directly, and globals are found by
// their addresses. The free functions of platform/firmware.h (sim/
// firmware.cpp) turn its calls into the phone's services.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/program.h"

namespace dorvel::sim {

inline Address ToAddress(const void* pointer) {
  return static_cast<Address>(reinterpret_cast<std::uintptr_t>(pointer));
}
template <typename T>
T* FromAddress(Address address) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

// The host's own memory as the host build's program sees it: apart from
// the regions the phone checks itself (the heap, the firmware's records),
// only a null pointer is known to be bad.
AddressSpace& HostMemory();
// The host compiler's layout of the shared records.
const ProgramLayout& HostLayout();

class HostProgram final : public Program {
 public:
  HostProgram();
  ~HostProgram() override;

  void Attach(Phone& phone) override;
  const ProgramLayout& layout() const override;
  AddressSpace& memory() override;
  MappedRegion Map(std::size_t bytes, std::string_view what) override;
  bool Start() override;
  std::optional<std::uint32_t> Call(Address routine, RoutineType type,
                                    std::span<const Address> args) override;
  std::optional<Address> Global(std::string_view name) override;
  Address ImageBegin() override;
  Address ReleaseRoutine() override;

 private:
  std::vector<std::unique_ptr<std::uint64_t[]>> regions_;
};

}  // namespace dorvel::sim
