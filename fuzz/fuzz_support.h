// What the fuzz targets share: the check of an invariant (a broken one ends
// the process, which both libFuzzer and the corpus replay report with the
// input that broke it), a scratch folder of the process's own, and the
// splitting of one input into the parts a target needs.
//
// Every target defines LLVMFuzzerTestOneInput. Built with the fuzz preset,
// libFuzzer drives it; in the other builds replay_main.cpp runs it over the
// target's corpus, so a corpus file is a regression test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dorvel::fuzz {

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz: invariant broken at %s:%d: %s\n", file, line, what);
  std::abort();
}

// Checks an invariant of the code under test.
#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::dorvel::fuzz::Broken(#condition, __FILE__, __LINE__))

// A folder of this process's own (under /dev/shm when it can be written, for
// speed), made on first use and left to the caller to fill and clear. It is
// removed when the process ends normally.
const std::filesystem::path& ScratchFolder();

// Removes everything inside `folder`, keeping the folder.
void ClearFolder(const std::filesystem::path& folder);

// Writes `bytes` to `file`, creating its folders.
void WriteFile(const std::filesystem::path& file, std::string_view bytes);

// The parts of an input separated by kPartSeparator; missing parts are empty.
// The seeds are written with the separator, and libFuzzer's mutations mostly
// keep it, so a part stays a file of its own while its bytes change.
inline constexpr std::string_view kPartSeparator = "\n@@\n";
std::vector<std::string_view> SplitParts(std::string_view input, std::size_t count);

// Reads small numbers from the front of an input.
class Header {
 public:
  Header(const std::uint8_t* data, std::size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}
  // The next byte, or 0 past the end.
  std::uint8_t Byte() { return pos_ < size_ ? static_cast<std::uint8_t>(data_[pos_++]) : 0; }
  // A number lo..hi from the next byte.
  int Pick(int lo, int hi) { return lo + Byte() % (hi - lo + 1); }
  std::string_view Rest() const {
    return pos_ < size_ ? std::string_view(data_ + pos_, size_ - pos_) : std::string_view();
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace dorvel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
