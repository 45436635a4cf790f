// Reading and placing the phone image. Every structure is copied out of the
// file only after its whole extent has been checked against the file (or,
// for what the dynamic section points to, against the segment's bytes in
// the file, which is all the phone's loader has once the headers are read).
#include "emu/elf_image.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <cxxabi.h>
#include <memory>

namespace dorvel::emu {
namespace {

// Writes the value as lowercase hex with a 0x prefix and no padding, so 4096 becomes "0x1000". The
// 24 bytes hold "0x", up to 16 digits and the terminator.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Every refusal in this file goes through here, so each one reaches the caller as ImageError with
// the message. Being noreturn lets callers go on after it without a return.
[[noreturn]] void Refuse(const std::string& what) { throw ImageError(what); }

// Whether [offset, offset + size) lies in a range of `limit` bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
  // offset <= limit is tested first so that limit - offset cannot wrap, and comparing size with
  // what is left avoids computing offset + size. For example, offset 10 with size 6 in 16 bytes
  // passes because 6 <= 6. An empty range at offset == limit also counts as inside.
  return offset <= limit && size <= limit - offset;
}

template <typename T>
T ReadAt(std::span<const std::uint8_t> bytes, std::uint64_t offset, const char* what) {
  // The whole object is checked before the copy. memcpy lets it be read from any offset, aligned
  // or not, and the bytes are taken in host order as they stand.
  if (!Inside(offset, sizeof(T), bytes.size()))
    Refuse(std::string(what) + " at " + Hex(offset) + " lies past the end of the data (" +
           std::to_string(bytes.size()) + " bytes)");
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// A 0-terminated name at `offset` of a string table of `table` bytes.
std::string NameAt(std::span<const std::uint8_t> table, std::uint32_t offset, const char* what) {
  // Refusing offset == size as well means memchr below always searches at least one byte.
  if (offset >= table.size())
    Refuse(std::string(what) + " name at " + Hex(offset) + " lies outside its string table");
  const auto* start = table.data() + offset;
  // The search for the terminator stops at the table's end, so an unterminated name is refused
  // instead of being read beyond the table.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(start, 0, table.size() - offset));
  if (end == nullptr)
    Refuse(std::string(what) + " name at " + Hex(offset) + " has no end inside its string table");
  return std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(end - start));
}

// The dynamic section's entries the loader uses.
struct Dynamic {
  // Each field stays empty when its tag is missing; a repeated tag keeps the last value. The
  // values are addresses in the block, and because the load segment starts at address 0 they are
  // also offsets into the segment's bytes.
  std::optional<std::uint32_t> hash, symtab, strtab, strsz, syment;
  std::optional<std::uint32_t> rel, relsz, relent;
  std::optional<std::uint32_t> jmprel, pltrelsz, pltrel;
};

Dynamic ReadDynamic(std::span<const std::uint8_t> segment, std::uint32_t offset,
                    std::uint32_t size) {
  // The whole section is checked once here. The segment is at most kMaxBlockBytes long, so the
  // 32-bit sums offset + size in the loop cannot overflow.
  if (!Inside(offset, size, segment.size()))
    Refuse("the dynamic section (" + Hex(offset) + ", " + std::to_string(size) +
           " bytes) lies outside the load segment's bytes");
  Dynamic d;
  bool ended = false;
  // Only whole 8-byte entries are read; a trailing partial entry is ignored. For example, 20 bytes
  // give entries at offset and offset + 8, and the last 4 bytes go unread.
  for (std::uint32_t at = offset; at + sizeof(Elf32_Dyn) <= offset + size; at += sizeof(Elf32_Dyn)) {
    const auto entry = ReadAt<Elf32_Dyn>(segment, at, "a dynamic entry");
    const std::uint32_t value = entry.d_un.d_val;
    switch (entry.d_tag) {
      // Entries after DT_NULL are never read, even if they would be refused.
      case DT_NULL: ended = true; break;
      case DT_HASH: d.hash = value; break;
      case DT_SYMTAB: d.symtab = value; break;
      case DT_STRTAB: d.strtab = value; break;
      case DT_STRSZ: d.strsz = value; break;
      case DT_SYMENT: d.syment = value; break;
      case DT_REL: d.rel = value; break;
      case DT_RELSZ: d.relsz = value; break;
      case DT_RELENT: d.relent = value; break;
      case DT_JMPREL: d.jmprel = value; break;
      case DT_PLTRELSZ: d.pltrelsz = value; break;
      case DT_PLTREL: d.pltrel = value; break;
      // Refuse throws, so these cases do not fall through into each other.
      case DT_RELA: case DT_RELASZ:
        Refuse("it has RELA relocations, which the phone's loader does not apply");
      case DT_NEEDED:
        Refuse("it needs another shared library; the phone has none to give");
      default: break;  // PLTGOT, RELCOUNT, TEXTREL, ...: nothing to do
    }
    if (ended) break;
  }
  if (!ended) Refuse("the dynamic section has no DT_NULL entry at its end");
  return d;
}

}  // namespace

