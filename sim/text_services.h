// The firmware services that need nothing of the phone but the program's
// memory: the C library's string routines as the firmware has them,
// sprintf, and the wide-string services but for WsAlloc and WsFree. Each
// is written once against the program's address space and checks that what
// it reads and writes is the program's; a pointer that is not is a misuse,
// handed to the fault reporter, and the service leaves those bytes alone.
//
// The Phone has one over its view of the program's memory. The host's tools
// that run parts of the program without a phone (dorvel days lint, ...) get
// one over the host's own memory (sim/firmware.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/address_space.h"
#include "sim/format.h"
#include "sim/program_layout.h"

namespace dorvel::sim {

class TextServices {
 public:
  using FaultReporter = std::function<void(std::string)>;
  TextServices(AddressSpace& memory, const ProgramLayout& layout, FaultReporter fault);

  Address Memcpy(Address dest, Address src, std::uint64_t count);
  int Sprintf(Address out, Address format, VariadicArgs& args);
  Address Strcat(Address dest, Address src);
  Address Strcpy(Address dest, Address src);
  std::uint64_t Strlen(Address text);
  Address Strncat(Address dest, Address src, std::uint64_t count);
  Address Strncpy(Address dest, Address src, std::uint64_t count);
  void ZeroFill(Address block, int count);

  int WsLength(Address ws);
  void WsTruncate(Address ws, int length);
  void WsAppendUnit(Address ws, int unit);
  int WsFormat(Address ws, Address format, VariadicArgs& args);
  int WsToUtf8(Address ws, Address out, Address length, int limit);

  // --------------------- what every service reads its arguments with ----
  // A misuse of `service` (a fault: "SERVICE: WHAT").
  void Misuse(const char* service, const std::string& what);
  // `size` bytes for `service`, or none with a fault.
  std::byte* BytesAt(Address address, std::uint64_t size, Access access, const char* service,
                     const char* what);
  // A terminated text for `service`, or none with a fault.
  std::optional<std::string_view> TextAt(Address text, const char* service, const char* what) {
    std::optional<std::string_view> found = memory_.Text(text);
    if (!found) NotText(service, what);
    return found;
  }
  // Sets a 32-bit word the program passed (error words, lengths); none:
  // nothing.
  void SetWord(Address word, std::uint32_t value, const char* service, const char* what);

  // A wide string as the services reach it; without units for a null
  // header or body, which the services take for an empty string.
  struct Wide {
    std::byte* units = nullptr;  // body: the length unit, then maxlen units
    int maxlen = 0;
    int Length() const;
    std::uint16_t Unit(int index) const;  // index 0 is the length unit
    void SetUnit(int index, std::uint16_t value) const;
  };
  // The wide string at `ws`; none when its header or units are not the
  // program's (WideAt: with a fault of `service`).
  std::optional<Wide> WideIn(Address ws, Access access);
  std::optional<Wide> WideAt(Address ws, const char* service, Access access) {
    std::optional<Wide> wide = WideIn(ws, access);
    if (!wide) NotWide(service);
    return wide;
  }

 private:
  class Sources;
  // The faults of BytesAt, TextAt and WideAt, kept out of the services'
  // way: every glyph measured and drawn checks its path, and the words of a
  // fault are made only when there is one.
  [[gnu::cold, gnu::noinline]] void NotBytes(std::uint64_t size, Access access,
                                             const char* service, const char* what);
  [[gnu::cold, gnu::noinline]] void NotText(const char* service, const char* what);
  [[gnu::cold, gnu::noinline]] void NotWide(const char* service);
  // Writes `text` and a terminating 0 at `dest`; false after a fault.
  bool PutText(Address dest, std::string_view text, const char* service);
  // The text at `src` up to its 0 or `count` bytes; none with a fault when
  // neither comes before the end of the program's memory.
  std::optional<std::string_view> TextUpTo(Address src, std::uint64_t count, const char* service);

  AddressSpace& memory_;
  const ProgramLayout& layout_;
  FaultReporter fault_;
  // sprintf and WsFormat compose here; its capacity stays between calls.
  std::vector<std::uint16_t> format_units_;
};

}  // namespace dorvel::sim
