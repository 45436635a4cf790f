// The firmware's format interpreter behind sprintf and WsFormat: the
// conversions it knows, with flags, widths and precisions as the C library
// has them, the arguments taken in order, and every conversion it does not
// know ending the formatting as a misuse; then the same through the
// services, whose output must fit where it goes.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/firmware.h"
#include "sim/format.h"
#include "sim/phone.h"

namespace dorvel {
namespace {

using sim::Address;

// Arguments as a build would take them, each a 64-bit value.
class QueuedArgs final : public sim::VariadicArgs {
 public:
  // The values are queued in the order given, and each conversion below takes the next one,
  // whatever type it asks for.
  explicit QueuedArgs(std::initializer_list<std::uint64_t> values) : values_(values) {}
  // Only the low 32 bits are kept, so a case passes a negative int as
  // static_cast<std::uint32_t>(-7), which is 0xFFFFFFF9, to be read back as -7.
  std::uint32_t Int() override { return static_cast<std::uint32_t>(Next()); }
  std::uint64_t Long() override { return Next(); }
  Address Pointer() override { return Next(); }
  std::size_t left() const { return values_.size(); }

 private:
  // When the queue is empty this returns 0 instead of failing, so a formatter that asks for too
  // many arguments still runs; left() is what reveals a miscount.
  std::uint64_t Next() {
    if (values_.empty()) return 0;
    const std::uint64_t value = values_.front();
    values_.pop_front();
    return value;
  }
  std::deque<std::uint64_t> values_;
};

// Texts at 0x100, 0x200, ...; a wide string at 0x900; 0xBAD is nobody's.
constexpr Address kText1 = 0x100, kText2 = 0x200, kWide = 0x900, kBad = 0xBAD;

// Only kText1, kText2 and kWide resolve. Any other address gives nullopt, which is what the kBad
// misuse cases rely on.
class FakeSources final : public sim::FormatSources {
 public:
  std::optional<std::string_view> Text(Address text) override {
    if (text == kText1) return std::string_view("abc");
    // The bytes 0xE8 and 0x01 come out as the units U+00E8 and U+0001 in the expected results, so
    // each byte of a text becomes one unit of the same value.
    if (text == kText2) return std::string_view("\xE8\x01");
    return std::nullopt;
  }
  std::optional<sim::WideUnits> Wide(Address ws) override {
    if (ws != kWide) return std::nullopt;
    // Three units are read from the six bytes of units_.
    return sim::WideUnits{units_, 3};
  }

