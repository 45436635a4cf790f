// The phone's heap: placement, guards and the sanitizer's view of the arena.
#include "sim/heap.h"

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// GCC marks an AddressSanitizer build with __SANITIZE_ADDRESS__; Clang reports it through
// __has_feature, checked next.
#define DORVEL_HEAP_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DORVEL_HEAP_POISON 1
#endif
#endif
#if defined(DORVEL_HEAP_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace dorvel::sim {
namespace {

// Rounds up to a multiple of `to`: RoundUp(24, 32) = 55 / 32 * 32 = 32, RoundUp(32, 32) = 32,
// RoundUp(0, 32) = 0.
constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

Heap::Heap(MappedRegion region) : region_(region) {
  // Whole granules only, so that every footprint, and so every payload,
  // stays 8-byte aligned.
  const std::size_t usable = region_.bytes.size() / kGuardBytes * kGuardBytes;
  // An arena under 8 bytes leaves free_ empty, so every Allocate then returns none.
  if (usable > 0) free_.emplace(0, usable);
  // The whole region starts poisoned, the unusable tail included; WriteGuards later unpoisons only
  // the payloads handed out.
  Poison(0, region_.bytes.size());
}

Heap::~Heap() {
  // The host memory goes back to its owner as it came.
  Unpoison(0, region_.bytes.size());
}

std::size_t Heap::Footprint(std::size_t size) {
  // Size 24 takes 8 + 32 + 8 = 48 bytes, and its 8 bytes of rounding slack become part of the tail
  // guard; size 0 still takes 16, the two guards.
  return kGuardBytes + RoundUp(size, kGranule) + kGuardBytes;
}

// In a sanitizer build the guards and the free space are poisoned, so that
// the host build's program is stopped at the first byte it touches there,
// not only when the block is freed.
void Heap::Poison(std::size_t offset, std::size_t length) const {
#if defined(DORVEL_HEAP_POISON)
  ASAN_POISON_MEMORY_REGION(region_.bytes.data() + offset, length);
#else
  (void)offset;
  (void)length;
#endif
}

void Heap::Unpoison(std::size_t offset, std::size_t length) const {
#if defined(DORVEL_HEAP_POISON)
  ASAN_UNPOISON_MEMORY_REGION(region_.bytes.data() + offset, length);
#else
  (void)offset;
  (void)length;
#endif
}

void Heap::Give(std::size_t start, std::size_t length) {
  // Unpoisoned first so the fill itself does not trip the sanitizer, then poisoned again as free
  // space.
  Unpoison(start, length);
  std::memset(region_.bytes.data() + start, static_cast<int>(kFreedByte), length);
  Poison(start, length);
  // Merges with the following range before the preceding one, so a range that closes a gap joins
  // both in one step: with free {0:16, 48:32}, Give(16, 32) absorbs 48:32 into 16:64, then extends
  // 0:16 to 0:80.
  auto next = free_.lower_bound(start);
  if (next != free_.end() && start + length == next->first) {
    length += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto before = std::prev(next);
    if (before->first + before->second == start) {
      before->second += length;
      return;
    }
  }
  free_.emplace(start, length);
}

void Heap::Take(std::size_t start, std::size_t footprint) {
  // The range with the greatest start not past `start`; the caller must ask only for bytes that
  // lie wholly inside one free range.
  auto range = std::prev(free_.upper_bound(start));
  const std::size_t range_start = range->first;
  const std::size_t range_end = range->first + range->second;
  free_.erase(range);
  if (range_start < start) free_.emplace(range_start, start - range_start);
  // The remainders before and after the taken bytes stay free: taking 48 bytes at 0 from 0:100
  // leaves 48:52.
  if (start + footprint < range_end) free_.emplace(start + footprint, range_end - start - footprint);
}

void Heap::WriteGuards(const Slot& slot) {
  std::byte* base = region_.bytes.data() + slot.start;
  const std::size_t payload_end = kGuardBytes + slot.size;
  // The whole footprint is unpoisoned, then only the guards are poisoned again, which leaves the
  // payload open to the program.
  Unpoison(slot.start, slot.footprint);
  std::fill_n(base, kGuardBytes, kGuardByte);
  std::fill(base + payload_end, base + slot.footprint, kGuardByte);
  Poison(slot.start, kGuardBytes);
  Poison(slot.start + payload_end, slot.footprint - payload_end);
}

bool Heap::Intact(const Slot& slot) const {
  const std::byte* base = region_.bytes.data() + slot.start;
  const std::size_t payload_end = kGuardBytes + slot.size;
  // A const check that briefly unpoisons the guards to read them, then poisons them again; the
  // payload's state is left as it was.
  Unpoison(slot.start, slot.footprint);
  const auto is_guard = [](std::byte b) { return b == kGuardByte; };
  const bool intact = std::all_of(base, base + kGuardBytes, is_guard) &&
                      std::all_of(base + payload_end, base + slot.footprint, is_guard);
  Poison(slot.start, kGuardBytes);
  Poison(slot.start + payload_end, slot.footprint - payload_end);
  return intact;
}

Heap::Block Heap::AsBlock(std::size_t payload, const Slot& slot) const {
  return Block{region_.address + payload, slot.size, slot.owner};
}

std::optional<Address> Heap::Allocate(std::size_t size, Owner owner) {
  // Checked before Footprint so that RoundUp cannot overflow on a huge request.
  if (size > region_.bytes.size()) return std::nullopt;
  const std::size_t footprint = Footprint(size);
  for (const auto& [start, length] : free_) {
    if (length < footprint) continue;
    // Safe only because the loop returns right after Take and never advances the iterator.
    const std::size_t at = start;  // Take invalidates the iteration
    Take(at, footprint);
    const Slot slot{at, footprint, size, owner};
    WriteGuards(slot);
    std::memset(region_.bytes.data() + at + kGuardBytes, static_cast<int>(kFreshByte), size);
    // Keyed by payload offset, which is what Find, Free and Resize look up; the address returned
    // matches that key.
    blocks_.emplace(at + kGuardBytes, slot);
    in_use_ += footprint;
    peak_ = std::max(peak_, in_use_);
    return region_.address + at + kGuardBytes;
  }
  return std::nullopt;
}

std::optional<Heap::Block> Heap::Find(Address address) const {
  // Only an exact payload start matches; an address inside a payload needs Containing.
  if (!Contains(address)) return std::nullopt;
  auto it = blocks_.find(region_.OffsetOf(address));
  if (it == blocks_.end()) return std::nullopt;
  return AsBlock(it->first, it->second);
}

std::optional<Heap::Block> Heap::Containing(Address address) const {
  if (!Contains(address)) return std::nullopt;
  const Node* found = Recall(region_.OffsetOf(address));
  if (found == nullptr) return std::nullopt;
  return AsBlock(found->first, found->second);
}

bool Heap::GuardsIntact(Address address) const {
  // Nothing to report for an address that is not a block's start.
  if (!Contains(address)) return true;
  auto it = blocks_.find(region_.OffsetOf(address));
  return it == blocks_.end() || Intact(it->second);
}

const Heap::Node* Heap::Recall(std::size_t offset) const {
  for (std::size_t i = 0; i < recent_count_; ++i) {
    const Node* found = recent_[i];
    // Unsigned: an offset before the payload wraps to far past its size.
    if (offset - found->first >= found->second.size) continue;
    // A hit at index i moves entries 0..i-1 down one place and puts the hit first.
    std::copy_backward(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(i),
                       recent_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    recent_[0] = found;
    return found;
  }
  auto it = blocks_.upper_bound(offset);
  if (it == blocks_.begin()) return nullptr;
  --it;
  if (offset - it->first >= it->second.size) return nullptr;
  // Once all four are held, the shift drops the oldest entry. Node pointers stay valid through
  // insertions into the map; only an erase removes them.
  recent_count_ = std::min(recent_count_ + 1, recent_.size());
  std::copy_backward(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(recent_count_ - 1),
                     recent_.begin() + static_cast<std::ptrdiff_t>(recent_count_));
  recent_[0] = &*it;
  return &*it;
}

std::span<std::byte> Heap::ExtentAfterLast(Address address) {
  if (!Contains(address)) return {};
  const std::size_t offset = region_.OffsetOf(address);
  const Node* found = Recall(offset);
  if (found == nullptr) return {};
  // Payload at offset 8 with size 24, address at offset 20: 8 + 24 - 20 = 12 bytes.
  return region_.bytes.subspan(offset, found->first + found->second.size - offset);
}

bool Heap::Free(Address address) {
  if (!Contains(address)) return true;
  auto it = blocks_.find(region_.OffsetOf(address));
  if (it == blocks_.end()) return true;
  // Copied before the erase destroys the node, and the guards are checked before Give overwrites
  // them with kFreedByte.
  const Slot slot = it->second;
  const bool intact = Intact(slot);
  blocks_.erase(it);
  ForgetRecent();
  in_use_ -= slot.footprint;
  Give(slot.start, slot.footprint);
  return intact;
}

std::optional<Address> Heap::Resize(Address address, std::size_t size) {
  if (!Contains(address)) return std::nullopt;
  auto it = blocks_.find(region_.OffsetOf(address));
  if (it == blocks_.end()) return std::nullopt;
  Slot& slot = it->second;
  const std::size_t footprint = Footprint(size);
  const std::size_t old_size = slot.size;
  const std::size_t end = slot.start + slot.footprint;
  auto after = free_.find(end);
  // Only a free range starting exactly at the block's end counts: footprint 48 at 0 with 48:100
  // free gives room 148, so resizing to 100 bytes (footprint 144) takes 96 bytes and leaves 144:4.
  const std::size_t room = slot.footprint + (after != free_.end() ? after->second : 0);
  if (footprint <= room) {
    // In place: the tail gives back what it no longer needs, or takes from
    // the free range after it.
    if (footprint < slot.footprint) {
      Give(slot.start + footprint, slot.footprint - footprint);
    } else if (footprint > slot.footprint) {
      Take(end, footprint - slot.footprint);
    }
    in_use_ = in_use_ - slot.footprint + footprint;
    peak_ = std::max(peak_, in_use_);
    slot.footprint = footprint;
    slot.size = size;
    // Bytes that were tail guard or slack become payload, refilled with kFreshByte; on a shrink,
    // WriteGuards turns the dropped payload into tail guard.
    if (size > old_size) {
      Unpoison(slot.start + kGuardBytes + old_size, size - old_size);
      std::memset(region_.bytes.data() + slot.start + kGuardBytes + old_size,
                  static_cast<int>(kFreshByte), size - old_size);
    }
    WriteGuards(slot);
    return address;
  }
  const Owner owner = slot.owner;
  // The new block is allocated while the old one is still held, so both must fit at once; on
  // failure the old block is untouched.
  std::optional<Address> moved = Allocate(size, owner);
  if (!moved) return std::nullopt;
  std::memcpy(region_.HostAt(*moved), region_.HostAt(address), std::min(old_size, size));
  Free(address);
  return moved;
}

std::vector<Heap::Block> Heap::DamagedBlocks() const {
  std::vector<Block> damaged;
  // Listed in payload-offset order, which is address order.
  for (const auto& [payload, slot] : blocks_)
    if (!Intact(slot)) damaged.push_back(AsBlock(payload, slot));
  return damaged;
}

}  // namespace dorvel::sim
