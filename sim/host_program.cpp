// The host build's program: the application in the host's own process.
#include "sim/host_program.h"

#include <limits>
#include <string>
#include <utility>

#include "render/render.h"
#include "service/resident.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"

namespace dorvel {
// The start of the program's image as the loader places it. The host build
// has no image; one byte gives the release routine an address to recognise.
char ELF_BEGIN[1] = {};
}  // namespace dorvel

namespace dorvel::sim {
namespace {

// The firmware's release routine as the host build's program calls it.
void HostReleaseRoutine(void* data) { Phone::Current().ReleaseBlock(ToAddress(data)); }

struct GlobalEntry {
  std::string_view name;
  const void* address;
};

// The globals the phone reads for the state record.
const GlobalEntry kGlobals[] = {
    {"showAll", &showAll},
    {"LNG_chngr", &LNG_chngr},
    {"load_den", &load_den},
    {"load_mesic", &load_mesic},
    {"rmnd_den", &rmnd_den},
    {"rmnd_mesic", &rmnd_mesic},
    {"next_den", &next_den},
    {"next_mesic", &next_mesic},
    {"dnesni_jmeno", &dnesni_jmeno},
    {"dnesni_poznamka", &dnesni_poznamka},
    {"ws_jmeno", &ws_jmeno},
    {"ws_poznamka", &ws_poznamka},
    {"ws_vsechno", &ws_vsechno},
    {"png_jmeno", &png_jmeno},
    {"successed_config_filename", &successed_config_filename},
    {"fontPath", &fontPath},
    {"maxFontNum", &maxFontNum},
    {"settings", &settings},
};

// The program's globals, its stack and everything the C++ side hands it
// lie anywhere in the process: the memory runs to the end of the host's
// address space, and reads stop where a text does.
class HostMemorySpace final : public AddressSpace {
 public:
  std::span<std::byte> Extent(Address address, Access) override {
    if (address == 0) return {};
    const auto end = static_cast<Address>(std::numeric_limits<std::uintptr_t>::max());
    return {FromAddress<std::byte>(address), static_cast<std::size_t>(end - address)};
  }
};

}  // namespace

AddressSpace& HostMemory() {
  static HostMemorySpace memory;
  return memory;
}

const ProgramLayout& HostLayout() {
  static constexpr ProgramLayout kLayout = LayoutOfThisBuild();
  return kLayout;
}

HostProgram::HostProgram() = default;
HostProgram::~HostProgram() = default;

void HostProgram::Attach(Phone&) {}

const ProgramLayout& HostProgram::layout() const { return HostLayout(); }

AddressSpace& HostProgram::memory() { return HostMemory(); }

MappedRegion HostProgram::Map(std::size_t bytes, std::string_view) {
  // Words, so that the region is aligned for every record placed in it.
  const std::size_t words = (bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
  regions_.push_back(std::make_unique<std::uint64_t[]>(words));
  auto* host = reinterpret_cast<std::byte*>(regions_.back().get());
  return MappedRegion{ToAddress(host), {host, bytes}};
}

bool HostProgram::Start() {
  // Every load starts from the image's initial data, as on the phone.
  ResetProgramImage();
  dorvel::main();
  return true;
}

std::optional<std::uint32_t> HostProgram::Call(Address routine, RoutineType type,
                                               std::span<const Address> args) {
  switch (type) {
    case RoutineType::kDeferred:
      FromAddress<void()>(routine)();
      return 0;
    case RoutineType::kOfCsm:
      FromAddress<void(CsmRecord*)>(routine)(FromAddress<CsmRecord>(args[0]));
      return 0;
    case RoutineType::kMessage:
      return static_cast<std::uint32_t>(FromAddress<int(CsmRecord*, const CsmMessage*)>(routine)(
          FromAddress<CsmRecord>(args[0]), FromAddress<const CsmMessage>(args[1])));
  }
  return 0;
}

std::optional<Address> HostProgram::Global(std::string_view name) {
  for (const GlobalEntry& global : kGlobals)
    if (global.name == name) return ToAddress(global.address);
  return std::nullopt;
}

Address HostProgram::ImageBegin() { return ToAddress(ELF_BEGIN); }

Address HostProgram::ReleaseRoutine() {
  return static_cast<Address>(reinterpret_cast<std::uintptr_t>(&HostReleaseRoutine));
}

}  // namespace dorvel::sim
