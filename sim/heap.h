// The phone's heap: one arena of a fixed size (dorvel run --heap) from which
// the program's malloc, realloc and the units of its wide strings come, so
// that memory running out is real. The same allocator serves the host build
// and the phone image: the same requests land at the same offsets and run
// out at the same point, so both give one trace.
//
// Placement: address-ordered first fit, neighbouring free ranges merged. A
// block takes a front guard, its payload rounded up to kGranule bytes, and
// a tail guard; the rounding slack is guard too. The granule is the phone's
// and also what makes a record holding a pointer take the same room in both
// builds: render's field record is 16 bytes on the phone and 24 in the
// 64-bit host build, and both round to one granule. Guard bytes are checked
// when a block is freed and when the program closes.
//
// A new block's payload is filled with kFreshByte and a freed one with
// kFreedByte: a program that reads memory it never wrote sees the same
// bytes in both builds, never what happened to be there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

#include "sim/address_space.h"

namespace dorvel::sim {

class Heap {
 public:
  static constexpr std::size_t kGranule = 32;
  static constexpr std::size_t kGuardBytes = 8;
  static constexpr std::byte kGuardByte{0xAB};
  static constexpr std::byte kFreshByte{0xCD};
  static constexpr std::byte kFreedByte{0xDD};
  // The default size of the arena: a phone's heap share for one resident
  // program.
  static constexpr std::size_t kDefaultBytes = 262144;

  // Who holds a block. The program frees only its own; a wide string's units
  // go back with WsFree.
  enum class Owner : std::uint8_t { kProgram, kWideString, kFirmware };

  struct Block {
    Address address = 0;  // of the payload
    std::size_t size = 0;  // as asked for
    Owner owner = Owner::kProgram;
  };

  // The arena is `region`, placed in the program's address space.
  explicit Heap(MappedRegion region);
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // The arena bytes a request of `size` takes, guards included.
  static std::size_t Footprint(std::size_t size);

  // A new block of `size` bytes, or none when no free range is large enough.
  std::optional<Address> Allocate(std::size_t size, Owner owner);
  // The block whose payload starts at `address`, or none.
  std::optional<Block> Find(Address address) const;
  // The block whose payload holds `address`, or none.
  std::optional<Block> Containing(Address address) const;
  // The payload bytes from `address` to the end of its block; empty when
  // `address` lies in no payload (a guard, free space, a freed block).
  // Every service checks its pointers with it, so the blocks found last are
  // kept at hand (see recent_), the very last one checked here.
  std::span<std::byte> Extent(Address address) {
    // An address outside the arena gives an offset past every payload.
    const std::size_t offset = static_cast<std::size_t>(address - region_.address);
    if (recent_count_ != 0 && offset - recent_[0]->first < recent_[0]->second.size)
      return region_.bytes.subspan(offset, recent_[0]->first + recent_[0]->second.size - offset);
    return ExtentAfterLast(address);
  }

  // Whether the guard bytes around the block at `address` (one: Find) are
  // as they were written.
  bool GuardsIntact(Address address) const;
  // Frees the block that starts at `address` (it must be one: Find).
  // False when its guard bytes were overwritten; it is freed all the same.
  bool Free(Address address);
  // Resizes the block at `address` (it must be one): in place when the
  // block or the free range after it has room, else moved (content copied).
  // None when there is no room: the block stays as it was.
  std::optional<Address> Resize(Address address, std::size_t size);

  // The live blocks whose guard bytes are no longer intact.
  std::vector<Block> DamagedBlocks() const;

  const MappedRegion& region() const { return region_; }
  bool Contains(Address address) const { return region_.Contains(address); }
  long live_blocks() const { return static_cast<long>(blocks_.size()); }
  // Arena bytes taken by live blocks, guards included, now and at most.
  std::size_t in_use() const { return in_use_; }
  std::size_t peak() const { return peak_; }

 private:
  struct Slot {
    std::size_t start = 0;      // of the footprint, an arena offset
    std::size_t footprint = 0;
    std::size_t size = 0;
    Owner owner = Owner::kProgram;
  };
  // Takes `footprint` bytes at `start` out of the free range that holds them.
  void Take(std::size_t start, std::size_t footprint);
  // Gives [start, start + length) back, merged with its neighbours, filled
  // with kFreedByte.
  void Give(std::size_t start, std::size_t length);
  void WriteGuards(const Slot& slot);
  bool Intact(const Slot& slot) const;
  Block AsBlock(std::size_t payload, const Slot& slot) const;
  void Poison(std::size_t offset, std::size_t length) const;
  void Unpoison(std::size_t offset, std::size_t length) const;
  using Node = std::pmr::map<std::size_t, Slot>::value_type;
  // The live block whose payload holds arena offset `offset`, or null:
  // from the blocks found last, else from blocks_ (and then kept at hand).
  const Node* Recall(std::size_t offset) const;
  // Extent past the block found last.
  std::span<std::byte> ExtentAfterLast(Address address);
  // Forgets the blocks found last: one of them may have been freed.
  void ForgetRecent() { recent_count_ = 0; }

  MappedRegion region_;
  // The maps' nodes come from a pool, so that a program that frees a block
  // and allocates another (as every redraw does with its drawing text)
  // costs the host no allocation of its own.
  std::pmr::unsynchronized_pool_resource pool_;
  std::pmr::map<std::size_t, Slot> blocks_{&pool_};       // by payload offset
  std::pmr::map<std::size_t, std::size_t> free_{&pool_};  // start -> length
  std::size_t in_use_ = 0;
  std::size_t peak_ = 0;
  // The blocks found last (nodes of blocks_), the latest first. A redraw
  // hands the firmware the same few blocks over and over (a glyph's path for
  // each measure and draw, a wide string's header and units for each unit
  // appended, a text read unit by unit): a look here costs a few
  // comparisons, a look in blocks_ a walk down the tree. A resize in place
  // changes a block's size in its node, so only a free forgets them.
  mutable std::array<const Node*, 4> recent_{};
  mutable std::size_t recent_count_ = 0;
};

}  // namespace dorvel::sim
