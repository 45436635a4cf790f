// The code-page tables checked against an independent reference: the host's
// iconv (glibc) for code page 866, Windows-1250 and Windows-1251, plus the
// program's own exceptions written out here once more, in another form.
#include <iconv.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoding/codepage.h"
#include "service/state.h"

namespace dorvel {
namespace {

// One character through iconv, or nothing when iconv rejects it.
std::optional<std::uint32_t> IconvDecode(const char* codepage, unsigned char byte) {
  // A converter from the given code page to UTF-32LE is opened for each byte, so one decoded
  // character is exactly four output bytes. A code page iconv does not know gives nothing.
  iconv_t cd = iconv_open("UTF-32LE", codepage);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8] = {};
  char* inp = in;
  char* outp = reinterpret_cast<char*>(out);
  std::size_t inleft = 1;
  std::size_t outleft = sizeof out;
  const std::size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
  iconv_close(cd);
  // A failure, or output other than exactly one four-byte unit (8 - 4 = 4 bytes left), means iconv
  // has no single character for the byte.
  if (r == static_cast<std::size_t>(-1) || outleft != 4) return std::nullopt;
  // The four bytes are assembled little-endian. The top byte is widened first, so shifting it by
  // 24 stays within an unsigned value.
  return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<std::uint32_t>(out[3]) << 24);
}

// Holds one converter from UTF-32LE to the code page for all its Encode calls, which matters when
// a test encodes every BMP code point. It is closed only if it opened.
class IconvEncoder {
 public:
  explicit IconvEncoder(const char* codepage) : cd_(iconv_open(codepage, "UTF-32LE")) {}
  ~IconvEncoder() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  std::optional<int> Encode(std::uint32_t cp) {
    // Null arguments reset the converter's shift state, so a failed earlier call leaves nothing
    // behind for this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                           static_cast<unsigned char>(cp >> 16),
                           static_cast<unsigned char>(cp >> 24)};
    char out[8] = {};
    char* inp = reinterpret_cast<char*>(in);
    char* outp = out;
    std::size_t inleft = 4;
    std::size_t outleft = sizeof out;
    const std::size_t r = iconv(cd_, &inp, &inleft, &outp, &outleft);
    // Only an output of exactly one byte counts as a code. An error or any other length gives
    // nothing.
    if (r == static_cast<std::size_t>(-1) || sizeof out - outleft != 1) return std::nullopt;
    return static_cast<unsigned char>(out[0]);
  }

 private:
  iconv_t cd_;
};

// The RU/Int replacements for code page 866's line-drawing block 0xB0..0xDF,
// one character per code, row by row (| is U+00A6, ~ is U+00AC, g is U+0433).
constexpr const char* kLineDrawingRows[3] = {
    "---|+||~~||~---~",
    "L+T+-+||Lg|T|=+|",
    "|TTLL-g++----||-",
};

// Turns the placeholders of kLineDrawingRows into their characters: 0xB3 is row 0, column 3, '|',
// so U+00A6. Any other letter stands for its own byte value.
std::uint32_t LookAlike(char c) {
  switch (c) {
    case '|': return 0x00A6;
    case '~': return 0x00AC;
    case 'g': return 0x0433;
    default: return static_cast<unsigned char>(c);
  }
}

// The CZ/SK exceptions to Windows-1250.
std::map<int, std::uint32_t> CzSkExceptions() {
  // Twenty codes decode to '_' and seventeen more to other characters, 37 in all, the size
  // asserted below.
  std::map<int, std::uint32_t> m;
  for (int c : {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x90, 0x95, 0x97, 0x98,
                0x99, 0xA0, 0xA1, 0xA2, 0xB2, 0xFF}) {
    m[c] = 0x5F;
  }
  m[0x8B] = 0x3C;
  m[0x9B] = 0x3E;
  m[0x91] = m[0x92] = 0x27;
  m[0x93] = m[0x94] = 0x22;
  m[0x96] = 0xAD;
  m[0xA6] = 0xA5;
  m[0xAD] = 0x20;
  m[0xBA] = 0xFB;
  m[0xBD] = 0x7E;
  m[0xCD] = 0xCE;
  m[0xCE] = 0xCF;
  // 0xD5 and 0xF5 decode to the characters of the same number, U+00D5 and U+00F5.
  m[0xD5] = 0xD5;
  m[0xF5] = 0xF5;
  m[0xDB] = 0x168;
  m[0xFB] = 0x169;
  return m;
}

