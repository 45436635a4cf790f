// The firmware's memory and text services, once for both builds.
#include "sim/text_services.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "platform/firmware.h"
#include "sim/text.h"

namespace dorvel::sim {

// What the format interpreter reads: the program's memory, without faults
// of its own (the interpreter reports the misuse).
class TextServices::Sources final : public FormatSources {
 public:
  // Hands the format interpreter the program's texts and wide strings. Unreadable ones come back
  // as none, with no misuse reported here.
  explicit Sources(TextServices& services) : services_(services) {}
  std::optional<std::string_view> Text(Address text) override { return services_.memory_.Text(text); }
  std::optional<WideUnits> Wide(Address ws) override {
    std::optional<TextServices::Wide> wide = services_.WideIn(ws, Access::kRead);
    if (!wide) return std::nullopt;
    // A null wide string, or one with a null body, formats as empty text rather than as an error.
    if (wide->units == nullptr) return WideUnits{};
    // Adding 2 bytes skips unit 0, which holds the length, so the span starts at the first
    // character.
    return WideUnits{wide->units + 2, static_cast<std::size_t>(wide->Length())};
  }

 private:
  TextServices& services_;
};

// The memory and layout are kept by reference and must outlive the services; every misuse message
// goes to `fault`.
TextServices::TextServices(AddressSpace& memory, const ProgramLayout& layout, FaultReporter fault)
    : memory_(memory), layout_(layout), fault_(std::move(fault)) {}

// Messages read as "service: what", for example "strcpy: the source is not a terminated text of
// the program's".
void TextServices::Misuse(const char* service, const std::string& what) {
  fault_(std::string(service) + ": " + what);
}

// A null address is skipped silently, so callers may pass an optional out-word as 0.
void TextServices::SetWord(Address word, std::uint32_t value, const char* service,
                           const char* what) {
  if (word == 0) return;
  std::byte* bytes = BytesAt(word, sizeof value, Access::kWrite, service, what);
  if (bytes != nullptr) std::memcpy(bytes, &value, sizeof value);
}

std::byte* TextServices::BytesAt(Address address, std::uint64_t size, Access access,
                          const char* service, const char* what) {
  // A size that does not fit size_t, possible on a 32-bit host, counts as not the program's
  // instead of being truncated.
  std::byte* bytes = size <= std::numeric_limits<std::size_t>::max()
                         ? memory_.Bytes(address, static_cast<std::size_t>(size), access)
                         : nullptr;
  // Every failed check is reported here, so callers only need to test for null.
  if (bytes == nullptr) NotBytes(size, access, service, what);
  return bytes;
}

void TextServices::NotBytes(std::uint64_t size, Access access, const char* service,
                            const char* what) {
  Misuse(service, std::string(what) + (access == Access::kRead ? " cannot be read" : " cannot be written") +
                      " there: " + std::to_string(size) + " bytes are not all the program's");
}

void TextServices::NotText(const char* service, const char* what) {
  Misuse(service, std::string(what) + " is not a terminated text of the program's");
}

int TextServices::Wide::Length() const {
  if (units == nullptr) return 0;
  // Unit 0 holds the length. It is clamped to maxlen, so a count of 300 with maxlen 200 gives 200
  // and never reaches past the units WideIn checked.
  const int length = Unit(0);
  return length < maxlen ? length : maxlen;
}

std::uint16_t TextServices::Wide::Unit(int index) const {
  std::uint16_t unit;
  // The units may be unaligned in the program's memory, hence memcpy rather than a cast.
  std::memcpy(&unit, units + 2 * static_cast<std::size_t>(index), sizeof unit);
  return unit;
}

void TextServices::Wide::SetUnit(int index, std::uint16_t value) const {
  std::memcpy(units + 2 * static_cast<std::size_t>(index), &value, sizeof value);
}

// A null string or null body gives an empty Wide (units null), not a failure. None comes back only
// when the header or its maxlen + 1 units cannot be reached with `access`.
std::optional<TextServices::Wide> TextServices::WideIn(Address ws, Access access) {
  if (ws == 0) return Wide{};
  const ProgramLayout::WideStringFields& f = layout_.wide_string;
  const std::byte* header = memory_.Bytes(ws, f.size, Access::kRead);
  if (header == nullptr) return std::nullopt;
  // A constant size each way: a pointer read with a size known only at run
  // time is a call of memcpy, for every unit a program appends.
  Address body = 0;
  if (layout_.pointer_size == 8) {
    std::memcpy(&body, header + f.body, 8);
  } else {
    std::uint32_t word;
    std::memcpy(&word, header + f.body, 4);
    body = word;
  }
  std::uint16_t maxlen;
  std::memcpy(&maxlen, header + f.maxlen, sizeof maxlen);
  if (body == 0) return Wide{};
  // The check covers the length unit plus maxlen characters: maxlen 40 checks 82 bytes.
  std::byte* units = memory_.Bytes(body, 2 * (std::size_t{maxlen} + 1), access);
  if (units == nullptr) return std::nullopt;
  return Wide{units, maxlen};
}

void TextServices::NotWide(const char* service) {
  Misuse(service, "the wide string or its units are not the program's");
}

// ------------------------------------------------------- 8-bit texts ----
// The C library's string routines as the firmware has them: each checks
// that what it reads and writes is the program's.

Address TextServices::Memcpy(Address dest, Address src, std::uint64_t count) {
  if (count == 0) return dest;
  // The source is checked first; when it fails, the destination is not checked, so one call
  // reports at most one misuse.
  const std::byte* from = BytesAt(src, count, Access::kRead, "memcpy", "the source");
  if (from == nullptr) return dest;
  std::byte* to = BytesAt(dest, count, Access::kWrite, "memcpy", "the destination");
  // memmove, because the program may copy between overlapping ranges.
  if (to != nullptr) std::memmove(to, from, static_cast<std::size_t>(count));
  return dest;
}

// Writes `text` and a terminating 0 at `dest`.
bool TextServices::PutText(Address dest, std::string_view text, const char* service) {
  // The size is widened before adding 1, so the terminator cannot wrap it.
  std::byte* to = BytesAt(dest, std::uint64_t{text.size()} + 1, Access::kWrite, service,
                          "the destination");
  if (to == nullptr) return false;
  std::memmove(to, text.data(), text.size());
  to[text.size()] = std::byte{0};
  return true;
}

Address TextServices::Strcpy(Address dest, Address src) {
  std::optional<std::string_view> text = TextAt(src, "strcpy", "the source");
  // When the source is not a text, nothing is written, but dest is still returned as the C routine
  // does.
  if (text) PutText(dest, *text, "strcpy");
  return dest;
}

Address TextServices::Strcat(Address dest, Address src) {
  std::optional<std::string_view> head = TextAt(dest, "strcat", "the destination");
  std::optional<std::string_view> tail = TextAt(src, "strcat", "the source");
  // The tail goes over the destination's 0, so the destination must hold head + tail + 1 bytes.
  if (head && tail) PutText(dest + head->size(), *tail, "strcat");
  return dest;
}

std::uint64_t TextServices::Strlen(Address text) {
  std::optional<std::string_view> found = TextAt(text, "strlen", "the text");
  // An unreadable text counts as length 0 after the misuse is reported.
  return found ? found->size() : 0;
}

std::optional<std::string_view> TextServices::TextUpTo(Address src, std::uint64_t count,
                                                      const char* service) {
  const std::span<std::byte> extent = memory_.Extent(src, Access::kRead);
  const auto* bytes = reinterpret_cast<const char*>(extent.data());
  // The view is cut at the readable extent or at count, whichever is shorter, and then at the
  // first 0.
  std::string_view text(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(extent.size(), count)));
  text = text.substr(0, text.find('\0'));
  // The call fails only when the readable memory ends before both count and a 0. With count 10,
  // readable "abcd" and no 0 it fails; with "abc" and a 0 it gives "abc".
  if (text.size() < count && text.size() == extent.size()) {
    Misuse(service, "the source is not a text of the program's");
    return std::nullopt;
  }
  return text;
}

