// The firmware's format interpreter. It composes straight into the output,
// without host allocations of its own: the program formats at every redraw.
#include "sim/format.h"

#include <algorithm>

namespace dorvel::sim {
namespace {

// Widths and precisions above this are taken for a misuse rather than
// formatted: no text of the program's comes near it.
constexpr long kMaxWidth = 65535;

// What stands between a '%' and its conversion letter: flags, width,
// precision and length.
struct Field {
  // Flags may appear in any order and more than once; a repeat changes nothing.
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  long width = 0;
  long precision = -1;  // none
  // Chooses how much of the argument is kept: "%hd" keeps 16 bits, "%hhd" 8, "%ld" all of a long.
  int length = 0;       // -2 hh, -1 h, 0 none, 1 l
};

// Collects output units into the caller's vector up to `limit`; further units are dropped and the
// cut noted, while formatting goes on and still takes its arguments.
class Output {
 public:
  Output(std::vector<std::uint16_t>& out, std::size_t limit) : out_(out), limit_(limit) {
    // Each Format call replaces what the vector held before.
    out_.clear();
  }
  void Put(std::uint16_t unit) {
    if (out_.size() < limit_)
      out_.push_back(unit);
    else
      cut_ = true;
  }
  // A count of zero or below puts nothing.
  void Repeat(std::uint16_t unit, long count) {
    for (long i = 0; i < count; ++i) Put(unit);
  }
  bool cut() const { return cut_; }