TEST(CodePageTables, RuIntHalfIsCodePage866WithItsExceptions) {
  // The first half of dos2unicode covers 0x80-0xFF as RU/Int reads them. DecodeFileCode with
  // kCodePageRuInt must give the same value for every code.
  for (int c = 0x80; c <= 0xFF; ++c) {
    std::uint32_t expected;
    if (c >= 0xB0 && c <= 0xDF) {
      // Row (c - 0xB0) / 16, column (c - 0xB0) % 16: 0xC9 is row 1, column 9, 'g', so U+0433.
      expected = LookAlike(kLineDrawingRows[(c - 0xB0) / 16][(c - 0xB0) % 16]);
    } else if (c == 0xF9) {
      expected = 0x2022;
    } else if (c == 0xFB) {
      expected = 0x0076;
    } else if (c == 0xFE) {
      expected = 0x00A6;
    } else {
      // Every code outside the drawing block and the three singles must match iconv's CP866
      // exactly.
      auto ref = IconvDecode("CP866", static_cast<unsigned char>(c));
      ASSERT_TRUE(ref.has_value()) << "iconv lacks CP866";
      expected = *ref;
    }
    EXPECT_EQ(dos2unicode[c - 0x80], expected) << "code 0x" << std::hex << c;
    EXPECT_EQ(DecodeFileCode(c, kCodePageRuInt), static_cast<int>(expected)) << std::hex << c;
  }
}

TEST(CodePageTables, CzSkHalfIsWindows1250WithItsExceptions) {
  const auto exceptions = CzSkExceptions();
  ASSERT_EQ(exceptions.size(), 37u);
  for (int c = 0x80; c <= 0xFF; ++c) {
    std::uint32_t expected;
    if (auto it = exceptions.find(c); it != exceptions.end()) {
      expected = it->second;
    } else {
      // Codes outside the exception list must be defined by iconv's CP1250 and decode as it does.
      auto ref = IconvDecode("CP1250", static_cast<unsigned char>(c));
      ASSERT_TRUE(ref.has_value()) << "code 0x" << std::hex << c << " is undefined in CP1250";
      expected = *ref;
    }
    // The CZ/SK half starts at index 128 of dos2unicode.
    EXPECT_EQ(dos2unicode[128 + c - 0x80], expected) << "code 0x" << std::hex << c;
    EXPECT_EQ(DecodeFileCode(c, kCodePageCzSk), static_cast<int>(expected)) << std::hex << c;
  }
}

TEST(CodePageTables, PreTranslationIsTheIdentityInBothHalves) {
  // Each half maps index k to 0x80 + k % 128, so k = 130 gives 0x82, as does k = 2.
  for (int k = 0; k < 256; ++k) EXPECT_EQ(wintranslation[k], 0x80 + k % 128) << k;
}

