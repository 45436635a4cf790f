// What the emulated core's tests share: reading a test image, a small heap
// the test's malloc and free hand out (with what the memory watch asks of
// it), and an image loaded on a core with every service trapped.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emu/core.h"
#include "emu/elf_image.h"
#include "emu/services.h"

namespace dorvel::emu::testing {

inline std::vector<std::uint8_t> ReadImage(const std::string& name) {
  std::ifstream in(std::string(DORVEL_TEST_IMAGE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline int ServiceIndex(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kServiceNames); ++i)
    if (kServiceNames[i] == name) return static_cast<int>(i);
  return -1;
}

// A bump allocator over a data region at kDataLow: blocks are never
// reused, so a freed block stays freed.
class TestHeap : public HeapWatch {
 public:
  static constexpr std::uint32_t kBytes = 64 * 1024;
  std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(kBytes);

  std::uint32_t Allocate(std::uint32_t size) {
    const std::uint32_t address = kDataLow + next_ + 8;  // 8 guard bytes before
    blocks_[address] = {size, true};
    next_ += (size + 8 + 7) / 8 * 8 + 8;
    return address;
  }
  bool Free(std::uint32_t address) {
    auto it = blocks_.find(address);
    if (it == blocks_.end() || !it->second.held) return false;
    it->second.held = false;
    return true;
  }
  HeapBytes Classify(std::uint32_t address, std::uint32_t size) const override {
    auto it = blocks_.upper_bound(address);
    if (it == blocks_.begin()) return HeapBytes::kNotHeld;
    --it;
    if (address + size > it->first + it->second.size) return HeapBytes::kNotHeld;
    return it->second.held ? HeapBytes::kHeld : HeapBytes::kFreed;
  }

 private:
  struct Block {
    std::uint32_t size;
    bool held;
  };
  std::map<std::uint32_t, Block> blocks_;
  std::uint32_t next_ = 0;
};

// An image on a core: its imports bound to traps, one per service, whose
// calls go to `on_service`; malloc and free served from a TestHeap unless
// on_service answers them.
struct LoadedImage {
  ImageFile file;
  Core core;
  TestHeap heap;
  std::uint32_t base;
  std::function<bool(int, ServiceCall&)> on_service;

  LoadedImage(const std::string& name, std::uint32_t base_address, Core::Options options = {})
      : file(Parse(name)), core(options), base(base_address) {
    core.MapData(kDataLow, heap.arena, TestHeap::kBytes, &heap);
    core.SetTraps(static_cast<int>(std::size(kServiceNames)),
                  [this](int index, ServiceCall& call) { Serve(index, call); });
    auto block = core.MapImage(base, file);
    file.Place(block, base, [this](int service) { return core.TrapAddress(service); });
  }
  static ImageFile Parse(const std::string& name) {
    const auto bytes = ReadImage(name);
    return ImageFile::Parse(bytes, kServiceNames);
  }
  std::uint32_t Main(std::vector<std::uint32_t> args = {}) {
    return core.Call(base + file.main_entry(), args);
  }
  void Serve(int index, ServiceCall& call) {
    if (on_service && on_service(index, call)) return;
    if (kServiceNames[index] == "malloc") call.Return(heap.Allocate(call.Argument(0)));
    if (kServiceNames[index] == "free") heap.Free(call.Argument(0));
  }
};

}  // namespace dorvel::emu::testing