// __cxa_demangle returns malloc'd text, which the unique_ptr releases with std::free. A nonzero
// status, as for a plain name like "main", returns the input unchanged.
std::string Demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

ImageFile ImageFile::Parse(std::span<const std::uint8_t> bytes,
                           std::span<const std::string_view> services) {
  // The size cap comes before any other check, so a huge file is refused before any other work is
  // done on it.
  if (bytes.size() > kMaxFileBytes)
    Refuse("it is " + std::to_string(bytes.size()) + " bytes, more than the " +
           std::to_string(kMaxFileBytes) + " a phone image can be");
  // At least EI_NIDENT bytes must be present before bytes[EI_CLASS] and bytes[EI_DATA] are
  // indexed.
  if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
    Refuse("it is not an ELF file");
  if (bytes[EI_CLASS] != ELFCLASS32)
    Refuse(bytes[EI_CLASS] == ELFCLASS64 ? "it is a 64-bit ELF file, not a 32-bit phone image"
                                         : "its ELF class is not 32-bit");
  if (bytes[EI_DATA] != ELFDATA2LSB) Refuse("it is not little-endian");
  const auto header = ReadAt<Elf32_Ehdr>(bytes, 0, "the ELF header");
  if (header.e_machine != EM_ARM)
    Refuse("it is for machine " + std::to_string(header.e_machine) + ", not ARM (40)");
  if (header.e_type != ET_DYN) Refuse("it is not a shared object (ELF type 3)");
  // The stride of the loop below is sizeof(Elf32_Phdr), so a different declared entry size would
  // misread every header after the first.
  if (header.e_phentsize != sizeof(Elf32_Phdr))
    Refuse("its program headers are " + std::to_string(header.e_phentsize) + " bytes, not 32");

  // The program headers: one load segment at address 0, one dynamic.
  std::optional<Elf32_Phdr> load, dynamic;
  // Each header's offset is computed in 64 bits, so e_phoff plus up to 65535 entries cannot wrap.
  // Headers of any other type are skipped.
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto ph = ReadAt<Elf32_Phdr>(
        bytes, header.e_phoff + std::uint64_t{i} * sizeof(Elf32_Phdr), "a program header");
    if (ph.p_type == PT_LOAD) {
      if (load) Refuse("it has more than one load segment");
      load = ph;
    } else if (ph.p_type == PT_DYNAMIC) {
      if (dynamic) Refuse("it has more than one dynamic segment");
      dynamic = ph;
    }
  }
  if (!load) Refuse("it has no load segment");
  if (!dynamic) Refuse("it has no dynamic section");
  // With the segment at address 0, an address in the image equals an offset into segment_ and into
  // the placed block. Everything from here on relies on that.
  if (load->p_vaddr != 0)
    Refuse("its load segment starts at " + Hex(load->p_vaddr) + ", not at address 0");
  // This keeps block_size_ - segment_.size() in Place from underflowing.
  if (load->p_filesz > load->p_memsz)
    Refuse("its load segment has more bytes in the file than in memory");
  if (load->p_memsz == 0) Refuse("its load segment is empty");
  if (load->p_memsz > kMaxBlockBytes)
    Refuse("its load segment needs " + std::to_string(load->p_memsz) + " bytes, more than " +
           std::to_string(kMaxBlockBytes));
  if (!Inside(load->p_offset, load->p_filesz, bytes.size()))
    Refuse("its load segment (" + Hex(load->p_offset) + ", " + std::to_string(load->p_filesz) +
           " bytes) lies past the end of the file (" + std::to_string(bytes.size()) + " bytes)");

  ImageFile image;
  image.block_size_ = load->p_memsz;
  // segment_ holds exactly p_filesz bytes; the part from there up to p_memsz exists only in the
  // block, where Place zero-fills it.
  image.segment_.assign(bytes.begin() + load->p_offset,
                        bytes.begin() + load->p_offset + load->p_filesz);
  const std::span<const std::uint8_t> segment(image.segment_);

  // The dynamic section's address must match its file position relative to the load segment.
  // Reading it from the segment at p_vaddr then reads the same bytes the file places there.
  if (dynamic->p_vaddr != dynamic->p_offset - load->p_offset ||
      !Inside(dynamic->p_vaddr, dynamic->p_filesz, load->p_filesz))
    Refuse("its dynamic section does not lie inside the load segment");
  const Dynamic d = ReadDynamic(segment, dynamic->p_vaddr, dynamic->p_filesz);
  // DT_SYMENT is optional; when it is absent, the 16-byte size is assumed.
  if (!d.symtab || !d.strtab || !d.strsz || !d.hash)
    Refuse("its dynamic section lacks the symbol table, string table or hash table");
  if (d.syment && *d.syment != sizeof(Elf32_Sym))
    Refuse("its dynamic symbols are " + std::to_string(*d.syment) + " bytes, not 16");
  if (!Inside(*d.strtab, *d.strsz, segment.size()))
    Refuse("its dynamic string table lies outside the load segment's bytes");
  const auto strings = segment.subspan(*d.strtab, *d.strsz);

  // The number of dynamic symbols is the hash table's chain count.
  const auto nchain = ReadAt<std::uint32_t>(segment, std::uint64_t{*d.hash} + 4, "the hash table");
  // The product is 64-bit, so even nchain = 2^32 - 1 is checked without overflow.
  if (!Inside(*d.symtab, std::uint64_t{nchain} * sizeof(Elf32_Sym), segment.size()))
    Refuse("its " + std::to_string(nchain) +
           " dynamic symbols lie outside the load segment's bytes");

  // Symbols: imports must be services, the one export main.
  std::vector<int> symbol_service(nchain, -1);
  // Indexed by symbol number like symbol_service. Relocations use both vectors to tell a service
  // from main.
  std::vector<bool> is_main(nchain, false);
  bool have_main = false;
  // Symbol 0 is the reserved null entry.
  for (std::uint32_t i = 1; i < nchain; ++i) {
    const auto sym = ReadAt<Elf32_Sym>(segment, *d.symtab + std::uint64_t{i} * sizeof(Elf32_Sym),
                                       "a dynamic symbol");
    const unsigned bind = ELF32_ST_BIND(sym.st_info);
    // Local symbols are neither imports nor exports and are not checked at all.
    if (bind == STB_LOCAL) continue;
    const std::string name = NameAt(strings, sym.st_name, "a dynamic symbol's");
    if (sym.st_shndx == SHN_UNDEF) {
      // "fw_malloc" looks up "malloc". "malloc" or "fw_" alone gives an empty view, which is
      // refused below.
      const std::string_view service =
          std::string_view(name).substr(0, 3) == "fw_" ? std::string_view(name).substr(3) : "";
      const auto found = std::find(services.begin(), services.end(), service);
      if (service.empty() || found == services.end())
        Refuse("it imports '" + name + "', which is not a firmware service");
      // imports_ keeps each service index once, in the order first seen. The linear search is
      // enough for the length of the services list.
      symbol_service[i] = static_cast<int>(found - services.begin());
      if (std::find(image.imports_.begin(), image.imports_.end(), symbol_service[i]) ==
          image.imports_.end())
        image.imports_.push_back(symbol_service[i]);
      continue;
    }
    if (name != "main") Refuse("it exports '" + name + "'; a phone image exports main alone");
    if (ELF32_ST_TYPE(sym.st_info) != STT_FUNC) Refuse("its main is not a function");
    // The low bit marks Thumb code. It is masked only for this bound check and kept in
    // main_entry_, so 0x101 is checked as 0x100.
    if ((sym.st_value & ~1u) >= load->p_filesz) Refuse("its main lies outside the load segment");
    image.main_entry_ = sym.st_value;
    is_main[i] = true;
    have_main = true;
  }
  if (!have_main) Refuse("it does not export main");

  // Relocations, from both tables.
  auto read_relocations = [&](std::optional<std::uint32_t> table, std::optional<std::uint32_t> size,
                              const char* what) {
    // A table whose tags are both absent is simply not read; having only one of the pair is
    // refused.
    if (!table && !size) return;
    if (!table || !size) Refuse(std::string("its ") + what + " table is incomplete");
    if (*size % sizeof(Elf32_Rel) != 0 || !Inside(*table, *size, segment.size()))
      Refuse(std::string("its ") + what + " table lies outside the load segment's bytes");
    // Inside at 208 guarantees that table + size fits the segment, so the loop bound cannot wrap.
    for (std::uint32_t at = *table; at < *table + *size; at += sizeof(Elf32_Rel)) {
      const auto rel = ReadAt<Elf32_Rel>(segment, at, "a relocation");
      const unsigned type = ELF32_R_TYPE(rel.r_info);
      const std::uint32_t symbol = ELF32_R_SYM(rel.r_info);
      // The word may lie in the zero-filled part past the file's bytes. A relative relocation
      // there yields base alone.
      if (!Inside(rel.r_offset, 4, image.block_size_))
        Refuse("a relocation at " + Hex(rel.r_offset) + " lies outside the block of " +
               std::to_string(image.block_size_) + " bytes");
      // Together with the check above, this keeps Place's 4-byte reads and writes inside the
      // block.
      if (rel.r_offset % 4 != 0)
        Refuse("a relocation at " + Hex(rel.r_offset) + " is not word-aligned");
      Relocation r;
      r.offset = rel.r_offset;
      if (type == R_ARM_RELATIVE) {
        r.kind = Relocation::Kind::kRelative;
      } else if (type == R_ARM_GLOB_DAT || type == R_ARM_JUMP_SLOT) {
        r.kind = type == R_ARM_GLOB_DAT ? Relocation::Kind::kGlobalData : Relocation::Kind::kJumpSlot;
        // Local symbols have -1 and false in the two vectors, so a relocation against one is
        // refused like one against symbol 0 or past nchain.
        if (symbol == 0 || symbol >= nchain || (symbol_service[symbol] < 0 && !is_main[symbol]))
          Refuse("a relocation at " + Hex(rel.r_offset) + " names symbol " +
                 std::to_string(symbol) + ", which is neither a service nor main");
        // This is -1 for a relocation against main, which Place resolves to main's own address.
        r.service = symbol_service[symbol];
      } else {
        Refuse("a relocation at " + Hex(rel.r_offset) + " is of type " + std::to_string(type) +
               "; the phone's loader applies only R_ARM_RELATIVE, R_ARM_GLOB_DAT and "
               "R_ARM_JUMP_SLOT");
      }
      image.relocations_.push_back(r);
    }
  };
  // The entry size is checked before either table is read.
  if (d.relent && *d.relent != sizeof(Elf32_Rel))
    Refuse("its relocations are " + std::to_string(*d.relent) + " bytes, not 8");
  if (d.pltrel && *d.pltrel != DT_REL) Refuse("its PLT relocations are not of the REL kind");
  // The plain table is read first and the PLT table second. relocations_ keeps this order, and
  // Place applies them in it.
  read_relocations(d.rel, d.relsz, "relocation");
  read_relocations(d.jmprel, d.pltrelsz, "PLT relocation");

  // Names for the image's functions: the full symbol table when the file
  // has a well-formed one (the phone's loader never reads it), else the
  // dynamic symbols. A broken one only costs the names.
  auto add_symbols = [&](std::span<const std::uint8_t> table, std::span<const std::uint8_t> names) {
    // Starts at index 1 to skip the null entry. Nothing here refuses the file: an unusable entry
    // is skipped.
    for (std::size_t at = sizeof(Elf32_Sym); at + sizeof(Elf32_Sym) <= table.size();
         at += sizeof(Elf32_Sym)) {
      Elf32_Sym sym;
      std::memcpy(&sym, table.data() + at, sizeof sym);
      const unsigned type = ELF32_ST_TYPE(sym.st_info);
      // This skips imports and symbols in reserved section indexes, such as absolute or common
      // ones.
      if (sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE) continue;
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
      if (sym.st_name == 0 || sym.st_name >= names.size()) continue;
      const auto* start = names.data() + sym.st_name;
      const auto* end = static_cast<const std::uint8_t*>(
          std::memchr(start, 0, names.size() - sym.st_name));
      // Unterminated or empty names are dropped, so s.name[0] below always exists.
      if (end == nullptr || end == start) continue;
      ImageSymbol s;
      s.name.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(end - start));
      // Mapping symbols ($t, $a, $d) mark code kinds, not names.
      if (s.name[0] == '$') continue;
      s.function = type == STT_FUNC;
      s.thumb = s.function && (sym.st_value & 1) != 0;
      // Only functions lose the low bit. A Thumb function at 0x2c5 becomes offset 0x2c4 with thumb
      // set.
      s.offset = s.function ? sym.st_value & ~1u : sym.st_value;
      s.size = sym.st_size;
      // Only the start is bounded by the block; the symbol's size is kept as the table gives it.
      if (s.offset >= image.block_size_) continue;
      image.symbols_.push_back(std::move(s));
    }
  };
  bool full_table = false;
  // Starting from the widest inverted range lets min and max narrow it to the executable sections.
  std::uint32_t code_begin = image.block_size_, code_end = 0;
  // Section headers are used only when their whole table lies in the file. Otherwise code covers
  // the block and names come from the dynamic symbols.
  if (header.e_shentsize == sizeof(Elf32_Shdr) && header.e_shnum > 0 &&
      Inside(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf32_Shdr), bytes.size())) {
    for (unsigned i = 0; i < header.e_shnum; ++i) {
      Elf32_Shdr sh;
      std::memcpy(&sh, bytes.data() + header.e_shoff + i * sizeof(Elf32_Shdr), sizeof sh);
      // Inside keeps sh_addr + sh_size within block_size_, so code_end cannot overflow.
      if ((sh.sh_flags & SHF_EXECINSTR) != 0 && (sh.sh_flags & SHF_ALLOC) != 0 &&
          Inside(sh.sh_addr, sh.sh_size, image.block_size_) && sh.sh_size > 0) {
        code_begin = std::min(code_begin, sh.sh_addr);
        code_end = std::max(code_end, sh.sh_addr + sh.sh_size);
      }
      // After a symbol table is taken, the loop still runs to collect the code range from every
      // section.
      if (full_table) continue;
      // The bound on sh_link keeps the string-table header read just below inside the table
      // checked at 273.
      if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= header.e_shnum) continue;
      Elf32_Shdr names;
      std::memcpy(&names, bytes.data() + header.e_shoff + sh.sh_link * sizeof(Elf32_Shdr),
                  sizeof names);
      // A symbol table with out-of-file bounds is skipped, and a later SYMTAB section may still be
      // used.
      if (!Inside(sh.sh_offset, sh.sh_size, bytes.size()) ||
          !Inside(names.sh_offset, names.sh_size, bytes.size()))
        continue;
      add_symbols(bytes.subspan(sh.sh_offset, sh.sh_size), bytes.subspan(names.sh_offset, names.sh_size));
      full_table = true;
    }
  }
  if (!full_table)
    add_symbols(segment.subspan(*d.symtab, std::size_t{nchain} * sizeof(Elf32_Sym)), strings);
  // When no executable section was found, the whole block counts as code.
  if (code_end == 0) {
    code_begin = 0;
    code_end = image.block_size_;
  }
  image.code_begin_ = code_begin;
  image.code_end_ = code_end;
  // A stable sort keeps table order among symbols at the same offset. Find takes the first match
  // and FunctionAt the last function at or before an offset.
  std::stable_sort(image.symbols_.begin(), image.symbols_.end(),
                   [](const ImageSymbol& a, const ImageSymbol& b) { return a.offset < b.offset; });
  // functions_ follows the sorted order, which the binary search in FunctionAt depends on.
  for (std::size_t i = 0; i < image.symbols_.size(); ++i)
    if (image.symbols_[i].function) image.functions_.push_back(i);
  return image;
}