Address TextServices::Strncat(Address dest, Address src, std::uint64_t count) {
  std::optional<std::string_view> head = TextAt(dest, "strncat", "the destination");
  if (!head) return dest;
  // The source needs no 0 within the count.
  std::optional<std::string_view> tail = TextUpTo(src, count, "strncat");
  if (tail) PutText(dest + head->size(), *tail, "strncat");
  return dest;
}

Address TextServices::Strncpy(Address dest, Address src, std::uint64_t count) {
  // A zero count reads and writes nothing, not even a check of the source.
  if (count == 0) return dest;
  // Copies up to the source's 0 and fills the rest of the count with 0s.
  std::optional<std::string_view> text = TextUpTo(src, count, "strncpy");
  if (!text) return dest;
  // The whole count must be writable, even the part past the source's text.
  std::byte* to = BytesAt(dest, count, Access::kWrite, "strncpy", "the destination");
  if (to == nullptr) return dest;
  std::memmove(to, text->data(), text->size());
  // With count 8 and "abc", 3 bytes are copied and 5 zeros follow; a text of 8 or more bytes
  // leaves no terminator.
  std::memset(to + text->size(), 0, static_cast<std::size_t>(count) - text->size());
  return dest;
}

void TextServices::ZeroFill(Address block, int count) {
  // A null block or a count of zero or below does nothing and reports nothing.
  if (block == 0 || count <= 0) return;
  std::byte* bytes = BytesAt(block, static_cast<std::uint64_t>(count), Access::kWrite, "ZeroFill",
                             "the block");
  if (bytes != nullptr) std::memset(bytes, 0, static_cast<std::size_t>(count));
}