TEST(CodePageTables, DecodingFollowsTheSelectorAndPassesAscii) {
  struct Case {
    int selector;
    int code;
    int unit;
  };
  const Case cases[] = {
      {0, 0x80, 0x0410}, {0, 0xB3, 0x00A6}, {0, 0xFC, 0x2116}, {0, 0x41, 0x41},
      {128, 0x8A, 0x0160}, {128, 0x80, 0x5F}, {128, 0xFF, 0x5F}, {128, 0xCD, 0x00CE},
      {128, 0x41, 0x41}, {128, 0x00, 0x00},
      // A selector other than 0 and 128 (never set by the program) is CZ/SK.
      {7 << 7, 0x8A, 0x0160},
  };
  // LNG_chngr is a global selector read by char8to16, so it is saved here and put back for later
  // tests.
  const int saved = LNG_chngr;
  for (const Case& c : cases) {
    // 0 selects RU/Int and 128 selects CZ/SK. Codes below 0x80 come back unchanged with either.
    LNG_chngr = c.selector;
    EXPECT_EQ(char8to16(c.code), c.unit) << c.selector << " " << std::hex << c.code;
  }
  LNG_chngr = saved;
}

TEST(CodePageTables, DrawingPairsAreTheCzSkInverseWithTheTwoKeptPairs) {
  // Ascending, closed by {0, 0}, 100 pairs.
  int pairs = 0;
  // Pairs are counted up to the closing {0, 0} entry. The ASSERT stops the count once more than
  // 100 pairs are seen.
  while (unicode2char[pairs][0] != 0) {
    if (pairs > 0) {
      EXPECT_LT(unicode2char[pairs - 1][0], unicode2char[pairs][0]);
    }
    ++pairs;
    ASSERT_LE(pairs, 100);
  }
  EXPECT_EQ(pairs, 100);
  EXPECT_EQ(unicode2char[100][1], 0);

  // Builds the inverse of the CZ/SK decoding over codes that decode to U+0080 and above. A second
  // code decoding to the same character fails the emplace.
  std::map<std::uint32_t, int> inverse;
  for (int c = 0x80; c <= 0xFF; ++c) {
    const std::uint32_t u = dos2unicode[128 + c - 0x80];
    if (u < 0x80) continue;
    EXPECT_TRUE(inverse.emplace(u, c).second) << "two codes yield U+" << std::hex << u;
  }
  EXPECT_EQ(inverse.size(), 100u);
  // The two kept pairs replace the decoding's own. U+00A5, reached only from 0xA6, is dropped;
  // U+00A6 maps to 0xA6, and U+00FB maps to 0xFB instead of 0xBA.
  inverse.erase(0x00A5);
  inverse[0x00A6] = 0xA6;
  inverse[0x00FB] = 0xFB;
  std::map<std::uint32_t, int> table;
  for (int k = 0; k < pairs; ++k) table[unicode2char[k][0]] = unicode2char[k][1];
  EXPECT_EQ(table, inverse);

  // Against Windows-1250: exactly eight pairs differ from its codes.
  IconvEncoder cp1250("CP1250");
  ASSERT_TRUE(cp1250.ok());
  std::map<std::uint32_t, int> differing;
  for (const auto& [u, code] : table) {
    // An optional without a value also differs from code, so a character Windows-1250 cannot write
    // counts as differing.
    if (cp1250.Encode(u) != code) differing[u] = code;
  }
  const std::map<std::uint32_t, int> expected_differing = {
      {0x00AD, 0x96}, {0x00CE, 0xCD}, {0x00CF, 0xCE}, {0x00D5, 0xD5},
      {0x00F5, 0xF5}, {0x00FB, 0xFB}, {0x0168, 0xDB}, {0x0169, 0xFB}};
  EXPECT_EQ(differing, expected_differing);
}

TEST(CodePageTables, DrawingCodeLookupFallsBackToTheCodePoint) {
  struct Case {
    std::uint32_t cp;
    int result;
  };
  // Characters with a pair map to its code. Others come back as their code point, even above 0xFF.
  const Case cases[] = {
      {0x41, 0x41},     {0x0160, 0x8A}, {0x00A6, 0xA6}, {0x00FB, 0xFB}, {0x0169, 0xFB},
      {0x00A5, 0xA5},   // no pair: its Latin-1 code
      {0x0150, 0x0150}, // no pair: the caller keeps the low byte, 0x50
      {0x2022, 0x2022},
  };
  for (const Case& c : cases) EXPECT_EQ(char16to8(c.cp), c.result) << std::hex << c.cp;
}

