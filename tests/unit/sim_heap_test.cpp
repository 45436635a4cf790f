// The phone's heap: where blocks land (the same offsets for the same
// requests, whatever the build), running out, resizing in place and by
// moving, and the guard bytes that catch a program writing outside a block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "render/render.h"
#include "sim/heap.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define DORVEL_TEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define DORVEL_TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace dorvel::sim {
namespace {

// An arena at a made-up address, as the phone image has it: offsets, not
// host pointers, are what the heap hands out.
class Arena {
 public:
  explicit Arena(std::size_t bytes, Address base = 0x40000)
      : words_(std::make_unique<std::uint64_t[]>((bytes + 7) / 8)),
        heap_(MappedRegion{base, {reinterpret_cast<std::byte*>(words_.get()), bytes}}) {}
  Heap& heap() { return heap_; }
  std::size_t Offset(Address a) const { return static_cast<std::size_t>(a - heap_.region().address); }
  // A program writing the byte at `a`, wherever that is (the sanitizer
  // build has guard bytes poisoned).
  void Scribble(Address a, std::uint8_t value) {
    std::byte* p = heap_.region().HostAt(a);
    DORVEL_TEST_UNPOISON(p, 1);
    *p = std::byte{value};
  }

 private:
  std::unique_ptr<std::uint64_t[]> words_;
  Heap heap_;
};

TEST(SimHeap, BlocksLandFirstFitAtFootprintsOfWholeGranules) {
  // A block takes a front guard, its size rounded up to 32 bytes, and a
  // tail guard: 8 + 32k + 8.
  struct Case {
    std::size_t size;
    std::size_t footprint;
  };
  for (Case c : {Case{0, 16}, Case{1, 48}, Case{32, 48}, Case{33, 80}, Case{1000, 1040}}) {
    EXPECT_EQ(Heap::Footprint(c.size), c.footprint) << c.size;
  }
  Arena arena(1024);
  Heap& heap = arena.heap();
  const Address a = *heap.Allocate(10, Heap::Owner::kProgram);
  const Address b = *heap.Allocate(40, Heap::Owner::kProgram);
  const Address c = *heap.Allocate(1, Heap::Owner::kProgram);
  EXPECT_EQ(arena.Offset(a), 8u);
  EXPECT_EQ(arena.Offset(b), 48u + 8);
  EXPECT_EQ(arena.Offset(c), 48u + 80 + 8);
  EXPECT_EQ(heap.in_use(), 48u + 80 + 48);
  // A freed hole takes the next request that fits, the lowest first.
  EXPECT_TRUE(heap.Free(b));
  const Address d = *heap.Allocate(20, Heap::Owner::kProgram);
  EXPECT_EQ(d, b);
  // Neighbouring free ranges merge: a and the rest of b's hole with it.
  EXPECT_TRUE(heap.Free(a));
  EXPECT_TRUE(heap.Free(d));
  const Address e = *heap.Allocate(60, Heap::Owner::kProgram);  // 80 of the 96 bytes
  EXPECT_EQ(e, a);
  EXPECT_EQ(heap.peak(), 48u + 80 + 48);
  EXPECT_EQ(heap.live_blocks(), 2);
}

// The granule gives the program's records that hold pointers the same room
// on the phone (32-bit pointers) as in the 64-bit host build, so the two
// builds place every block at the same offset.
TEST(SimHeap, PointerRecordsTakeTheSameRoomWithEitherPointerSize) {
  // The phone's sizes, from its 32-bit layout: a field record is 16 bytes,
  // a font slot 8, the font table two slots.
  EXPECT_EQ(Heap::Footprint(sizeof(Dim)), Heap::Footprint(16));
  EXPECT_EQ(Heap::Footprint(2 * sizeof(FontSlot)), Heap::Footprint(2 * 8));
}

TEST(SimHeap, RunsOutWhenNoFreeRangeIsLargeEnough) {
  Arena arena(256);
  Heap& heap = arena.heap();
  std::vector<Address> blocks;
  while (std::optional<Address> block = heap.Allocate(30, Heap::Owner::kProgram))
    blocks.push_back(*block);
  EXPECT_EQ(blocks.size(), 256u / 48);
  EXPECT_FALSE(heap.Allocate(1, Heap::Owner::kProgram).has_value());  // 16 bytes are left
  EXPECT_FALSE(heap.Allocate(1u << 20, Heap::Owner::kProgram).has_value());
  // Fragments do not add up: two free holes apart take no block of both.
  heap.Free(blocks[0]);
  heap.Free(blocks[2]);
  EXPECT_FALSE(heap.Allocate(33, Heap::Owner::kProgram).has_value());
  EXPECT_EQ(*heap.Allocate(32, Heap::Owner::kProgram), blocks[0]);
}

TEST(SimHeap, ResizeInPlaceOrByMovingKeepsTheContent) {
  Arena arena(1024);
  Heap& heap = arena.heap();
  const Address a = *heap.Allocate(8, Heap::Owner::kProgram);
  std::memcpy(heap.region().HostAt(a), "abcdefg", 8);
  // Shrinking and growing within the block's granule stay in place.
  EXPECT_EQ(heap.Resize(a, 4), a);
  EXPECT_EQ(heap.Resize(a, 30), a);
  EXPECT_EQ(std::memcmp(heap.region().HostAt(a), "abcd", 4), 0);
  // The bytes it grew by are fresh, not what was there.
  EXPECT_EQ(heap.region().HostAt(a)[5], Heap::kFreshByte);
  // Growing into the free range after it stays in place too.
  EXPECT_EQ(heap.Resize(a, 200), a);
  EXPECT_EQ(heap.in_use(), Heap::Footprint(200));
  // With a block behind it, it moves.
  const Address b = *heap.Allocate(1, Heap::Owner::kWideString);
  const std::optional<Address> moved = heap.Resize(a, 300);
  ASSERT_TRUE(moved.has_value());
  EXPECT_GT(*moved, b);
  EXPECT_EQ(std::memcmp(heap.region().HostAt(*moved), "abcd", 4), 0);
  EXPECT_FALSE(heap.Find(a).has_value());
  // No room: the block stays as it was.
  EXPECT_FALSE(heap.Resize(*moved, 2000).has_value());
  EXPECT_EQ(heap.Find(*moved)->size, 300u);
  EXPECT_EQ(heap.Find(b)->owner, Heap::Owner::kWideString);
}

TEST(SimHeap, ExtentIsThePayloadFromTheAddressOn) {
  Arena arena(512);
  Heap& heap = arena.heap();
  const Address a = *heap.Allocate(10, Heap::Owner::kProgram);
  EXPECT_EQ(heap.Extent(a).size(), 10u);
  EXPECT_EQ(heap.Extent(a + 9).size(), 1u);
  EXPECT_TRUE(heap.Extent(a + 10).empty());  // the slack is guard
  EXPECT_TRUE(heap.Extent(a - 1).empty());   // the front guard
  EXPECT_TRUE(heap.Extent(a + 100).empty());  // free space
  EXPECT_EQ(heap.Containing(a + 3)->address, a);
  EXPECT_FALSE(heap.Find(a + 3).has_value());
  heap.Free(a);
  EXPECT_TRUE(heap.Extent(a).empty());
  EXPECT_FALSE(heap.Containing(a).has_value());
  // A freed block reads as freed memory, the same in every build.
  DORVEL_TEST_UNPOISON(heap.region().HostAt(a), 1);
  EXPECT_EQ(heap.region().HostAt(a)[0], Heap::kFreedByte);
}

// Extent keeps the blocks it found last at hand: what it answers must still
// be the live blocks' payloads after blocks are freed, shrunk, grown, moved
// and made again where others were, and with more blocks in turn than it
// keeps.
TEST(SimHeap, ExtentFollowsBlocksThatAreFreedResizedAndMadeAgain) {
  Arena arena(4096);
  Heap& heap = arena.heap();
  std::vector<Address> live;
  // Every address from the arena's start to past its end, against the
  // block that holds it.
  auto check = [&](const char* step) {
    for (Address a = heap.region().address; a < heap.region().address + 4096 + 64; ++a) {
      const std::optional<Heap::Block> block = heap.Containing(a);
      const std::size_t expected = block ? block->address + block->size - a : 0;
      ASSERT_EQ(heap.Extent(a).size(), expected) << step << " at offset " << arena.Offset(a);
      if (block) {
        ASSERT_EQ(heap.Extent(a).data(), heap.region().HostAt(a)) << step;
      }
    }
  };
  for (std::size_t size : {10u, 40u, 1u, 100u, 33u, 64u})
    live.push_back(*heap.Allocate(size, Heap::Owner::kProgram));
  // Looked up in turn, more blocks than are kept at hand, then again.
  for (int round = 0; round < 2; ++round)
    for (Address a : live) EXPECT_EQ(heap.Extent(a).size(), heap.Find(a)->size);
  check("allocated");
  heap.Extent(live[1] + 5);
  heap.Free(live[1]);
  EXPECT_TRUE(heap.Extent(live[1] + 5).empty());
  check("freed");
  heap.Extent(live[3]);
  ASSERT_EQ(heap.Resize(live[3], 20), live[3]);  // shrunk in place
  EXPECT_EQ(heap.Extent(live[3]).size(), 20u);
  EXPECT_TRUE(heap.Extent(live[3] + 50).empty());
  check("shrunk");
  heap.Extent(live[2]);
  ASSERT_EQ(heap.Resize(live[2], 30), live[2]);  // grown into its slack
  EXPECT_EQ(heap.Extent(live[2]).size(), 30u);
  check("grown");
  heap.Extent(live[0]);
  const Address moved = *heap.Resize(live[0], 500);
  ASSERT_NE(moved, live[0]);
  EXPECT_TRUE(heap.Extent(live[0]).empty());
  EXPECT_EQ(heap.Extent(moved).size(), 500u);
  check("moved");
  // A new block where freed ones were (the first and the second, merged).
  const Address again = *heap.Allocate(12, Heap::Owner::kProgram);
  EXPECT_EQ(again, live[0]);
  EXPECT_EQ(heap.Extent(again + 5).size(), 7u);
  check("made again");
}

TEST(SimHeap, GuardBytesCatchWritesOutsideTheBlock) {
  struct Case {
    const char* what;
    long offset;  // from the payload's start; the block is 10 bytes
    bool caught;
  };
  for (Case c : {Case{"the last byte", 9, false}, Case{"one past the end", 10, true},
                 Case{"the end of the slack", 31, true}, Case{"the tail guard", 39, true},
                 Case{"the byte before", -1, true}, Case{"the front guard's start", -8, true}}) {
    SCOPED_TRACE(c.what);
    Arena arena(512);
    Heap& heap = arena.heap();
    const Address a = *heap.Allocate(10, Heap::Owner::kProgram);
    const Address other = *heap.Allocate(10, Heap::Owner::kProgram);
    arena.Scribble(a + static_cast<Address>(c.offset), 0);
    EXPECT_EQ(heap.GuardsIntact(a), !c.caught);
    EXPECT_EQ(heap.DamagedBlocks().size(), c.caught ? 1u : 0u);
    EXPECT_EQ(heap.Free(a), !c.caught);
    EXPECT_TRUE(heap.Free(other));
    EXPECT_EQ(heap.live_blocks(), 0);
  }
}

}  // namespace
}  // namespace dorvel::sim