int TextServices::Sprintf(Address out, Address format, VariadicArgs& args) {
  std::optional<std::string_view> pattern = TextAt(format, "sprintf", "the format");
  if (!pattern) return 0;
  // The room is whatever is writable from out, so the text is cut to fit rather than overrunning
  // into other memory.
  const std::span<std::byte> room = memory_.Extent(out, Access::kWrite);
  if (room.empty()) {
    Misuse("sprintf", "the destination cannot be written there");
    return 0;
  }
  Sources sources(*this);
  // room.size() - 1 keeps one byte free for the terminating 0. format_units_ is a reused member
  // buffer.
  const FormatResult result =
      sim::Format(*pattern, FormatTarget::kBytes, args, sources, format_units_, room.size() - 1);
  for (std::size_t i = 0; i < format_units_.size(); ++i)
    room[i] = static_cast<std::byte>(format_units_[i]);
  room[format_units_.size()] = std::byte{0};
  if (result.cut) Misuse("sprintf", "the text does not fit its destination");
  if (!result.misuse.empty()) Misuse("sprintf", result.misuse);
  // The result is the number of bytes written after any cut, not the length the full text would
  // have had.
  return static_cast<int>(format_units_.size());
}

int TextServices::WsLength(Address ws) {
  std::optional<Wide> wide = WideAt(ws, "WsLength", Access::kRead);
  return wide ? wide->Length() : 0;
}

void TextServices::WsTruncate(Address ws, int length) {
  std::optional<Wide> wide = WideAt(ws, "WsTruncate", Access::kWrite);
  if (!wide || length < 0) return;
  // This only shortens: a negative length or one at or beyond the current length leaves the string
  // alone, and the units past it stay in place.
  if (length < wide->Length()) wide->SetUnit(0, static_cast<std::uint16_t>(length));
}

void TextServices::WsAppendUnit(Address ws, int unit) {
  std::optional<Wide> wide = WideAt(ws, "WsAppendUnit", Access::kWrite);
  if (!wide || wide->units == nullptr) return;
  const int length = wide->Length();
  // With maxlen 3 and length 3 the string is full, so the unit is dropped.
  if (length >= wide->maxlen) return;  // full: the unit is dropped
  // The new unit goes at index length + 1, because index 0 holds the count.
  wide->SetUnit(length + 1, static_cast<std::uint16_t>(unit));
  wide->SetUnit(0, static_cast<std::uint16_t>(length + 1));
}

int TextServices::WsFormat(Address ws, Address format, VariadicArgs& args) {
  std::optional<Wide> wide = WideAt(ws, "WsFormat", Access::kWrite);
  if (!wide || wide->units == nullptr) return 0;
  std::string_view pattern;
  // A null format gives an empty pattern, which empties the string.
  if (format != 0) {
    std::optional<std::string_view> text = TextAt(format, "WsFormat", "the format");
    if (!text) return 0;
    pattern = *text;
  }
  // Composed apart first: the string may be one of its own arguments.
  Sources sources(*this);
  const FormatResult result = sim::Format(pattern, FormatTarget::kUnits, args, sources,
                                          format_units_, static_cast<std::size_t>(wide->maxlen));
  if (!result.misuse.empty()) Misuse("WsFormat", result.misuse);
  const int length = static_cast<int>(format_units_.size());
  for (int i = 0; i < length; ++i) wide->SetUnit(i + 1, format_units_[static_cast<std::size_t>(i)]);
  wide->SetUnit(0, static_cast<std::uint16_t>(length));
  return length;
}

// Writes at most limit - 1 bytes and a 0 into out. When out is 0, the limit is 0 or below, or the
// string is unreadable, the result is 0 and out holds an empty text where it can be written.
int TextServices::WsToUtf8(Address ws, Address out, Address length, int limit) {
  int written = 0;
  if (out != 0 && limit > 0) {
    std::optional<Wide> wide = WideAt(ws, "WsToUtf8", Access::kRead);
    auto* bytes = reinterpret_cast<char*>(
        BytesAt(out, static_cast<std::uint64_t>(limit), Access::kWrite, "WsToUtf8", "the output"));
    if (bytes != nullptr) {
      const int units = wide ? wide->Length() : 0;
      for (int i = 1; i <= units; ++i) {
        std::uint32_t cp = wide->Unit(i);
        int consumed = 1;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 <= units && wide->Unit(i + 1) >= 0xDC00 &&
            wide->Unit(i + 1) <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (wide->Unit(i + 1) - 0xDC00);
          consumed = 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
          cp = 0xFFFD;  // a lone surrogate
        }
        char utf8[4];
        const int n = EncodeUtf8(cp, utf8);
        // The limit counts the terminating 0: stop at the last whole
        // character that leaves room for it.
        if (written + n + 1 > limit) break;
        std::memcpy(bytes + written, utf8, static_cast<std::size_t>(n));
        written += n;
        // Skips the low surrogate of a joined pair; the loop's own ++i covers the first unit.
        i += consumed - 1;
      }
      bytes[written] = '\0';
    }
  }
  // The byte count reaches `length` even when nothing was written, unless `length` is 0.
  SetWord(length, static_cast<std::uint32_t>(written), "WsToUtf8", "the length");
  return written;
}

}  // namespace dorvel::sim
