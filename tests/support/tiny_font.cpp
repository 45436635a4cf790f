// A minimal TrueType font (see tiny_font.h): the tables FreeType needs to
// open a scalable face (head, hhea, maxp, cmap, hmtx, loca, glyf), all
// big-endian, with a format 4 character map of one segment per character.
#include "support/tiny_font.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace dorvel::test {
namespace {

// Accumulates a font's bytes in a string, each number written big-endian; every table is built in
// its own Bytes and the finished strings are then joined into the font.
class Bytes {
 public:
  // The high byte goes first, and only the low 16 bits of `v` are kept: 0x1234 gives the bytes
  // 0x12 0x34.
  void U16(unsigned v) {
    data_.push_back(static_cast<char>(v >> 8 & 0xFF));
    data_.push_back(static_cast<char>(v & 0xFF));
  }
  // A negative value is written as its 16-bit two's complement: -400 becomes 0xFE70.
  void I16(int v) { U16(static_cast<unsigned>(v) & 0xFFFF); }
  void U32(std::uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void Zeros(std::size_t n) { data_.append(n, '\0'); }
  void Append(const std::string& bytes) { data_ += bytes; }
  // Every table starts on a 4-byte boundary, so each one is padded with zeros after it is
  // appended.
  void PadTo4() {
    while (data_.size() % 4 != 0) data_.push_back('\0');
  }
  std::size_t size() const { return data_.size(); }
  const std::string& str() const { return data_; }

 private:
  std::string data_;
};

// The table checksum is the sum of the table's big-endian 32-bit words, wrapping modulo 2^32. A
// copy is padded with zeros to a multiple of 4, so the length recorded for the table stays
// unpadded.
std::uint32_t Checksum(const std::string& table) {
  std::string padded = table;
  while (padded.size() % 4 != 0) padded.push_back('\0');
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < padded.size(); i += 4) {
    sum += static_cast<std::uint32_t>(static_cast<unsigned char>(padded[i])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(padded[i + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(padded[i + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(padded[i + 3]));
  }
  return sum;
}

}  // namespace

std::string TinyTrueTypeFont(std::u32string_view characters) {
  std::vector<char32_t> chars(characters.begin(), characters.end());
  std::sort(chars.begin(), chars.end());
  // Sorting and removing duplicates gives each character exactly one cmap segment, in the
  // ascending order that format 4 requires.
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  // Format 4 holds only 16-bit codes, and 0xFFFF is taken by the closing segment, so any code from
  // 0xFFFF up is dropped.
  chars.erase(std::remove_if(chars.begin(), chars.end(), [](char32_t c) { return c >= 0xFFFF; }),
              chars.end());
  // For "ab" this gives 3 glyphs: .notdef, then one box for each character in sorted order.
  const unsigned glyphs = static_cast<unsigned>(chars.size()) + 1;  // glyph 0 is .notdef

  // One box from (100, 0) to (500, 700), four points on the curve.
  Bytes box;
  box.I16(1);                                          // contours
  box.I16(100), box.I16(0), box.I16(500), box.I16(700);  // bounds
  box.U16(3);                                          // last point of the contour
  box.U16(0);                                          // no instructions
  for (int i = 0; i < 4; ++i) box.Append(std::string(1, '\x01'));  // on curve, 16-bit x and y
  // These are deltas from the previous point: (100,0), (500,0), (500,700), (100,700).
  for (int dx : {100, 400, 0, -400}) box.I16(dx);
  for (int dy : {0, 0, 700, 0}) box.I16(dy);

  // The box is 34 bytes (10 header, 2 end point, 2 instruction length, 4 flags, 8 x, 8 y). Short
  // loca stores offsets halved, so it reads 0, 0, 17, 34 and so on, with .notdef spanning nothing.
  Bytes glyf, loca;
  loca.U16(0);  // .notdef: empty
  loca.U16(0);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    glyf.Append(box.str());
    if (glyf.size() % 2) glyf.Append(std::string(1, '\0'));
    loca.U16(static_cast<unsigned>(glyf.size() / 2));
  }

  Bytes head;
  // Version, font revision, a checksum adjustment left at 0, and the magic number that head
  // requires.
  head.U32(0x00010000), head.U32(0x00010000), head.U32(0), head.U32(0x5F0F3CF5);
  head.U16(0x000B), head.U16(1000);      // flags, units per em
  head.Zeros(16);                         // created, modified
  head.I16(0), head.I16(0), head.I16(600), head.I16(700);
  head.U16(0), head.U16(6), head.I16(2);  // style, smallest size, direction
  // Index-to-loca format 0 matches the halved 16-bit offsets written into loca above.
  head.I16(0), head.I16(0);               // short loca offsets, glyph format

  Bytes hhea;
  hhea.U32(0x00010000);
  hhea.I16(800), hhea.I16(-200), hhea.I16(0);  // ascender, descender, line gap
  // Largest advance 600, smallest left and right side bearings 100, largest extent 500: the same
  // as hmtx and the box.
  hhea.U16(600), hhea.I16(100), hhea.I16(100), hhea.I16(500);
  hhea.I16(1), hhea.I16(0), hhea.I16(0);  // caret
  hhea.Zeros(8);
  // The number of horizontal metrics equals the glyph count, so hmtx needs exactly one pair per
  // glyph.
  hhea.I16(0), hhea.U16(glyphs);

  Bytes maxp;
  maxp.U32(0x00010000), maxp.U16(glyphs);
  maxp.U16(4), maxp.U16(1), maxp.U16(0), maxp.U16(0), maxp.U16(2);
  maxp.Zeros(16);

  Bytes hmtx;
  for (unsigned g = 0; g < glyphs; ++g) hmtx.U16(600), hmtx.I16(100);

  Bytes cmap;
  // One segment per character plus the closing 0xFFFF segment that format 4 requires.
  const unsigned segments = static_cast<unsigned>(chars.size()) + 1;
  cmap.U16(0), cmap.U16(1);               // version, one subtable
  cmap.U16(3), cmap.U16(1), cmap.U32(12);  // Windows, Unicode BMP
  // `search` is the largest power of two not above `segments`. For 3 characters (4 segments) that
  // is 4 with selector 2, giving a searchRange of 8 and a rangeShift of 0.
  unsigned search = 1, selector = 0;
  while (search * 2 <= segments) search *= 2, ++selector;
  // The length is the 16 bytes of header and reserved word plus four arrays of 2 * segments bytes
  // each.
  cmap.U16(4), cmap.U16(16 + 8 * segments), cmap.U16(0);
  cmap.U16(segments * 2), cmap.U16(search * 2), cmap.U16(selector),
      cmap.U16(segments * 2 - search * 2);
  for (char32_t c : chars) cmap.U16(c);
  cmap.U16(0xFFFF);
  cmap.U16(0);  // reserved
  for (char32_t c : chars) cmap.U16(c);
  cmap.U16(0xFFFF);
  // idDelta is the glyph index minus the code, modulo 65536. 'A' (0x41) at index 0 gets 1 - 0x41 =
  // 0xFFC0, and 0x41 + 0xFFC0 wraps to glyph 1.
  for (std::size_t i = 0; i < chars.size(); ++i)
    cmap.U16(static_cast<unsigned>((i + 1 - chars[i]) & 0xFFFF));
  // The delta of 1 maps 0xFFFF to 0, .notdef. Every idRangeOffset is 0, so the deltas are applied
  // directly.
  cmap.U16(1);
  for (unsigned i = 0; i < segments; ++i) cmap.U16(0);

  // std::map keeps the tags in ascending order, which the table directory must follow.
  const std::map<std::string, std::string> tables = {
      {"cmap", cmap.str()}, {"glyf", glyf.str()}, {"head", head.str()}, {"hhea", hhea.str()},
      {"hmtx", hmtx.str()}, {"loca", loca.str()}, {"maxp", maxp.str()}};
  Bytes font;
  const unsigned count = static_cast<unsigned>(tables.size());
  unsigned search_tables = 1, selector_tables = 0;
  while (search_tables * 2 <= count) search_tables *= 2, ++selector_tables;
  font.U32(0x00010000), font.U16(count), font.U16(search_tables * 16),
      font.U16(selector_tables), font.U16(count * 16 - search_tables * 16);
  // Data begins after the 12-byte header and 16 bytes per record: 124 for seven tables. Each
  // offset then advances by the padded length, matching PadTo4 below.
  std::uint32_t offset = 12 + 16 * count;
  for (const auto& [tag, data] : tables) {
    font.Append(tag);
    font.U32(Checksum(data)), font.U32(offset), font.U32(static_cast<std::uint32_t>(data.size()));
    offset += static_cast<std::uint32_t>((data.size() + 3) / 4 * 4);
  }
  // The tables are written in the same map order as the records, so each one lands at the offset
  // recorded for it.
  for (const auto& [tag, data] : tables) {
    font.Append(data);
    font.PadTo4();
  }
  return font.str();
}

}  // namespace dorvel::test
