// The walk over a settings file's headers, the program's names for its
// fields, and the bounds of each value (see settings_walk.h).
#include "tools/config/settings_walk.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "tools/command_line.h"
#include "tools/days/languages.h"
#include "tools/font/drawing_codes.h"

namespace dorvel::tools::config {
namespace {

// One entry per header of SettingsBlock, in the record's order. The offsets
// are written out, as an editor reading files sees them, and checked below
// against the program's own structure, so the table cannot drift from it.
constexpr FieldName kFieldNames[] = {
    {0, "cfghdr0", 44, "position", nullptr},
    {52, "cfghdr4", 96, "cfgShowIn", "cfgRmndbox1"},
    {196, "cfghdr5", 240, "shwRmnd", "cfgRmndbox2"},
    {308, "cfghdr6", 352, "shwName", "cfgRmndbox3"},
    {420, "cfghdr7", 464, "maxPredict", nullptr},
    {468, "cfghdr8", 512, "rlLoad", "cfgRmndbox5"},
    {580, "cfghdr_TEXT_CFG_COLOR_LEVEL_B", 0, nullptr, nullptr},
    {624, "cfghdr81", 668, "fontpath", nullptr},
    {732, "cfghdr87", 776, "fontpath_rmd", nullptr},
    {840, "cfghdr82", 884, "fullfont", "cfgfontcbox1"},
    {952, "cfghdr83", 996, "fontalign", "cfgfontcbox2"},
    {1096, "cfghdr86", 1140, "enaScroll", "cfgfontcbox3"},
    {1208, "cfghdr85", 1252, "fontspace", nullptr},
    {1256, "cfghdr84", 1300, "linespace", nullptr},
    {1304, "cfghdr_TEXT_CFG_COLOR_LEVEL_E", 0, nullptr, nullptr},
    {1348, "cfghdr11", 1392, "cfgLngCodePage", "cfgRmndbox6"},
};

// Null-safe and constexpr so the static_asserts below can use it; a null table pointer never
// equals a name, so a level entry cannot pass a field check.
constexpr bool Same(const char* a, std::string_view b) {
  return a != nullptr && std::string_view(a) == b;
}

// Ties one table entry to SettingsBlock twice: by offset, and by the member's own spelling through
// #hdr and #val. Renaming or moving a member fails the build, and the message names the entry's
// index.
#define DORVEL_CHECK_FIELD(i, hdr, val)                                        \
  static_assert(kFieldNames[i].header_offset == offsetof(SettingsBlock, hdr) && \
                    Same(kFieldNames[i].header, #hdr) &&                       \
                    kFieldNames[i].value_offset == offsetof(SettingsBlock, val) && \
                    Same(kFieldNames[i].value, #val),                          \
                "field table entry " #i " differs from SettingsBlock")
// A choice's list of names starts 4 bytes after its value, right after the 4-byte index, which is
// the layout ValueSize assumes for kCfgChoice.
#define DORVEL_CHECK_CHOICES(i, list)                                               \
  static_assert(Same(kFieldNames[i].choices, #list) &&                             \
                    offsetof(SettingsBlock, list) == kFieldNames[i].value_offset + 4, \
                "choice names of entry " #i " do not follow its value")
// Level entries carry a header but no value, so their value name must be null.
#define DORVEL_CHECK_LEVEL(i, hdr)                                              \
  static_assert(kFieldNames[i].header_offset == offsetof(SettingsBlock, hdr) && \
                    Same(kFieldNames[i].header, #hdr) && kFieldNames[i].value == nullptr, \
                "level entry " #i " differs from SettingsBlock")

DORVEL_CHECK_FIELD(0, cfghdr0, position);
DORVEL_CHECK_FIELD(1, cfghdr4, cfgShowIn);
DORVEL_CHECK_CHOICES(1, cfgRmndbox1);
DORVEL_CHECK_FIELD(2, cfghdr5, shwRmnd);
DORVEL_CHECK_CHOICES(2, cfgRmndbox2);
DORVEL_CHECK_FIELD(3, cfghdr6, shwName);
DORVEL_CHECK_CHOICES(3, cfgRmndbox3);
DORVEL_CHECK_FIELD(4, cfghdr7, maxPredict);
DORVEL_CHECK_FIELD(5, cfghdr8, rlLoad);
DORVEL_CHECK_CHOICES(5, cfgRmndbox5);
DORVEL_CHECK_LEVEL(6, cfghdr_TEXT_CFG_COLOR_LEVEL_B);
DORVEL_CHECK_FIELD(7, cfghdr81, fontpath);
DORVEL_CHECK_FIELD(8, cfghdr87, fontpath_rmd);
DORVEL_CHECK_FIELD(9, cfghdr82, fullfont);
DORVEL_CHECK_CHOICES(9, cfgfontcbox1);
DORVEL_CHECK_FIELD(10, cfghdr83, fontalign);
DORVEL_CHECK_CHOICES(10, cfgfontcbox2);
DORVEL_CHECK_FIELD(11, cfghdr86, enaScroll);
DORVEL_CHECK_CHOICES(11, cfgfontcbox3);
DORVEL_CHECK_FIELD(12, cfghdr85, fontspace);
DORVEL_CHECK_FIELD(13, cfghdr84, linespace);
DORVEL_CHECK_LEVEL(14, cfghdr_TEXT_CFG_COLOR_LEVEL_E);
DORVEL_CHECK_FIELD(15, cfghdr11, cfgLngCodePage);
DORVEL_CHECK_CHOICES(15, cfgRmndbox6);
// With one check per entry above, each of the 16 entries is tied to SettingsBlock.
static_assert(std::size(kFieldNames) == 16);
// The last entry's choice names close the record.
static_assert(offsetof(SettingsBlock, cfgRmndbox6) + sizeof(SettingsBlock::cfgRmndbox6) ==
              kSettingsSize);

#undef DORVEL_CHECK_FIELD
#undef DORVEL_CHECK_CHOICES
#undef DORVEL_CHECK_LEVEL

constexpr std::size_t kHeaderSize = sizeof(CfgItemHeader);

// Only ASCII 'A'..'Z' are folded, for example 'Q' (0x51) to 'q' (0x71). Bytes above 0x7F are
// compared as they are, so matching does not depend on the locale.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// Size of the value that follows a header of this type, or none for a type
// the walk does not know. 64-bit, since a damaged header's max can be huge.
std::optional<std::uint64_t> ValueSize(std::uint32_t type, std::uint32_t max) {
  // A text of max 63 takes 64 bytes, which is room for the terminating zero. A choice of max 3
  // takes the 4-byte index plus three names. With max 0xFFFFFFFF, max + 1 stays 2^32 rather than
  // wrapping to 0.
  switch (type) {
    case kCfgNumber: return 4;
    case kCfgText: return std::uint64_t{max} + 1;
    case kCfgChoice: return 4 + std::uint64_t{max} * kCfgChoiceNameSize;
    case kCfgLevel: return 0;
    case kCfgRect: return sizeof(CfgRect);
    default: return std::nullopt;
  }
}

// Items read before the walk stopped are kept, so a damaged file can still be shown up to the
// damage.
struct RawWalk {
  std::vector<WalkItem> items;
  std::string stop;  // why the walk ended before the record's end, or empty
};

// Reads headers from offset 0, each followed by a value whose size comes from the header's type
// and max. A level header with a nonzero min opens a level named by its label; one with min 0
// closes it. Each item records the level in force at its header.
RawWalk WalkHeaders(std::span<const unsigned char> bytes) {
  RawWalk walk;
  // Bytes past the record's 1460, which set keeps, are never walked as headers.
  const std::size_t limit = std::min(bytes.size(), kSettingsSize);
  std::size_t offset = 0;
  std::string level;
  while (offset < limit) {
    // Checking that the whole header fits before reading it keeps the reads below inside `bytes`.
    if (limit - offset < kHeaderSize) {
      walk.stop = "the header at offset " + std::to_string(offset) + " runs past the end of the " +
                  (limit == kSettingsSize ? "record (1460 bytes)" : "file");
      return walk;
    }
    WalkItem item;
    item.header_offset = offset;
    item.type = ReadU32(bytes, offset);
    item.label = FieldText(bytes, offset + offsetof(CfgItemHeader, name), kCfgLabelSize);
    item.min = ReadU32(bytes, offset + offsetof(CfgItemHeader, min));
    item.max = ReadU32(bytes, offset + offsetof(CfgItemHeader, max));
    item.value_offset = offset + kHeaderSize;
    item.level = level;
    auto size = ValueSize(item.type, item.max);
    if (!size) {
      walk.stop = "the header at offset " + std::to_string(offset) + " has the unknown type " +
                  std::to_string(item.type);
      return walk;
    }
    // The value size is compared with the room left rather than added to the offset, so a huge max
    // cannot overflow the sum. value_offset is at most `limit` here, because the header fit.
    if (*size > limit - item.value_offset) {
      walk.stop = "the value of the " + std::string(TypeName(item.type)) + " \"" +
                  Printable(item.label) + "\" at offset " + std::to_string(item.value_offset) +
                  " runs past the end of the " +
                  (limit == kSettingsSize ? "record (1460 bytes)" : "file");
      return walk;
    }
    item.value_size = static_cast<std::size_t>(*size);
    // The level header itself keeps the level set before it (assigned to item.level above); only
    // the items after it take the new one.
    if (item.type == kCfgLevel) level = item.min != 0 ? item.label : std::string();
    offset = item.value_offset + item.value_size;
    walk.items.push_back(std::move(item));
  }
  return walk;
}

std::string Describe(const WalkItem& item) {
  switch (item.type) {
    case kCfgText: return "a text of at most " + Count(item.max, "byte", "bytes");
    case kCfgChoice: return "a choice of " + Count(item.max, "name", "names");
    case kCfgLevel: return "a level header";
    default: return std::string("a ") + TypeName(item.type);
  }
}

// Built once, on the first call: the walk of the built-in record serves as the program's expected
// layout for every comparison.
const RawWalk& DefaultWalk() {
  static const RawWalk walk = WalkHeaders(DefaultRecord());
  return walk;
}

const FieldName* FieldAt(std::size_t header_offset) {
  for (const FieldName& f : kFieldNames)
    if (f.header_offset == header_offset) return &f;
  return nullptr;
}

// from_chars takes no sign and no spaces, and the whole text must be used. Example: "12a" and ""
// give nothing, and 4294967296 overflows and gives nothing.
std::optional<std::uint32_t> ParseUnsigned(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Only spaces are trimmed, so "1, 2, 3, 4" works for a rect. Parsing into 64 bits lets callers
// reject values outside int16 themselves rather than have them wrap.
std::optional<std::int64_t> ParseSigned(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::int64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::span<const FieldName> FieldNames() { return kFieldNames; }

// A quick check on the first header only: its type and label must equal the built-in record's.
// Input shorter than one header never matches.
bool LooksLikeSettings(std::span<const unsigned char> bytes) {
  if (bytes.size() < kHeaderSize) return false;
  const std::span<const unsigned char> defaults = DefaultRecord();
  constexpr std::size_t kLabel = offsetof(CfgItemHeader, name);
  return ReadU32(bytes, 0) == ReadU32(defaults, 0) &&
         FieldText(bytes, kLabel, kCfgLabelSize) == FieldText(defaults, kLabel, kCfgLabelSize);
}

// kDefaultSettings lives for the whole program, so the returned span never dangles.
std::span<const unsigned char> DefaultRecord() {
  return {reinterpret_cast<const unsigned char*>(&kDefaultSettings), kSettingsSize};
}

const char* TypeName(std::uint32_t type) {
  switch (type) {
    case kCfgNumber: return "number";
    case kCfgText: return "text";
    case kCfgChoice: return "choice";
    case kCfgLevel: return "level";
    case kCfgRect: return "rect";
    default: return "unknown";
  }
}

// Little-endian whatever the host: bytes 01 02 00 00 give 513. Callers keep offset + 4 within the
// span.
std::uint32_t ReadU32(std::span<const unsigned char> bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
         std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

// Little-endian and signed: bytes FE FF give 0xFFFE, which is -2.
std::int16_t ReadI16(std::span<const unsigned char> bytes, std::size_t offset) {
  return static_cast<std::int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void WriteU32(std::span<unsigned char> bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Going through uint16 splits a negative value into its two's-complement bytes: -2 is written as
// FE FF.
void WriteI16(std::span<unsigned char> bytes, std::size_t offset, std::int16_t value) {
  auto u = static_cast<std::uint16_t>(value);
  bytes[offset] = static_cast<unsigned char>(u & 0xFF);
  bytes[offset + 1] = static_cast<unsigned char>(u >> 8);
}

// Stops at the first zero, after `size` bytes, or at the end of `bytes`, whichever comes first. A
// text with no terminator therefore yields all `size` bytes, and nothing is read past the span.
std::string FieldText(std::span<const unsigned char> bytes, std::size_t offset, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size && offset + i < bytes.size() && bytes[offset + i] != 0; ++i)
    text.push_back(static_cast<char>(bytes[offset + i]));
  return text;
}

// Bytes outside 0x20..0x7E become \xHH, for example a tab becomes \x09 and 0xE9 becomes \xE9, so
// labels from damaged files print on one line.
std::string Printable(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

// Names are given first, then the file is judged. Only the first of these problems is reported, in
// this order: a short file, a header that differs from the program's at the same position, a walk
// that stopped early, and a different count of items.
Walk WalkRecord(std::span<const unsigned char> bytes) {
  RawWalk raw = WalkHeaders(bytes);
  const RawWalk& expected = DefaultWalk();
  Walk walk;
  walk.size = bytes.size();
  walk.items = std::move(raw.items);

  // Names go to every item that lies where the program has one like it.
  for (WalkItem& item : walk.items) {
    // An item is named only if the program's layout has a header at the same offset with the same
    // type and value size, so a partly damaged file still shows names for the items that agree.
    for (const WalkItem& e : expected.items) {
      if (e.header_offset == item.header_offset && e.type == item.type &&
          e.value_size == item.value_size) {
        item.field = FieldAt(item.header_offset);
        break;
      }
    }
  }

  // This check comes after naming, so even a short file's items carry their names.
  if (bytes.size() < kSettingsSize) {
    walk.problem = "the file holds " + Count(static_cast<long long>(bytes.size()), "byte", "bytes") +
                   ", fewer than the 1460 of the record; the program does not read it "
                   "but overwrites it with the settings in force";
    return walk;
  }
  // Items are compared by position up to the shorter list. The first disagreement is reported with
  // the program's name for what belongs there.
  for (std::size_t i = 0; i < walk.items.size() && i < expected.items.size(); ++i) {
    const WalkItem& got = walk.items[i];
    const WalkItem& want = expected.items[i];
    if (got.type == want.type && got.value_size == want.value_size) continue;
    const FieldName* f = FieldAt(want.header_offset);
    // The program's value name, else its header name (level entries have no value name), else "?"
    // when no table entry sits at that offset.
    std::string name = f && f->value ? std::string(f->value) : std::string(f ? f->header : "?");
    walk.problem = "at offset " + std::to_string(want.header_offset) + " the program's layout has " +
                   Describe(want) + " (" + name + "), but the file has " + Describe(got) +
                   " \"" + Printable(got.label) + "\"";
    return walk;
  }
  // A stop is reported only after every item read so far has matched the layout, so a shape
  // mismatch before the stop takes precedence.
  if (!raw.stop.empty()) {
    walk.problem = raw.stop;
    return walk;
  }
  if (walk.items.size() != expected.items.size()) {
    walk.problem = "the file's headers describe " + std::to_string(walk.items.size()) +
                   " items, the program's layout " + std::to_string(expected.items.size());
  }
  return walk;
}

// The names follow the 4-byte index, each kCfgChoiceNameSize bytes long. Their span lies inside
// the value that the walk already found to fit.
std::vector<std::string> ChoiceNames(std::span<const unsigned char> bytes, const WalkItem& item) {
  std::vector<std::string> names;
  if (item.type != kCfgChoice) return names;
  for (std::uint32_t i = 0; i < item.max; ++i)
    names.push_back(FieldText(bytes, item.value_offset + 4 + std::size_t{i} * kCfgChoiceNameSize,
                              kCfgChoiceNameSize));
  return names;
}

// An empty result means the value is within bounds. A choice's max is its count of names, so
// indexes run 0..max-1. A text needs a zero somewhere in its max + 1 bytes. Rect coordinates are
// signed while min is unsigned, so any negative coordinate is reported.
std::string BoundsProblem(std::span<const unsigned char> bytes, const WalkItem& item) {
  switch (item.type) {
    case kCfgNumber: {
      std::uint32_t v = ReadU32(bytes, item.value_offset);
      if (v < item.min || v > item.max)
        return "value " + std::to_string(v) + " is outside " + std::to_string(item.min) + ".." +
               std::to_string(item.max);
      return {};
    }
    case kCfgChoice: {
      std::uint32_t v = ReadU32(bytes, item.value_offset);
      if (v >= item.max)
        return "choice index " + std::to_string(v) + " is beyond its " + std::to_string(item.max) +
               " choices";
      return {};
    }
    case kCfgText: {
      auto field = bytes.subspan(item.value_offset, item.value_size);
      if (std::find(field.begin(), field.end(), 0) == field.end())
        return "the text has no terminating zero within its " + std::to_string(item.value_size) +
               " bytes";
      return {};
    }
    case kCfgRect: {
      static const char* const kNames[] = {"x1", "y1", "x2", "y2"};
      std::string problem;
      for (int i = 0; i < 4; ++i) {
        std::int64_t v = ReadI16(bytes, item.value_offset + 2 * i);
        if (v < std::int64_t{item.min} || v > std::int64_t{item.max}) {
          if (!problem.empty()) problem += "; ";
          problem += std::string(kNames[i]) + " " + std::to_string(v) + " is outside " +
                     std::to_string(item.min) + ".." + std::to_string(item.max);
        }
      }
      return problem;
    }
    default: return {};
  }
}

// Text is limited to max bytes because the value's last byte is kept for the terminating zero.
std::string AllowedValues(std::span<const unsigned char> bytes, const WalkItem& item) {
  switch (item.type) {
    case kCfgNumber:
      return "a whole number from " + std::to_string(item.min) + " to " + std::to_string(item.max);
    case kCfgChoice: {
      std::string out = "one of: ";
      auto names = ChoiceNames(bytes, item);
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += Printable(names[i]) + " (" + std::to_string(i) + ")";
      }
      // A choice with max 0 has no index that set accepts.
      if (names.empty()) out += "nothing (the list is empty)";
      return out;
    }
    case kCfgText:
      return "printable ASCII text of at most " + Count(item.max, "byte", "bytes");
    case kCfgRect:
      return "x1,y1,x2,y2, each a whole number from " + std::to_string(item.min) + " to " +
             std::to_string(item.max);
    default: return "nothing: a level holds items but has no value of its own";
  }
}

namespace {

// Identified by the program's field name, so the extra code-page names apply only where the walk
// matched the program's layout at that offset.
bool IsCodePage(const WalkItem& item) {
  return item.field != nullptr && Same(item.field->value, "cfgLngCodePage");
}

// The choice `set` takes `text` for: the first whose name it is (letter case
// ignored), else the index it gives. The code page also takes the names the
// command line takes (sk, cz, ru, int, ...), for the choice of that name.
std::optional<std::uint32_t> ChoiceIndex(const std::vector<std::string>& names,
                                         const WalkItem& item, std::string_view text) {
  // Empty names are skipped, so an unused slot never matches.
  auto named = [&](std::string_view name) -> std::optional<std::uint32_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (!names[i].empty() && EqualIgnoringCase(names[i], name)) return static_cast<std::uint32_t>(i);
    return std::nullopt;
  };
  // A name is tried before a number, so a choice named "1" wins over index 1.
  if (auto v = named(text)) return v;
  if (IsCodePage(item)) {
    // The code page's name is turned into the name of its choice, which is then looked up like any
    // other.
    if (std::optional<FontCodePage> page = ParseFontCodePage(text))
      if (auto v = named(FontCodePageSetting(*page))) return v;
  }
  std::optional<std::uint32_t> v = ParseUnsigned(text);
  // Index 5 with max 5 is refused: the valid indexes are 0..4.
  if (!v || *v >= item.max) return std::nullopt;
  return v;
}

}  // namespace

std::string ValueText(std::span<const unsigned char> bytes, const WalkItem& item) {
  switch (item.type) {
    case kCfgNumber: return std::to_string(ReadU32(bytes, item.value_offset));
    case kCfgChoice: {
      // The name, when set takes it back to this choice: a damaged file may
      // repeat a name, or hold one that is not printable.
      std::uint32_t v = ReadU32(bytes, item.value_offset);
      auto names = ChoiceNames(bytes, item);
      if (v < names.size() && !names[v].empty()) {
        const std::string name = Printable(names[v]);
        // With names "A","A" and index 1, ChoiceIndex gives 0, so "1" is printed instead. A name
        // changed by Printable also fails this check and falls back to the number.
        if (ChoiceIndex(names, item, name) == v) return name;
      }
      return std::to_string(v);
    }
    case kCfgText: return Printable(FieldText(bytes, item.value_offset, item.value_size));
    case kCfgRect: {
      std::string out;
      for (int i = 0; i < 4; ++i) {
        if (i) out += ",";
        out += std::to_string(ReadI16(bytes, item.value_offset + 2 * i));
      }
      return out;
    }
    default: return {};
  }
}

std::string ItemTitle(const WalkItem& item) {
  std::string title = "\"" + Printable(item.label) + "\"";
  if (item.field && item.field->value) title += std::string(" (") + item.field->value + ")";
  return title;
}

// Matches the label or the program's name, ignoring letter case, and requires exactly one hit.
// Levels can be found by label as well; it is SetValue that refuses them.
const WalkItem* FindItem(const Walk& walk, std::string_view key, std::string& error) {
  if (key.empty()) {
    error = "an empty item name";
    return nullptr;
  }
  std::vector<const WalkItem*> found;
  for (const WalkItem& item : walk.items) {
    bool by_label = EqualIgnoringCase(item.label, key);
    bool by_name = item.field && item.field->value && EqualIgnoringCase(item.field->value, key);
    if (by_label || by_name) found.push_back(&item);
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    std::vector<std::string> names;
    for (const WalkItem& item : walk.items) {
      if (item.type == kCfgLevel) continue;
      names.push_back(item.label);
      if (item.field && item.field->value) names.push_back(item.field->value);
    }
    error = "no item \"" + Printable(key) + "\"";
    // A suggestion is added only when Nearest offers one; the list of items follows either way.
    if (auto nearest = Nearest(key, names))
      error += "; did you mean \"" + Printable(*nearest) + "\"?";
    else
      error += ".";
    error += " The items are:";
    for (const WalkItem& item : walk.items)
      if (item.type != kCfgLevel) error += "\n  " + ItemTitle(item);
  } else {
    // Each hit is shown with its offset, so items with the same label can be told apart.
    error = "\"" + std::string(key) + "\" names " + std::to_string(found.size()) + " items:";
    for (const WalkItem* item : found)
      error += "\n  " + ItemTitle(*item) + " at offset " + std::to_string(item->header_offset);
  }
  return nullptr;
}

// Returns empty on success, or a message that also lists the allowed values. Every input is
// checked before any byte is written, so a refusal leaves `bytes` as they were.
std::string SetValue(std::span<unsigned char> bytes, const WalkItem& item, std::string_view text) {
  auto refuse = [&](const std::string& why) {
    return ItemTitle(item) + " takes " + AllowedValues(bytes, item) + "; " + why;
  };
  const std::string quoted = "\"" + Printable(text) + "\"";
  switch (item.type) {
    case kCfgNumber: {
      auto v = ParseUnsigned(text);
      if (!v || *v < item.min || *v > item.max) return refuse(quoted + " is not allowed");
      WriteU32(bytes, item.value_offset, *v);
      return {};
    }
    case kCfgChoice: {
      const auto names = ChoiceNames(bytes, item);
      const std::optional<std::uint32_t> v = ChoiceIndex(names, item, text);
      if (!v) {
        std::string why = quoted + " is none of them";
        // A language named where its code page is meant ("hu"): the page
        // that writes it, and what that page lacks.
        const std::string language = IsCodePage(item) ? days::LanguageAnswer(text) : std::string();
        if (!language.empty())
          why += ": " + language;
        else if (auto nearest = Nearest(text, names))
          why += "; did you mean \"" + Printable(*nearest) + "\"?";
        return refuse(why);
      }
      WriteU32(bytes, item.value_offset, *v);
      return {};
    }
    case kCfgText: {
      for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
          return refuse(quoted + " holds a byte that is not printable ASCII");
      // A text of exactly max bytes is accepted: it fills the value, and the last byte stays zero
      // as the terminator.
      if (text.size() > item.max)
        return refuse(quoted + " is " + Count(static_cast<long long>(text.size()), "byte", "bytes") +
                      " long");
      auto field = bytes.subspan(item.value_offset, item.value_size);
      // Zero-filling first clears the tail of a longer old text and leaves the terminator in
      // place.
      std::fill(field.begin(), field.end(), 0);
      std::memcpy(field.data(), text.data(), text.size());
      return {};
    }
    case kCfgRect: {
      std::int16_t values[4] = {};
      std::size_t start = 0;
      for (int i = 0; i < 4; ++i) {
        std::size_t comma = text.find(',', start);
        // Exactly three commas are needed. "1,2,3" fails at the third part, which finds no comma,
        // and "1,2,3,4,5" fails at the fourth, which finds one.
        if ((i < 3) != (comma != std::string_view::npos))
          return refuse(quoted + " is not four numbers separated by commas");
        std::string_view part =
            text.substr(start, i < 3 ? comma - start : std::string_view::npos);
        auto v = ParseSigned(part);
        // The bounds read from the file may reach beyond int16, so the int16 range is checked as
        // well as min and max.
        if (!v || *v < std::int64_t{item.min} || *v > std::int64_t{item.max} ||
            *v < std::numeric_limits<std::int16_t>::min() ||
            *v > std::numeric_limits<std::int16_t>::max())
          return refuse("\"" + Printable(part) + "\" in " + quoted + " is not allowed");
        values[i] = static_cast<std::int16_t>(*v);
        // After the fourth part, comma is npos and start wraps to 0, but it is not used again.
        start = comma + 1;
      }
      for (int i = 0; i < 4; ++i) WriteI16(bytes, item.value_offset + 2 * i, values[i]);
      return {};
    }
    default:
      return ItemTitle(item) + " is a level: it holds items but has no value to set";
  }
}

// Tries the value on a copy of the built-in record and returns set's message, or empty if the
// value is accepted. No file is read or written.
std::string RefusalOf(std::string_view key, std::string_view value) {
  std::vector<unsigned char> record(DefaultRecord().begin(), DefaultRecord().end());
  const Walk walk = WalkRecord(record);
  std::string error;
  const WalkItem* item = FindItem(walk, key, error);
  if (item == nullptr) return error;
  return SetValue(record, *item, value);
}

}  // namespace dorvel::tools::config
