// Conversions through iconv(3) (see iconv_text.h).
#include "tools/days/iconv_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "tools/days/drawn_chars.h"

namespace dorvel::tools::days {
namespace {

// One conversion descriptor, closed when it goes.
class Converter {
 public:
  // iconv_open returns (iconv_t)-1 on failure; that value is kept, and ok() tests for it, so a
  // Converter for an unknown encoding can still be built and asked.
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  // Only a descriptor that opened is closed, so the failure value -1 never reaches iconv_close.
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts from `in` as far as it can; returns false at a byte sequence
  // it cannot convert (errno EILSEQ, or EINVAL for one cut short at the
  // end), `in` then pointing there.
  bool Run(std::string_view& in, std::string& out) {
    // iconv's interface takes a non-const input pointer, which it only advances past what it has
    // read.
    char* inp = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    // Output goes through this fixed buffer. Each round appends what was written. E2BIG means the
    // buffer is full, and another round starts where the input was left.
    char buffer[4096];
    bool good = true;
    while (true) {
      char* outp = buffer;
      std::size_t out_left = sizeof buffer;
      const std::size_t r = iconv(cd_, &inp, &in_left, &outp, &out_left);
      // Appended before the result is checked, since bytes converted ahead of a failure are good
      // output.
      out.append(buffer, static_cast<std::size_t>(outp - buffer));
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) continue;
      good = false;
      break;
    }
    // Skipped after a failure, when the input stops short; FromUtf8 then resets the descriptor
    // itself before going on.
    if (good) {
      // A stateful encoding's closing bytes.
      char* outp = buffer;
      std::size_t out_left = sizeof buffer;
      iconv(cd_, nullptr, nullptr, &outp, &out_left);
      out.append(buffer, static_cast<std::size_t>(outp - buffer));
    }
    in = std::string_view(inp, in_left);
    return good;
  }

  // Back to the initial state, after a conversion that stopped.
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// Line and column of `offset` in `text`, lines ended by LF, columns counted
// in bytes (`utf8`: in UTF-8 characters), both from 1.
void Locate(std::string_view text, std::size_t offset, bool utf8, ConversionProblem& problem) {
  problem.offset = offset;
  problem.line = 1;
  problem.column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      ++problem.line;
      problem.column = 1;
    } else if (!utf8 || (b & 0xC0) != 0x80) {
      ++problem.column;
    }
  }
}

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

}  // namespace

bool IsUtf8Name(std::string_view encoding) {
  // Only ASCII letters are folded, and every '-' and '_' is dropped, so UTF_8, utf-8 and Utf8 all
  // fold to utf8, while utf8mb4 does not.
  std::string folded;
  for (char c : encoding) {
    if (c == '-' || c == '_') continue;
    folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return folded == "utf8";
}

bool KnownEncoding(const std::string& encoding) {
  // Both directions are opened, since decoding uses one and encoding the other; each descriptor is
  // closed as soon as it is tested.
  return !encoding.empty() && Converter("UTF-8", encoding).ok() &&
         Converter(encoding, "UTF-8").ok();
}

std::optional<std::string> ToUtf8(std::string_view bytes, const std::string& encoding,
                                  ConversionProblem& problem) {
  Converter converter("UTF-8", encoding);
  if (!converter.ok()) {
    // Cleared whole, so no offset or line from an earlier use is left beside this message.
    problem = {};
    problem.what = "the encoding " + encoding + " is unknown";
    return std::nullopt;
  }
  std::string out;
  std::string_view rest = bytes;
  if (converter.Run(rest, out)) return out;
  Locate(bytes, bytes.size() - rest.size(), false, problem);
  problem.what = rest.empty() ? std::string("the text ends inside a character")
                              : "byte " + Hex(static_cast<unsigned char>(rest.front())) +
                                    " is no character of " + encoding;
  return std::nullopt;
}

std::optional<std::string> FromUtf8(std::string_view text, const std::string& encoding,
                                    ConversionProblem& problem, std::optional<char> substitute,
                                    long* substituted) {
  Converter converter(encoding, "UTF-8");
  if (!converter.ok()) {
    problem = {};
    problem.what = "the encoding " + encoding + " is unknown";
    return std::nullopt;
  }
  std::string out;
  std::string_view rest = text;
  while (!converter.Run(rest, out)) {
    // The stopped descriptor is put back into its initial state before the next Run.
    converter.Reset();
    const std::size_t at = text.size() - rest.size();
    std::size_t next = at;
    const std::optional<char32_t> ch = rest.empty() ? std::nullopt : NextUtf8(text, next);
    // With a substitute, the whole character becomes one substitute byte, however many UTF-8 bytes
    // it has, and conversion goes on after it: ő (C5 91) into cp1251 with '?' gives one '?'.
    if (ch && substitute) {
      out.push_back(*substitute);
      if (substituted != nullptr) ++*substituted;
      rest = text.substr(next);
      continue;
    }
    Locate(text, at, true, problem);
    problem.what = ch ? Describe(*ch) + " has no byte in " + encoding
                      : std::string("the text is not UTF-8 there");
    return std::nullopt;
  }
  return out;
}

std::array<char32_t, 128> UpperHalf(const std::string& encoding) {
  std::array<char32_t, 128> half{};
  Converter converter("UTF-32LE", encoding);
  if (!converter.ok()) return half;
  // Each byte is converted alone, so a byte that only starts a longer sequence fails and its entry
  // stays 0; the table means something only for single-byte encodings.
  for (int b = 0x80; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    std::string_view in(&byte, 1);
    std::string out;
    const bool converted = converter.Run(in, out);
    converter.Reset();
    // UTF-32LE gives four bytes per character, so any other size is no single character.
    if (!converted || out.size() != 4) continue;
    const auto* u = reinterpret_cast<const unsigned char*>(out.data());
    // Little-endian assembly: the bytes 10 04 00 00 give 0x0410.
    half[static_cast<std::size_t>(b - 0x80)] =
        static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
  }
  return half;
}

}  // namespace dorvel::tools::days
