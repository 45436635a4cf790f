// How the simulated phone reaches the program's memory: one view of the
// program's address space, whichever program runs. Addresses are 64-bit
// numbers: in the host build they are the host's own pointers, in the phone
// image addresses of the emulated core's memory. Every firmware service
// reads its arguments and writes its results through this view, so each is
// written once for both.
//
// The view answers one question: which bytes from an address on may the
// program hand the firmware, for reading or for writing. A pointer that
// reaches outside them is a misuse of the firmware by the program; the
// services report it as such (Phone::Fault) and never touch those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace dorvel::sim {

// An address in the program's address space; 0 is none.
using Address = std::uint64_t;

enum class Access { kRead, kWrite };

class AddressSpace {
 public:
  virtual ~AddressSpace() = default;

  // The host bytes behind `address` up to the end of the memory the program
  // may hand the firmware there for `access` (one heap block, one firmware
  // record, the image's block, its stack, ...); empty when it may hand none
  // from there, and always for address 0. Where a build cannot know where
  // its memory ends (the host build's own globals and stack), the span runs
  // to the end of the host's address space: reads stop where the text does.
  virtual std::span<std::byte> Extent(Address address, Access access) = 0;

  // `size` bytes at `address`, or none when they are not all the program's
  // to hand over. A size of 0 needs only a valid, nonzero address.
  std::byte* Bytes(Address address, std::size_t size, Access access) {
    if (address == 0) return nullptr;
    const std::span<std::byte> extent = Extent(address, access);
    if (extent.empty() || extent.size() < size) return nullptr;
    return extent.data();
  }

  // A terminated 8-bit text at `address` (without its 0), or none when no 0
  // byte comes before the end of the readable memory.
  std::optional<std::string_view> Text(Address address) {
    if (address == 0) return std::nullopt;
    const std::span<std::byte> extent = Extent(address, Access::kRead);
    if (extent.empty()) return std::nullopt;
    const void* end = std::memchr(extent.data(), 0, extent.size());
    if (end == nullptr) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(extent.data());
    return std::string_view(text, static_cast<std::size_t>(static_cast<const char*>(end) - text));
  }

  // Little-endian words of the program (both builds' processors are
  // little-endian); none when not readable.
  std::optional<std::uint32_t> LoadWord(Address address) { return Load<std::uint32_t>(address); }
  std::optional<std::uint16_t> LoadHalf(Address address) { return Load<std::uint16_t>(address); }
  std::optional<std::uint8_t> LoadByte(Address address) { return Load<std::uint8_t>(address); }
  // A pointer of `pointer_size` bytes (4 or 8).
  std::optional<Address> LoadPointer(Address address, unsigned pointer_size) {
    if (pointer_size == 8) return Load<std::uint64_t>(address);
    if (auto word = Load<std::uint32_t>(address)) return Address{*word};
    return std::nullopt;
  }

  bool StoreWord(Address address, std::uint32_t value) { return Store(address, value); }
  bool StoreHalf(Address address, std::uint16_t value) { return Store(address, value); }
  bool StoreByte(Address address, std::uint8_t value) { return Store(address, value); }
  bool StorePointer(Address address, Address value, unsigned pointer_size) {
    if (pointer_size == 8) return Store(address, value);
    return Store(address, static_cast<std::uint32_t>(value));
  }

 private:
  template <typename T>
  std::optional<T> Load(Address address) {
    const std::byte* bytes = Bytes(address, sizeof(T), Access::kRead);
    if (bytes == nullptr) return std::nullopt;
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  template <typename T>
  bool Store(Address address, T value) {
    std::byte* bytes = Bytes(address, sizeof(T), Access::kWrite);
    if (bytes == nullptr) return false;
    std::memcpy(bytes, &value, sizeof(T));
    return true;
  }
};

// A block of host memory that a program has placed in its address space for
// the firmware (the heap, the firmware's own records): its address there,
// and the host bytes behind it.
struct MappedRegion {
  Address address = 0;
  std::span<std::byte> bytes;

  bool Contains(Address a) const { return a >= address && a - address < bytes.size(); }
  std::size_t OffsetOf(Address a) const { return static_cast<std::size_t>(a - address); }
  std::byte* HostAt(Address a) const { return bytes.data() + OffsetOf(a); }
};

}  // namespace dorvel::sim