 private:
  // U+017D, 'x', U+20AC, little-endian.
  const std::byte units_[6] = {std::byte{0x7D}, std::byte{0x01}, std::byte{'x'},
                               std::byte{0},    std::byte{0xAC}, std::byte{0x20}};
};

// Converts the output units into a u16string so they compare directly against the u16 literals in
// the cases.
std::u16string AsText(const std::vector<std::uint16_t>& units) {
  return std::u16string(units.begin(), units.end());
}

struct Case {
  const char* format;
  std::initializer_list<std::uint64_t> args;
  std::u16string expected;
};

// Worked cases: "%05d" on -42 puts the zeros after the sign, giving "-0042". "%hd" on 0x18000
// keeps the low 16 bits, 0x8000, which reads as -32768. A width of -4 taken by "%*d"
// left-justifies in 4 columns. "%.0d" on 0 prints nothing. In byte output, "%c" keeps only the low
// byte, so 0x1E8 becomes U+00E8.
TEST(SimFormat, ConversionsFlagsWidthsAndPrecisions) {
  const Case cases[] = {
      {"plain text", {}, u"plain text"},
      {"%d.%d.: ", {5, 12}, u"5.12.: "},
      {"%d|%i", {static_cast<std::uint32_t>(-7), 0x7FFFFFFF}, u"-7|2147483647"},
      {"%5d|%-5d|%05d", {42, 42, static_cast<std::uint32_t>(-42)}, u"   42|42   |-0042"},
      {"%+d|% d|%+d", {5, 5, static_cast<std::uint32_t>(-5)}, u"+5| 5|-5"},
      {"%.3d|%.0d|%5.3d", {7, 0, 7}, u"007||  007"},
      {"%u|%x|%X|%o", {0xFFFFFFFF, 255, 255, 8}, u"4294967295|ff|FF|10"},
      {"%#x|%#X|%#o|%#o|%#x", {255, 255, 8, 0, 0}, u"0xff|0XFF|010|0|0"},
      {"%08x|%-8x|", {0xBEEF, 0xBEEF}, u"0000beef|beef    |"},
      {"%hd|%hu|%hhd|%hhu", {0x18000, 0x18000, 0x1FF, 0x1FF}, u"-32768|32768|-1|255"},
      {"%ld|%lu", {static_cast<std::uint64_t>(-5000000000LL), 5000000000ULL},
       u"-5000000000|5000000000"},
      {"%*d|%-*d|%.*d", {4, 7, static_cast<std::uint32_t>(-4), 7, 3, 7}, u"   7|7   |007"},
      {"%c%c|%3c", {'A', 0x1E8, 'z'}, u"A\u00E8|  z"},
      {"%s|%.2s|%5s|%-5s|", {kText1, kText1, kText1, kText1}, u"abc|ab|  abc|abc  |"},
      {"%s", {kText2}, u"\u00E8\u0001"},
      {"[%s]", {0}, u"[]"},
      {"%p", {0x1234}, u"0x1234"},
      {"100%%", {}, u"100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    QueuedArgs args(c.args);
    FakeSources sources;
    // The output starts as "old", and no expected result keeps it, so Format replaces what out
    // held rather than appending to it.
    std::vector<std::uint16_t> out = {'o', 'l', 'd'};
    const sim::FormatResult result =
        sim::Format(c.format, sim::FormatTarget::kBytes, args, sources, out, 1000);
    EXPECT_EQ(result.misuse, "");
    EXPECT_FALSE(result.cut);
    EXPECT_EQ(AsText(out), c.expected);
    EXPECT_EQ(args.left(), 0u) << "every argument taken";
  }
}

// With the unit target, "%c" keeps the whole 16-bit value, so 0x20AC stays U+20AC. "%w" of address
// 0 prints nothing, just as "%s" of 0 did in byte output.
TEST(SimFormat, WideStringsAndUnitsOnlyInWideFormats) {
  const Case cases[] = {
      {"%w|%.2w|%5w|%w", {kWide, kWide, kWide, 0}, u"\u017Dx\u20AC|\u017Dx|  \u017Dx\u20AC|"},
      {"%c", {0x20AC}, u"\u20AC"},  // a %c of WsFormat is a whole unit
      {"%s-%d", {kText2, 3}, u"\u00E8\u0001-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    QueuedArgs args(c.args);
    FakeSources sources;
    std::vector<std::uint16_t> out;
    const sim::FormatResult result =
        sim::Format(c.format, sim::FormatTarget::kUnits, args, sources, out, 1000);
    EXPECT_EQ(result.misuse, "");
    EXPECT_EQ(AsText(out), c.expected);
  }
}

// Each case checks two things: the misuse text contains `says`, and the output holds exactly what
// was formatted before the offending conversion.
TEST(SimFormat, WhatTheFirmwareDoesNotKnowEndsTheFormatAsAMisuse) {
  struct Misuse {
    const char* format;
    sim::FormatTarget target;
    std::initializer_list<std::uint64_t> args;
    std::u16string kept;  // what came before
    const char* says;
  };
  const Misuse cases[] = {
      {"ab%qcd", sim::FormatTarget::kBytes, {}, u"ab", "'%q' is unknown"},
      {"%f", sim::FormatTarget::kUnits, {}, u"", "'%f' is unknown"},
      {"%d %lld", sim::FormatTarget::kBytes, {1, 2}, u"1 ", "'%ll' is unknown"},
      {"%zu", sim::FormatTarget::kBytes, {1}, u"", "'%z' is unknown"},
      {"x%w", sim::FormatTarget::kBytes, {kWide}, u"x", "in an 8-bit format"},
      {"50%", sim::FormatTarget::kBytes, {}, u"50", "ends inside the conversion '%'"},
      {"%-08", sim::FormatTarget::kUnits, {}, u"", "ends inside"},
      {"%99999d", sim::FormatTarget::kBytes, {1}, u"", "above 65535"},
      {"%.*d", sim::FormatTarget::kBytes, {70000, 1}, u"", "above 65535"},
      {"<%s>", sim::FormatTarget::kBytes, {kBad}, u"<", "text of '%s' is not the program's"},
      {"<%w>", sim::FormatTarget::kUnits, {kBad}, u"<", "wide string of '%w' is not"},
  };
  for (const Misuse& c : cases) {
    SCOPED_TRACE(c.format);
    QueuedArgs args(c.args);
    FakeSources sources;
    std::vector<std::uint16_t> out;
    const sim::FormatResult result = sim::Format(c.format, c.target, args, sources, out, 1000);
    EXPECT_NE(result.misuse.find(c.says), std::string::npos) << result.misuse;
    EXPECT_EQ(AsText(out), c.kept);
  }
}

// A limit of 4 cuts "n=12345 abc" to "n=12", yet the %s argument is still taken from the queue, so
// args.left() reaches 0.
TEST(SimFormat, TheLimitCutsTheOutputButTakesEveryArgument) {
  QueuedArgs args({12345, kText1});
  FakeSources sources;
  std::vector<std::uint16_t> out;
  const sim::FormatResult result =
      sim::Format("n=%d %s", sim::FormatTarget::kBytes, args, sources, out, 4);
  EXPECT_TRUE(result.cut);
  EXPECT_EQ(result.misuse, "");
  EXPECT_EQ(AsText(out), u"n=12");
  EXPECT_EQ(args.left(), 0u);
}

// ------------------------------------------------- through the services ----

TEST(SimFormatServices, SprintfFormatsAndTerminates) {
  sim::Phone phone;
  char out[32];
  // Filling with 'X' first means EXPECT_STREQ can pass only if sprintf writes the terminating 0
  // itself.
  std::memset(out, 'X', sizeof out);
  EXPECT_EQ(sprintf(out, "%d.%d.: %s", 24, 12, "Eva"), 11);
  EXPECT_STREQ(out, "24.12.: Eva");
  EXPECT_EQ(sprintf(out, "%s%d.png", "4:\\f\\", 2048), 13);
  EXPECT_STREQ(out, "4:\\f\\2048.png");
  EXPECT_TRUE(phone.faults().empty());
}

TEST(SimFormatServices, AnUnknownConversionIsAFaultInBothFormatters) {
  sim::Phone phone;
  char out[16];
  // sprintf stops at %L and returns 1, the length of "a".
  EXPECT_EQ(sprintf(out, "a%Lf", 1.0L), 1);  // the rest is not formatted
  EXPECT_STREQ(out, "a");
  WideString* ws = WsAlloc(8);
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(WsFormat(ws, "b%qc"), 1);
  EXPECT_EQ(WsLength(ws), 1);
  // The faults are recorded in call order, each beginning with the name of the service that raised
  // it.
  ASSERT_EQ(phone.faults().size(), 2u);
  EXPECT_NE(phone.faults()[0].find("sprintf: the conversion '%L' is unknown"), std::string::npos)
      << phone.faults()[0];
  EXPECT_NE(phone.faults()[1].find("WsFormat: the conversion '%q' is unknown"), std::string::npos)
      << phone.faults()[1];
  WsFree(ws);
}

TEST(SimFormatServices, SprintfIntoAHeapBlockTooSmallIsAFaultAndStaysInside) {
  sim::Phone phone;
  // "1234-5678" needs 9 characters, but the 6-byte block holds only 5 of them plus the terminator.
  // sprintf therefore writes "1234-", returns 5 and records one fault.
  char* block = static_cast<char*>(malloc(6));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(sprintf(block, "%d-%d", 1234, 5678), 5);  // what fits, and its 0
  EXPECT_STREQ(block, "1234-");
  ASSERT_EQ(phone.faults().size(), 1u);
  EXPECT_NE(phone.faults()[0].find("does not fit"), std::string::npos);
  // If free raised no second fault, the truncated write stayed inside the block.
  free(block);  // the guards are intact: no second fault
  EXPECT_EQ(phone.faults().size(), 1u);
}

}  // namespace
}  // namespace dorvel
