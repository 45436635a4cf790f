// The phone image as the phone's loader reads it: a 32-bit little-endian
// ARM ELF shared object with one load segment starting at address 0, a
// dynamic section, relocations of three kinds, imports that are firmware
// services and main as its only export. ImageFile::Parse checks all of that
// before anything runs and keeps what loading needs; Place copies the
// segment into a block, zeroes the rest and applies the relocations.
//
// The file is outside data: every offset, count and name in it is checked
// against the file's and the segment's bounds. A file that is not such an
// image throws ImageError with a message that names what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dorvel::emu {

// Why a file cannot be loaded; what() says what is wrong, without the
// file's name.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A named symbol of the image, from its full symbol table when it has a
// well-formed one, else from its dynamic symbols. Values are offsets in the
// block; a Thumb function's value has its low bit clear here.
struct ImageSymbol {
  std::string name;       // as stored (C++ names mangled)
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  bool function = false;
  bool thumb = false;     // a function in Thumb code
};

// One relocation the loader applies, checked: its word lies inside the
// block, at a word-aligned offset.
struct Relocation {
  enum class Kind { kRelative, kGlobalData, kJumpSlot };
  Kind kind = Kind::kRelative;
  std::uint32_t offset = 0;
  // kGlobalData and kJumpSlot: the service's index in the list given to
  // Parse, or -1 for a relocation against the image's own main.
  int service = -1;
};

class ImageFile {
 public:
  // Longest file Parse reads: far above any image a phone loads.
  static constexpr std::size_t kMaxFileBytes = 4u << 20;
  // Largest block Parse accepts (the segment's size in memory).
  static constexpr std::uint32_t kMaxBlockBytes = 2u << 20;

  // Checks `bytes` and keeps what loading needs. `services` names every
  // firmware service (without the "fw_" prefix); an import of anything else
  // is refused.
  static ImageFile Parse(std::span<const std::uint8_t> bytes,
                         std::span<const std::string_view> services);

  // Bytes of the loaded block (the segment's size in memory).
  std::uint32_t block_size() const { return block_size_; }
  // Offset of main in the block, with the Thumb bit when main is Thumb code.
  std::uint32_t main_entry() const { return main_entry_; }
  const std::vector<Relocation>& relocations() const { return relocations_; }
  // The indexes (in the list given to Parse) of the services imported.
  const std::vector<int>& imports() const { return imports_; }
  // Symbols sorted by offset.
  const std::vector<ImageSymbol>& symbols() const { return symbols_; }
  // Where the image's code lies in the block, from its section headers
  // (the loader needs none: an image without them is all code here).
  std::uint32_t code_begin() const { return code_begin_; }
  std::uint32_t code_end() const { return code_end_; }

  // Copies the segment into `block` (block_size() bytes), zeroes the rest
  // and applies the relocations for a block loaded at `base`:
  // R_ARM_RELATIVE adds base, R_ARM_GLOB_DAT and R_ARM_JUMP_SLOT store
  // service_address(index) (or main's address).
  void Place(std::span<std::uint8_t> block, std::uint32_t base,
             const std::function<std::uint32_t(int)>& service_address) const;

  // The function whose code holds `offset`, or none.
  const ImageSymbol* FunctionAt(std::uint32_t offset) const;
  // The symbol of that name (as stored, or demangled), or none.
  const ImageSymbol* Find(std::string_view name) const;

 private:
  std::vector<std::uint8_t> segment_;  // the file's bytes of the segment
  std::uint32_t block_size_ = 0;
  std::uint32_t main_entry_ = 0;
  std::uint32_t code_begin_ = 0;
  std::uint32_t code_end_ = 0;
  std::vector<Relocation> relocations_;
  std::vector<int> imports_;
  std::vector<ImageSymbol> symbols_;
  std::vector<std::size_t> functions_;  // indexes into symbols_, by offset
};

// A C++ symbol name as written in the source ("dorvel::PrintText(...)"), or
// the name itself when it is not mangled.
std::string Demangle(const std::string& name);

}  // namespace dorvel::emu