TEST(CodePageTables, RuIntDrawingRuleIsWindows1251) {
  IconvEncoder cp1251("CP1251");
  ASSERT_TRUE(cp1251.ok());
  // Every BMP code point is tried except the surrogates, which UTF-32 input may not carry. The
  // ASSERTs stop at the first mismatch instead of reporting thousands.
  for (std::uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::optional<int> ref = cp1251.Encode(cp);
    ASSERT_EQ(Windows1251CodeOf(cp), ref.value_or(-1)) << "U+" << std::hex << cp;
    // Where Windows-1251 has no code, Windows1251CodeOf gives -1 and DrawingCodeOf gives '?'.
    ASSERT_EQ(DrawingCodeOf(cp, kCodePageRuInt), ref.value_or('?')) << "U+" << std::hex << cp;
  }
}

TEST(CodePageTables, EveryRuIntFileCharacterHasAWindows1251Code) {
  for (int c = 0x80; c <= 0xFF; ++c) {
    // Every decoded RU/Int character having a Windows-1251 code means DrawingCodeOf never falls
    // back to '?' for a byte of such a file.
    const int unit = DecodeFileCode(c, kCodePageRuInt);
    EXPECT_NE(Windows1251CodeOf(static_cast<std::uint32_t>(unit)), -1)
        << "file code 0x" << std::hex << c;
  }
}

TEST(CodePageTables, FileCodeToDrawingCode) {
  // CZ/SK: every code that decodes to a character of U+0080 and above comes
  // back as itself, except 0xA6 (yen, 0xA5) and 0xBA (u circumflex, 0xFB);
  // the codes that decode to ASCII look-alikes end as those.
  const auto exceptions = CzSkExceptions();
  for (int c = 0x80; c <= 0xFF; ++c) {
    int expected = c;
    // Exceptions decoding to ASCII end as that ASCII code, so 0x8B ends as '<'. Exceptions
    // decoding to U+0080 and above, such as 0x96 to U+00AD, come back as the code itself.
    if (auto it = exceptions.find(c); it != exceptions.end() && it->second < 0x80) {
      expected = static_cast<int>(it->second);
    }
    if (c == 0xA6) expected = 0xA5;
    if (c == 0xBA) expected = 0xFB;
    EXPECT_EQ(DrawingCodeOfFileCode(c, kCodePageCzSk), expected) << std::hex << c;
  }
  // RU/Int: letters of code page 866 end as their Windows-1251 codes.
  struct Case {
    int file;
    int drawn;
  };
  // 0xFB decodes to U+0076 and so draws as 'v'. 0xB0 and 0xB3 come from the line-drawing
  // replacements.
  const Case ru[] = {
      {0x80, 0xC0}, {0x8F, 0xCF}, {0xA0, 0xE0}, {0xAF, 0xEF}, {0xE0, 0xF0}, {0xEF, 0xFF},
      {0xF0, 0xA8}, {0xF1, 0xB8}, {0xF2, 0xAA}, {0xF3, 0xBA}, {0xF4, 0xAF}, {0xF5, 0xBF},
      {0xF6, 0xA1}, {0xF7, 0xA2}, {0xF8, 0xB0}, {0xF9, 0x95}, {0xFA, 0xB7}, {0xFB, 'v'},
      {0xFC, 0xB9}, {0xFD, 0xA4}, {0xFE, 0xA6}, {0xFF, 0xA0}, {0xB3, 0xA6}, {0xB7, 0xAC},
      {0xB0, '-'},  {0xC9, 0xE3}, {0x41, 0x41},
  };
  for (const Case& c : ru) {
    EXPECT_EQ(DrawingCodeOfFileCode(c.file, kCodePageRuInt), c.drawn) << std::hex << c.file;
  }
}

}  // namespace
}  // namespace dorvel
