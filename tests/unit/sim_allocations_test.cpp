// Host allocations of a message. With no trace written, a message in steady
// state costs the host no allocation of its own: only the firmware
// allocations the program makes itself (one host block each) show up.
//
// Every allocation of this process is counted, malloc and operator new
// alike, in both builds:
// - the plain build replaces malloc, calloc, realloc and operator new in
//   this executable; they count and hand over to the C library's own
//   allocator (__libc_malloc and friends), and free stays the C library's;
// - under AddressSanitizer, which owns malloc and operator new itself, its
//   allocator hooks count them (replacing them there would take memory
//   past the sanitizer's bookkeeping).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "bench/message_fixture.h"
#include "sim/phone.h"
#include "support/phone_folder.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's entry (sanitizer/allocator_interface.h, which
// GCC's packages do not install).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));

namespace {
void CountAllocation(const volatile void*, std::size_t) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
}
void IgnoreFree(const volatile void*) {}
const int g_hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree);
}  // namespace

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
}  // extern "C"

namespace {
void* CountedNew(std::size_t size, std::size_t alignment = 0) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* block = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size)
                                                        : __libc_malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
const int g_hooks_installed = 1;
}  // namespace

void* operator new(std::size_t size) { return CountedNew(size); }
void* operator new[](std::size_t size) { return CountedNew(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return CountedNew(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return CountedNew(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedNew(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedNew(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// The blocks of these operators come from the C library's allocator, so
// free() is their match; GCC cannot see that through the replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

#endif

namespace dorvel {
namespace {

namespace fs = std::filesystem;
using bench::TextMode;

long Allocations() { return g_allocations.load(std::memory_order_relaxed); }

// Kept where the compiler cannot see them unused, so that it keeps the
// allocations too.
void* volatile g_block = nullptr;
long* volatile g_object = nullptr;

TEST(MessageAllocationsTest, TheCountSeesMallocAndNew) {
  ASSERT_NE(g_hooks_installed, 0);
  const long before = Allocations();
  g_block = std::malloc(24);
  g_object = new long(7);
  const long counted = Allocations() - before;
  delete g_object;
  std::free(g_block);
  EXPECT_EQ(counted, 2);
}

// In both modes, message after message: host allocations of the message
// against the firmware allocations of the program in it.
TEST(MessageAllocationsTest, AMessageAllocatesNoMoreThanTheProgramAsks) {
  const fs::path built = fs::path(DORVEL_BINARY_DIR) / "phone";
  if (!fs::is_directory(built)) GTEST_SKIP() << "the build has not laid out the example phone";
  for (TextMode mode : {TextMode::kWrap, TextMode::kMarquee}) {
    SCOPED_TRACE(bench::TextModeName(mode));
    test::PhoneFolder folder;
    const std::string error = bench::MakeMessageFixture(built, folder.root(), mode);
    ASSERT_EQ(error, "");
    sim::Phone phone(folder.root());
    phone.SetDate(bench::kFixtureYear, bench::kFixtureMonth, bench::kFixtureDay);
    phone.LoadProgram();
    // Steady state: every glyph of the text decoded. The marquee shows each
    // character within one round of its longest line (about 120 messages).
    for (int i = 0; i < 300; ++i) phone.Deliver(1, nullptr);

    constexpr int kMessages = 40;
    long host[kMessages];
    long program[kMessages];
    for (int i = 0; i < kMessages; ++i) {
      const long program_before = phone.program_allocations();
      const long host_before = Allocations();
      phone.Deliver(1, nullptr);
      host[i] = Allocations() - host_before;
      program[i] = phone.program_allocations() - program_before;
    }
    for (int i = 0; i < kMessages; ++i) {
      EXPECT_LE(host[i], program[i]) << "message " << i;
      EXPECT_GE(program[i], 1) << "message " << i << ": the drawing text is made anew";
    }
    phone.Close();
    EXPECT_EQ(phone.live_blocks(), 0);
  }
}

}  // namespace
}  // namespace dorvel
