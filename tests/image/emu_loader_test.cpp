// The loader on a real image and on images broken in every way the phone's
// loader must refuse: each refusal names what is wrong, and a good image is
// placed as the phone places it.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <functional>
#include <string>

#include "image_fixture.h"

namespace dorvel::emu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a T at a byte offset through memcpy, so unaligned offsets work. There is no bounds check,
// so the caller keeps offset + sizeof(T) within the bytes.
template <typename T>
T Get(const Bytes& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}
// Writes a T at a byte offset in place, with the same bounds rule as Get.
template <typename T>
void Put(Bytes& bytes, std::size_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Where the parts of a well-formed image lie in its file.
struct Layout {
  // File offsets of the PT_LOAD and PT_DYNAMIC program headers. The cases patch their fields
  // through these offsets.
  std::size_t load_header = 0, dynamic_header = 0;  // program headers
  std::size_t segment = 0;                          // file offset of the load segment
  std::size_t dynamic = 0;                          // file offset of the dynamic section
  // File offsets found by adding each dynamic entry's value to the segment's file offset. This
  // matches because the accepted image's segment sits at address 0.
  std::size_t dynsym = 0, dynstr = 0, rel = 0, jmprel = 0;
  // Byte size of the DT_REL table, which holds 8-byte Elf32_Rel entries.
  std::uint32_t relsz = 0;

  // Scans every program header. If a type repeats, the last one wins. The dynamic walk below
  // depends on `segment` and `dynamic` being set first.
  explicit Layout(const Bytes& bytes) {
    const auto header = Get<Elf32_Ehdr>(bytes, 0);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
      const std::size_t at = header.e_phoff + i * sizeof(Elf32_Phdr);
      const auto ph = Get<Elf32_Phdr>(bytes, at);
      if (ph.p_type == PT_LOAD) load_header = at, segment = ph.p_offset;
      if (ph.p_type == PT_DYNAMIC) dynamic_header = at, dynamic = ph.p_offset;
    }
    // Has no bound of its own. It relies on the good image ending its dynamic section with
    // DT_NULL.
    for (std::size_t at = dynamic;; at += sizeof(Elf32_Dyn)) {
      const auto d = Get<Elf32_Dyn>(bytes, at);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_SYMTAB) dynsym = segment + d.d_un.d_val;
      if (d.d_tag == DT_STRTAB) dynstr = segment + d.d_un.d_val;
      if (d.d_tag == DT_REL) rel = segment + d.d_un.d_val;
      if (d.d_tag == DT_RELSZ) relsz = d.d_un.d_val;
      if (d.d_tag == DT_JMPREL) jmprel = segment + d.d_un.d_val;
    }
  }
  // The dynamic symbol named `name`.
  std::size_t Symbol(const Bytes& bytes, const std::string& name) const {
    // Starts past entry 0, the null symbol. It stops at dynstr, which assumes the string table
    // directly follows the symbol table.
    for (std::size_t at = dynsym + sizeof(Elf32_Sym); at < dynstr; at += sizeof(Elf32_Sym)) {
      const auto sym = Get<Elf32_Sym>(bytes, at);
      // Compares against the 0-terminated name at the symbol's st_name offset into the string
      // table.
      if (name == reinterpret_cast<const char*>(bytes.data() + dynstr + sym.st_name)) return at;
    }
    ADD_FAILURE() << "no dynamic symbol " << name;
    return 0;
  }
};

Bytes Image() { return testing::ReadImage("all_services.elf"); }