 private:
  std::vector<std::uint16_t>& out_;
  std::size_t limit_;
  bool cut_ = false;
};

// Emits `length` units made by `unit(i)`, padded to the width: spaces on
// the left, or on the right with '-'.
template <typename UnitAt>
void Padded(Output& out, const Field& field, std::size_t length, UnitAt unit) {
  // Width 5 and length 2 give 3 spaces; a length past the width gives none.
  const long pad = std::max(0L, field.width - static_cast<long>(length));
  if (!field.left) out.Repeat(' ', pad);
  for (std::size_t i = 0; i < length; ++i) out.Put(unit(i));
  if (field.left) out.Repeat(' ', pad);
}

void Integer(Output& out, const Field& field, char conversion, std::uint64_t magnitude,
             bool negative) {
  // 'p' is written in hex like 'x', in lower case.
  const unsigned base = conversion == 'o'                                            ? 8
                        : conversion == 'x' || conversion == 'X' || conversion == 'p' ? 16
                                                                                      : 10;
  const char* digit_of = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[24];  // 22 octal digits hold 64 bits
  int count = 0;
  // Digits are collected least significant first; a magnitude of 0 gives no digits at all (255 in
  // hex gives "ff", count 2).
  for (std::uint64_t v = magnitude; v != 0; v /= base) digits[count++] = digit_of[v % base];
  // A precision is the least number of digits; 0 with the value 0 shows none.
  const long precision = field.precision >= 0 ? field.precision : 1;
  // Precision 5 with 2 digits gives 3 zeros; the default precision 1 with the value 0 gives the
  // single "0".
  long zeros = std::max(0L, precision - count);
  // '#' makes an octal number start with 0.
  if (conversion == 'o' && field.alternate && zeros == 0 && (count == 0 || digits[count - 1] != '0'))
    zeros = 1;

  // At most two characters: a sign, or "0x"/"0X".
  char prefix[2];
  int prefix_length = 0;
  // Only signed conversions get a sign; '+' wins over ' ' when both are given.
  if (conversion == 'd' || conversion == 'i') {
    if (negative)
      prefix[prefix_length++] = '-';
    else if (field.plus)
      prefix[prefix_length++] = '+';
    else if (field.space)
      prefix[prefix_length++] = ' ';
  } else if (conversion == 'p' || ((conversion == 'x' || conversion == 'X') && field.alternate &&
                                   magnitude != 0)) {
    // 'p' always gets "0x", even for 0, while '#' adds it to 'x' and 'X' only for values that are
    // not 0.
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = conversion == 'X' ? 'X' : 'x';
  }
  // The '0' flag pads with zeros between the prefix and the digits.
  if (field.zero && !field.left && field.precision < 0 && conversion != 'p')
    zeros = std::max(zeros, field.width - prefix_length - count);

  // "%08x" with 255 gives 6 zeros and "000000ff"; "%#08x" gives "0x" plus 4 zeros, "0x0000ff",
  // which is also 8 units.
  const long length = prefix_length + zeros + count;
  const long pad = std::max(0L, field.width - length);
  if (!field.left) out.Repeat(' ', pad);
  for (int i = 0; i < prefix_length; ++i) out.Put(static_cast<unsigned char>(prefix[i]));
  out.Repeat('0', zeros);
  // Written in reverse to undo the least-significant-first order.
  for (int i = count - 1; i >= 0; --i) out.Put(static_cast<unsigned char>(digits[i]));
  if (field.left) out.Repeat(' ', pad);
}

}  // namespace

// Walks the format once, copies plain characters and expands each conversion. On a misuse it
// returns at once with the message, and the output so far stays in `out_units`.
FormatResult Format(std::string_view format, FormatTarget target, VariadicArgs& args,
                    FormatSources& sources, std::vector<std::uint16_t>& out_units,
                    std::size_t limit) {
  Output out(out_units, limit);
  FormatResult result;
  // Records the message along with whether the output was cut before the failure.
  const auto misuse = [&](std::string what) {
    result.misuse = std::move(what);
    result.cut = out.cut();
    return result;
  };
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i++];
    if (c != '%') {
      // Format bytes become units of their unsigned value: byte 0xE9 becomes unit 0x00E9.
      out.Put(static_cast<unsigned char>(c));
      continue;
    }
    // Where this conversion began, so misuse messages can quote it as written.
    const std::size_t start = i - 1;
    Field field;
    for (; i < format.size(); ++i) {
      const char f = format[i];
      if (f == '-') field.left = true;
      else if (f == '+') field.plus = true;
      else if (f == ' ') field.space = true;
      else if (f == '#') field.alternate = true;
      else if (f == '0') field.zero = true;
      else break;
    }
    // A width or precision: digits, or '*' for the next int argument.
    const auto number = [&](long& value) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        // The argument is read as a signed 32-bit int, so a '*' of -5 becomes -5 here.
        value = static_cast<std::int32_t>(args.Int());
        return true;
      }
      bool any = false;
      value = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Capped one above the limit, so a long run of digits cannot overflow yet is still caught
        // below: "999999" becomes 65536.
        value = std::min(value * 10 + (format[i] - '0'), kMaxWidth + 1);
        ++i;
        any = true;
      }
      return any;
    };
    number(field.width);
    // "%*d" with -5 gives left-aligned width 5; a value too large to negate in range becomes
    // kMaxWidth + 1 and is reported below.
    if (field.width < 0) {  // a negative '*' is a '-' flag
      field.left = true;
      const long long width = -static_cast<long long>(field.width);
      field.width = width > kMaxWidth ? kMaxWidth + 1 : static_cast<long>(width);
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A '.' without digits means precision 0, so "%.s" writes nothing of its text.
      if (!number(field.precision)) field.precision = 0;
      if (field.precision < 0) field.precision = -1;  // a negative '*' is none
    }
    if (field.width > kMaxWidth || field.precision > kMaxWidth)
      return misuse("a width or precision above " + std::to_string(kMaxWidth) + " in '" +
                    std::string(format.substr(start, i - start)) + "'");
    // Only one 'l' is taken: in "%lld" the second 'l' is read as the conversion and reported as
    // unknown.
    if (i < format.size() && format[i] == 'h') {
      ++i;
      field.length = -1;
      if (i < format.size() && format[i] == 'h') {
        ++i;
        field.length = -2;
      }
    } else if (i < format.size() && format[i] == 'l') {
      ++i;
      field.length = 1;
    }
    if (i >= format.size())
      return misuse("the format ends inside the conversion '" + std::string(format.substr(start)) +
                    "'");
    const char conversion = format[i++];
    const auto as_written = [&] { return std::string(format.substr(start, i - start)); };
    switch (conversion) {
      // "%%" ignores any flags or width and writes a single '%'.
      case '%':
        out.Put('%');
        break;
      case 'd':
      case 'i': {
        std::int64_t value;
        // Narrowed to the given length first: "%hd" with 70000 keeps 16 bits, 4464.
        if (field.length == 1) value = static_cast<std::int64_t>(args.Long());
        else if (field.length == -1) value = static_cast<std::int16_t>(args.Int());
        else if (field.length == -2) value = static_cast<std::int8_t>(args.Int());
        else value = static_cast<std::int32_t>(args.Int());
        const bool negative = value < 0;
        // Computed unsigned, so the most negative 64-bit value gives 2^63 without overflow.
        const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                                 : static_cast<std::uint64_t>(value);
        Integer(out, field, conversion, magnitude, negative);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        std::uint64_t value;
        if (field.length == 1) value = args.Long();
        else if (field.length == -1) value = static_cast<std::uint16_t>(args.Int());
        else if (field.length == -2) value = static_cast<std::uint8_t>(args.Int());
        else value = args.Int();
        Integer(out, field, conversion, value, false);
        break;
      }
      case 'p':
        Integer(out, field, 'p', args.Pointer(), false);
        break;
      case 'c': {
        const std::uint32_t value = args.Int();
        // Byte output keeps 8 bits and unit output 16: 0x141 gives 0x41 or 0x141.
        const auto unit = static_cast<std::uint16_t>(value & (target == FormatTarget::kBytes ? 0xFF : 0xFFFF));
        Padded(out, field, 1, [unit](std::size_t) { return unit; });
        break;
      }
      case 's': {
        // 8-bit bytes become the units of their values.
        const Address text = args.Pointer();
        std::string_view bytes;
        // A null text formats as empty, which leaves only the padding.
        if (text != 0) {
          // Text at an address that is not the program's text is a misuse, and nothing of it is
          // read.
          std::optional<std::string_view> found = sources.Text(text);
          if (!found) return misuse("the text of '" + as_written() + "' is not the program's");
          bytes = *found;
        }
        // A precision caps the bytes taken: "%.3s" of "abcdef" writes "abc".
        if (field.precision >= 0 && static_cast<std::size_t>(field.precision) < bytes.size())
          bytes = bytes.substr(0, static_cast<std::size_t>(field.precision));
        Padded(out, field, bytes.size(),
               [bytes](std::size_t k) { return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[k])); });
        break;
      }
      case 'w': {
        // Wide strings have 16-bit units, so they are accepted only when the output is units.
        if (target != FormatTarget::kUnits)
          return misuse("'" + as_written() + "' (a wide string) in an 8-bit format");
        const Address ws = args.Pointer();
        WideUnits units;
        if (ws != 0) {
          std::optional<WideUnits> found = sources.Wide(ws);
          if (!found) return misuse("the wide string of '" + as_written() + "' is not the program's");
          units = *found;
        }
        if (field.precision >= 0 && static_cast<std::size_t>(field.precision) < units.length)
          units.length = static_cast<std::size_t>(field.precision);
        Padded(out, field, units.length, [units](std::size_t k) { return units[k]; });
        break;
      }
      default:
        // Any other letter, such as 'f', stops the formatting with a message.
        return misuse("the conversion '" + as_written() + "' is unknown to the firmware");
    }
  }
  // Reached only when the whole format was read; the cut flag tells whether `limit` dropped any
  // units.
  result.cut = out.cut();
  return result;
}

}  // namespace dorvel::sim