void ImageFile::Place(std::span<std::uint8_t> block, std::uint32_t base,
                      const std::function<std::uint32_t(int)>& service_address) const {
  // A larger block is accepted, and its bytes past block_size_ are left untouched.
  if (block.size() < block_size_) throw std::logic_error("ImageFile::Place: block too small");
  std::memcpy(block.data(), segment_.data(), segment_.size());
  std::memset(block.data() + segment_.size(), 0, block_size_ - segment_.size());
  // Each word is read from the block after the copy and zero-fill, so a relative relocation adds
  // base to the stored value. For example, 0x120 at base 0x10000000 becomes 0x10000120, with sums
  // wrapping modulo 2^32.
  for (const Relocation& r : relocations_) {
    std::uint32_t word;
    std::memcpy(&word, block.data() + r.offset, 4);
    switch (r.kind) {
      case Relocation::Kind::kRelative: word += base; break;
      case Relocation::Kind::kGlobalData:
      case Relocation::Kind::kJumpSlot:
        // Symbol relocations overwrite the stored word instead of adding to it. main_entry_ keeps
        // main's Thumb bit, so the stored address does too.
        word = r.service < 0 ? base + main_entry_ : service_address(r.service);
        break;
    }
    std::memcpy(block.data() + r.offset, &word, 4);
  }
}

// With functions at 0x100 (size 0x20) and 0x200 (size 0): 0x110 gives 0x100, 0x130 gives none,
// 0x250 gives 0x200, and 0x50 gives none.
const ImageSymbol* ImageFile::FunctionAt(std::uint32_t offset) const {
  // The last function starting at or before offset, if offset is inside it
  // (a function of unknown size is taken to reach the next one).
  auto it = std::upper_bound(functions_.begin(), functions_.end(), offset,
                             [&](std::uint32_t o, std::size_t i) { return o < symbols_[i].offset; });
  if (it == functions_.begin()) return nullptr;
  const ImageSymbol& s = symbols_[*(it - 1)];
  if (s.size != 0 && offset >= s.offset + s.size) return nullptr;
  return &s;
}

const ImageSymbol* ImageFile::Find(std::string_view name) const {
  // Exact names are tried first. Only then is every symbol demangled, one __cxa_demangle call
  // each, and the first match in offset order is returned.
  for (const ImageSymbol& s : symbols_)
    if (s.name == name) return &s;
  for (const ImageSymbol& s : symbols_)
    if (Demangle(s.name) == name) return &s;
  return nullptr;
}

}  // namespace dorvel::emu