// Turns the loader's verdict into text: the ImageError message, or "(accepted)". Any other
// exception escapes and fails the test.
std::string Refusal(const Bytes& bytes) {
  try {
    ImageFile::Parse(bytes, kServiceNames);
  } catch (const ImageError& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(EmuLoader, RefusesWhatThePhoneCannotLoad) {
  const Bytes good = Image();
  ASSERT_GT(good.size(), 1000u);
  // The good image must pass first, so that each refusal below comes from its own damage alone.
  ASSERT_EQ(Refusal(good), "(accepted)");
  const Layout at(good);

  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* message;  // a part of the refusal
  };
  // Each case breaks one thing in a copy of the good image and names a part of the message
  // expected for it.
  const Case cases[] = {
      {"empty file", [](Bytes& b) { b.clear(); }, "not an ELF file"},
      {"a text file", [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o'}); }, "not an ELF file"},
      {"header cut short", [](Bytes& b) { b.resize(30); }, "past the end"},
      {"64-bit", [](Bytes& b) { b[EI_CLASS] = ELFCLASS64; }, "64-bit"},
      {"big-endian", [](Bytes& b) { b[EI_DATA] = ELFDATA2MSB; }, "little-endian"},
      {"another machine", [](Bytes& b) { Put<Elf32_Half>(b, offsetof(Elf32_Ehdr, e_machine), EM_386); },
       "not ARM"},
      {"an executable", [](Bytes& b) { Put<Elf32_Half>(b, offsetof(Elf32_Ehdr, e_type), ET_EXEC); },
       "not a shared object"},
      {"program headers past the end",
       [](Bytes& b) { Put<Elf32_Off>(b, offsetof(Elf32_Ehdr, e_phoff), 0xFFFFFF00u); }, "past the end"},
      {"two load segments",
       [&](Bytes& b) { Put<Elf32_Word>(b, at.dynamic_header + offsetof(Elf32_Phdr, p_type), PT_LOAD); },
       "more than one load segment"},
      {"no dynamic section",
       [&](Bytes& b) { Put<Elf32_Word>(b, at.dynamic_header + offsetof(Elf32_Phdr, p_type), PT_NOTE); },
       "no dynamic section"},
      {"segment not at 0",
       [&](Bytes& b) { Put<Elf32_Addr>(b, at.load_header + offsetof(Elf32_Phdr, p_vaddr), 0x8000); },
       "not at address 0"},
      {"segment past the file's end",
       [&](Bytes& b) { b.resize(at.segment + 64); }, "past the end of the file"},
      {"more bytes in the file than in memory",
       [&](Bytes& b) {
         // For example, a p_memsz of 0x2000 becomes a p_filesz of 0x2004.
         const auto mem = Get<Elf32_Word>(b, at.load_header + offsetof(Elf32_Phdr, p_memsz));
         Put<Elf32_Word>(b, at.load_header + offsetof(Elf32_Phdr, p_filesz), mem + 4);
       },
       "more bytes in the file"},
      {"a huge block",
       [&](Bytes& b) { Put<Elf32_Word>(b, at.load_header + offsetof(Elf32_Phdr, p_memsz), 0x7FFFFFFF); },
       "more than"},
      {"dynamic section outside the segment",
       [&](Bytes& b) { Put<Elf32_Word>(b, at.dynamic_header + offsetof(Elf32_Phdr, p_filesz), 0x100000); },
       "dynamic section"},
      {"dynamic section without its end",
       [&](Bytes& b) {
         // Turns every DT_NULL within the section's file size into DT_DEBUG, so no terminator lies
         // inside the section.
         const auto size = Get<Elf32_Word>(b, at.dynamic_header + offsetof(Elf32_Phdr, p_filesz));
         for (std::size_t d = at.dynamic; d < at.dynamic + size; d += sizeof(Elf32_Dyn))
           if (Get<Elf32_Sword>(b, d) == DT_NULL) Put<Elf32_Sword>(b, d, DT_DEBUG);
       },
       "no DT_NULL"},
      {"needs a library",
       [&](Bytes& b) { Put<Elf32_Sword>(b, at.dynamic, DT_NEEDED); }, "another shared library"},
      {"relocation outside the block",
       [&](Bytes& b) { Put<Elf32_Addr>(b, at.rel, 0x00F00000); }, "outside the block"},
      {"relocation at an unaligned word",
       [&](Bytes& b) { Put<Elf32_Addr>(b, at.rel, Get<Elf32_Addr>(b, at.rel) + 1); }, "not word-aligned"},
      {"relocation of another kind",
       [&](Bytes& b) { Put<Elf32_Word>(b, at.rel + 4, ELF32_R_INFO(0, R_ARM_ABS32)); }, "of type 2"},
      {"relocation against a missing symbol",
       [&](Bytes& b) { Put<Elf32_Word>(b, at.jmprel + 4, ELF32_R_INFO(5000, R_ARM_JUMP_SLOT)); },
       "neither a service nor main"},
      {"relocation table outside the segment",
       [&](Bytes& b) {
         // 0x7FFFFFF8 is a multiple of 8, the size of an Elf32_Rel, so only the table's reach is
         // wrong, not its entry count.
         for (std::size_t d = at.dynamic;; d += sizeof(Elf32_Dyn))
           if (Get<Elf32_Sword>(b, d) == DT_RELSZ) { Put<Elf32_Word>(b, d + 4, 0x7FFFFFF8); break; }
       },
       "outside the load segment"},
      {"an import that is no service",
       [&](Bytes& b) {
         // The replacement has the same length, 14 bytes, and is copied without a 0. The name's
         // old terminator stays, and nothing else in the string table moves. The same holds for
         // "xx_strlen" (9) and "mian" (4).
         const auto sym = Get<Elf32_Sym>(b, at.Symbol(b, "fw_ShowMessage"));
         std::memcpy(b.data() + at.dynstr + sym.st_name, "fw_ShowMassage", 14);
       },
       "'fw_ShowMassage', which is not a firmware service"},
      {"an import without the firmware's prefix",
       [&](Bytes& b) {
         const auto sym = Get<Elf32_Sym>(b, at.Symbol(b, "fw_strlen"));
         std::memcpy(b.data() + at.dynstr + sym.st_name, "xx_strlen", 9);
       },
       "not a firmware service"},
      {"another export",
       [&](Bytes& b) {
         const auto sym = Get<Elf32_Sym>(b, at.Symbol(b, "main"));
         std::memcpy(b.data() + at.dynstr + sym.st_name, "mian", 4);
       },
       "exports 'mian'"},
      {"a symbol name without an end",
       [&](Bytes& b) {
         const std::size_t s = at.Symbol(b, "main");
         auto sym = Get<Elf32_Sym>(b, s);
         // The name starts at the string table's last byte, which is a 0,
         // so point one past it instead: outside the table.
         const auto strsz = [&] {
           // Loops until DT_STRSZ is found, with no bound. The good image must carry that entry.
           for (std::size_t d = at.dynamic;; d += sizeof(Elf32_Dyn))
             if (Get<Elf32_Sword>(b, d) == DT_STRSZ) return Get<Elf32_Word>(b, d + 4);
         }();
         // The table's last byte becomes 'x' and the name begins there, so no 0 ends it inside the
         // table.
         b[at.dynstr + strsz - 1] = 'x';
         sym.st_name = strsz - 1;
         Put(b, s, sym);
       },
       "no end"},
  };
  // Every case damages a fresh copy, so the damage never accumulates. SCOPED_TRACE tags each
  // failure with the case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    c.damage(bytes);
    const std::string refusal = Refusal(bytes);
    // Only a part of the message must match. The full refusal is printed when it does not.
    EXPECT_NE(refusal.find(c.message), std::string::npos) << refusal;
  }
}

TEST(EmuLoader, PlacesTheSegmentAndAppliesItsRelocations) {
  const Bytes bytes = Image();
  const ImageFile image = ImageFile::Parse(bytes, kServiceNames);
  const Layout at(bytes);
  // The base is 8-byte aligned but not at a page start.
  const std::uint32_t base = 0x00123008;
  // The block is filled with 0xEE, so the zero check below shows that Place itself clears the part
  // past the file's bytes.
  Bytes block(image.block_size(), 0xEE);
  // Gives each service a distinct odd address. For example, service 3 maps to 0x7FFF0001 + 12 =
  // 0x7FFF000D.
  image.Place(block, base, [](int service) { return 0x7FFF0001u + 4u * service; });

  const auto load = Get<Elf32_Phdr>(bytes, at.load_header);
  ASSERT_EQ(load.p_memsz, image.block_size());
  // There must be a tail past p_filesz, or the zero check would test nothing.
  ASSERT_LT(load.p_filesz, load.p_memsz) << "the test image has zeroed data";
  // Past the file's bytes: zeroed.
  for (std::size_t i = load.p_filesz; i < load.p_memsz; ++i) ASSERT_EQ(block[i], 0) << i;
  int relative = 0, slots = 0;
  for (const Relocation& r : image.relocations()) {
    // The segment is at address 0, so a relocation's offset indexes both the block and the
    // segment's bytes in the file.
    const auto before = Get<std::uint32_t>(bytes, at.segment + r.offset);
    const auto after = Get<std::uint32_t>(block, r.offset);
    if (r.kind == Relocation::Kind::kRelative) {
      // For example, a stored 0x100 must become 0x100 + 0x00123008 = 0x00123108.
      EXPECT_EQ(after, before + base);
      ++relative;
    } else {
      // A non-relative entry must name a service. A negative index would make the expected address
      // meaningless.
      ASSERT_GE(r.service, 0);
      EXPECT_EQ(after, 0x7FFF0001u + 4u * r.service);
      ++slots;
    }
  }
  // Both counts must be positive, so that each kind of relocation was checked at least once.
  EXPECT_GT(relative, 0);
  EXPECT_GT(slots, 0);
  // Every other byte as in the file.
  std::vector<bool> relocated(load.p_filesz);
  for (const Relocation& r : image.relocations())
    for (int i = 0; i < 4; ++i) relocated[r.offset + i] = true;
  for (std::size_t i = 0; i < load.p_filesz; ++i)
    if (!relocated[i]) {
      ASSERT_EQ(block[i], bytes[at.segment + i]) << i;
    }
  // Names from the full symbol table.
  ASSERT_NE(image.Find("main"), nullptr);
  // main_entry has bit 0 set for a Thumb entry. Clearing it gives the function's offset, as the
  // symbol table records it.
  EXPECT_EQ(image.Find("main")->offset, image.main_entry() & ~1u);
  EXPECT_EQ(image.FunctionAt(image.main_entry() & ~1u), image.Find("main"));
  // C++ names are found as written in the source.
  const ImageSymbol* later = image.Find("dorvel::(anonymous namespace)::Later()");
  ASSERT_NE(later, nullptr);
  EXPECT_TRUE(later->function && later->thumb);
}

}  // namespace
}  // namespace dorvel::emu
