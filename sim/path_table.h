// A hash table from phone paths, as the program hands them over (C
// strings), to values: the lookup behind every image call of a redraw,
// which asks for each glyph's path several times. Open addressing over a
// power-of-two array, a hash that reads the path eight bytes at a time, and
// the hash kept beside each key, so that a hit costs about what reading the
// path twice costs and no std::string is made.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace dorvel::sim {

template <typename Value>
class PathTable {
 public:
  // The length and the last sixteen bytes: the paths of one folder differ
  // near their end (a glyph's number), and paths that differ only further
  // ahead merely share a probe sequence.
  static std::uint64_t Hash(std::string_view key) {
    const char* p = key.data();
    const std::size_t n = key.size();
    const std::uint64_t h = n * kMul;
    if (n < 8) return Mix(h, Tail(p, n));
    if (n < 16) return Mix(Mix(h, Word(p)), Word(p + n - 8));
    return Mix(Mix(h, Word(p + n - 16)), Word(p + n - 8));
  }

  // The value of `key`, or none.
  Value* Find(std::string_view key, std::uint64_t hash) {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.used) return nullptr;
      if (slot.hash == hash && Equal(slot.key, key)) return &slot.value;
    }
  }

  // The value of `key`, made (value-initialised) when missing.
  Value& Insert(std::string_view key, std::uint64_t hash) {
    if (Value* found = Find(key, hash)) return *found;
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].used) i = (i + 1) & mask;
    slots_[i] = Slot{std::string(key), hash, true, Value{}};
    ++count_;
    return slots_[i].value;
  }

  std::size_t size() const { return count_; }
  void Clear() {
    slots_.clear();
    count_ = 0;
  }

 private:
  static constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;

  static std::uint64_t Word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  }
  static std::uint64_t Tail(const char* p, std::size_t n) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) word = word << 8 | static_cast<unsigned char>(p[i]);
    return word;
  }
  static std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * kMul;
    return h ^ (h >> 29);
  }
  // Word by word from the end, where keys differ: cheaper than a call of
  // memcmp for these short keys.
  static bool Equal(const std::string& stored, std::string_view key) {
    const std::size_t n = key.size();
    if (stored.size() != n) return false;
    const char* a = stored.data();
    const char* b = key.data();
    if (n < 8) return std::memcmp(a, b, n) == 0;
    for (std::size_t at = n; at > 8;) {
      at -= 8;
      if (Word(a + at) != Word(b + at)) return false;
    }
    return Word(a) == Word(b);  // the first bytes, overlapping
  }

  struct Slot {
    std::string key;
    std::uint64_t hash = 0;
    bool used = false;
    Value value{};
  };

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (Slot& slot : old) {
      if (!slot.used) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].used) i = (i + 1) & mask;
      slots_[i] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace dorvel::sim
