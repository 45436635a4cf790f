// The look at a day file's encoding (see encoding_guess.h).
#include "tools/days/encoding_guess.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/check/findings.h"
#include "tools/days/drawn_chars.h"
#include "tools/days/encode_text.h"
#include "tools/days/iconv_text.h"

namespace dorvel::tools::days {
namespace {

// The candidates; the order breaks ties between two that read a file
// equally well (the settings' pages first, then what editors save).
constexpr TextEncoding kCandidates[] = {
    {"cp1250", "Windows-1250"},    {"cp866", "code page 866"}, {"utf-8", "UTF-8"},
    {"cp1251", "Windows-1251"},    {"iso-8859-2", "ISO 8859-2"}, {"koi8-r", "KOI8-R"},
};
constexpr std::size_t kCandidateCount = std::size(kCandidates);
constexpr std::size_t kUtf8 = 2;

std::size_t IndexOf(const TextEncoding& encoding) {
  return static_cast<std::size_t>(&encoding - kCandidates);
}

std::size_t PageIndex(FontCodePage page) { return page == FontCodePage::kCzSk ? 0 : 1; }

// ---------------------------------------------------- what a character is

enum class Kind : std::uint8_t {
  kAscii,    // anything below 0x80 but a letter
  kLetter,
  kPunct,    // typographic marks a name or a reminder may hold (– „ “ … °)
  kSymbol,   // signs no name holds (© ® ± ¦ box drawing, other scripts)
  kControl,  // C1 controls and codes that stand for no character
};

enum class Script : std::uint8_t { kNone, kLatin, kCyrillic };

struct CharInfo {
  char32_t ch = 0;
  Kind kind = Kind::kControl;
  Script script = Script::kNone;
  bool upper = false;
  bool lower = false;
  bool accented = false;      // a Latin letter beyond ASCII
  std::uint16_t languages = 0;  // the languages whose accents it is (Latin)
  float weight = 0;           // how common a Cyrillic letter is: ln of its share in %
};

// Languages by the accented letters they use: a word's accents all come
// from one of them.
constexpr std::u32string_view kLanguageLetters[] = {
    U"áčďéěíňóřšťúůýž",        // Czech
    U"áäčďéíĺľňóôŕšťúýž",       // Slovak
    U"ąćęłńóśźż",               // Polish
    U"áéíóöőúüű",               // Hungarian
    U"äöüß",                    // German
    U"čćđšž",                   // Slovenian, Croatian, Bosnian
    U"ăâîșțşţ",                 // Romanian
    U"àâæçéèêëîïôœùûüÿ",        // French
    U"áéíóúñüàèìòùãõç",         // Spanish, Portuguese, Italian
    U"åäöæøé",                  // Nordic
};

// Russian letters by their share of running text, in %.
struct LetterShare {
  char32_t letter;
  float percent;
};
constexpr LetterShare kRussianShares[] = {
    {U'о', 10.97f}, {U'е', 8.45f}, {U'а', 8.01f}, {U'и', 7.35f}, {U'н', 6.70f}, {U'т', 6.26f},
    {U'с', 5.47f},  {U'р', 4.73f}, {U'в', 4.54f}, {U'л', 4.40f}, {U'к', 3.49f}, {U'м', 3.21f},
    {U'д', 2.98f},  {U'п', 2.81f}, {U'у', 2.62f}, {U'я', 2.01f}, {U'ы', 1.90f}, {U'ь', 1.74f},
    {U'г', 1.70f},  {U'з', 1.65f}, {U'б', 1.59f}, {U'ч', 1.44f}, {U'й', 1.21f}, {U'х', 0.97f},
    {U'ж', 0.94f},  {U'ш', 0.73f}, {U'ю', 0.64f}, {U'ц', 0.48f}, {U'щ', 0.36f}, {U'э', 0.32f},
    {U'ф', 0.26f},  {U'ъ', 0.04f}, {U'ё', 0.04f},
};
// Cyrillic letters of other languages (є, і, ў, ђ, ...).
constexpr float kOtherCyrillicWeight = -1.0f;

char32_t LatinLower(char32_t ch) {
  if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7) return ch + 0x20;
  if ((ch >= 0x100 && ch <= 0x137) || (ch >= 0x14A && ch <= 0x177))
    return (ch & 1) == 0 ? ch + 1 : ch;
  if ((ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E))
    return (ch & 1) == 1 ? ch + 1 : ch;
  if (ch == 0x178) return 0xFF;
  if (ch == 0x218 || ch == 0x21A) return ch + 1;
  return ch;
}

bool IsLatinLetter(char32_t ch) {
  return (ch >= 0xC0 && ch <= 0xFF && ch != 0xD7 && ch != 0xF7) || (ch >= 0x100 && ch <= 0x17F) ||
         (ch >= 0x218 && ch <= 0x21B);
}

bool IsPunct(char32_t ch) {
  switch (ch) {
    case 0xA0: case 0xA7: case 0xAB: case 0xAD: case 0xB0: case 0xB7: case 0xBB:
    case 0x2013: case 0x2014: case 0x2018: case 0x2019: case 0x201A: case 0x201C:
    case 0x201D: case 0x201E: case 0x2022: case 0x2026: case 0x20AC: case 0x2116:
      return true;
    default:
      return false;
  }
}

CharInfo Classify(char32_t ch) {
  CharInfo info;
  info.ch = ch;
  if (ch < 0x80) {
    if (ch < 0x20 || ch == 0x7F) return info;
    const bool upper = ch >= 'A' && ch <= 'Z';
    const bool lower = ch >= 'a' && ch <= 'z';
    info.kind = upper || lower ? Kind::kLetter : Kind::kAscii;
    info.script = upper || lower ? Script::kLatin : Script::kNone;
    info.upper = upper;
    info.lower = lower;
    return info;
  }
  if (ch == 0 || (ch >= 0x80 && ch < 0xA0)) return info;
  if (IsLatinLetter(ch)) {
    static const std::map<char32_t, std::uint16_t> languages = [] {
      std::map<char32_t, std::uint16_t> map;
      for (std::size_t i = 0; i < std::size(kLanguageLetters); ++i)
        for (char32_t letter : kLanguageLetters[i]) map[letter] |= static_cast<std::uint16_t>(1u << i);
      return map;
    }();
    const char32_t lower = LatinLower(ch);
    info.kind = Kind::kLetter;
    info.script = Script::kLatin;
    info.accented = true;
    // ß, ĸ, ŉ and ſ have no capital of their own here: lower case.
    info.lower = lower == ch;
    info.upper = !info.lower;
    if (auto it = languages.find(lower); it != languages.end()) info.languages = it->second;
    return info;
  }
  if ((ch >= 0x400 && ch <= 0x45F) || ch == 0x490 || ch == 0x491) {
    info.kind = Kind::kLetter;
    info.script = Script::kCyrillic;
    info.upper = ch < 0x430 || ch == 0x490;
    info.lower = !info.upper;
    char32_t lower = ch;
    if (ch >= 0x410 && ch <= 0x42F) lower = ch + 0x20;
    if (ch >= 0x400 && ch <= 0x40F) lower = ch + 0x50;
    info.weight = kOtherCyrillicWeight;
    for (const LetterShare& share : kRussianShares)
      if (share.letter == lower) info.weight = std::log(share.percent);
    return info;
  }
  info.kind = IsPunct(ch) ? Kind::kPunct : Kind::kSymbol;
  return info;
}

// ---------------------------------------------------------- the scoring

// Points of a reading; higher is likelier. The figures weigh the kinds of
// evidence against one another. A word here is a run of letters and of the
// signs above 0x7F between them: ASCII blanks, digits and punctuation end
// it, so that "©imon" is one word with a sign in it.
constexpr float kControlCost = -10;
constexpr float kSymbolCost = -4;
constexpr float kPunctCost = -0.5f;
constexpr float kSignInWordCost = -4;    // a symbol or control code within a word
constexpr float kMixedScriptCost = -8;   // Latin and Cyrillic letters in one word
constexpr float kCasePatternCost = -6;   // neither anna, ANNA nor Anna
constexpr float kAccentOfOneLanguage = 1;
constexpr float kAccentsOfNoLanguage = -2;
constexpr float kMostlyAccentsCost = -1.5f;  // per accented letter beyond half a word
constexpr float kRussianSpellingCost = -3;   // ъ, ь or ы to begin a word or after a vowel
constexpr float kUtf8SequenceGain = 8;   // a valid multi-byte UTF-8 sequence
// A line goes to another reading than the file's only when that reading wins
// it by this much; a file to another than the page only by this much.
constexpr float kClearMargin = 5;

bool IsRussianVowel(char32_t lower) {
  return std::u32string_view(U"аеёиоуыэюя").find(lower) != std::u32string_view::npos;
}

bool IsHardSoftOrYery(char32_t lower) { return lower == U'ъ' || lower == U'ь' || lower == U'ы'; }

class LineScore {
 public:
  void Add(const CharInfo& c, bool high) {
    if (c.kind == Kind::kLetter) {
      Letter(c);
      return;
    }
    if (!high) {
      EndWord();
      return;
    }
    if (c.kind == Kind::kControl) score_ += kControlCost;
    if (c.kind == Kind::kSymbol) score_ += kSymbolCost;
    if (c.kind == Kind::kPunct) score_ += kPunctCost;
    if (c.kind == Kind::kControl || c.kind == Kind::kSymbol) ++signs_;
    previous_lower_ = 0;
  }
  void Gain(float points) { score_ += points; }
  float Finish() {
    EndWord();
    return score_;
  }

 private:
  void Letter(const CharInfo& c) {
    ++letters_;
    if (c.script == Script::kCyrillic) {
      ++cyrillic_;
      cyrillic_weight_ += c.weight;
      const char32_t lower = c.lower ? c.ch : c.ch + (c.ch < 0x410 ? 0x50 : 0x20);
      if (IsHardSoftOrYery(lower) && (previous_lower_ == 0 || IsRussianVowel(previous_lower_)))
        cyrillic_weight_ += kRussianSpellingCost;
      previous_lower_ = lower;
    } else {
      if (c.accented) {
        ++accented_;
        languages_ &= c.languages;
      } else {
        ++ascii_;
      }
      previous_lower_ = U'a';  // a Latin letter: no Russian vowel
    }
    upper_ += c.upper ? 1 : 0;
    if (letters_ == 1) first_upper_ = c.upper;
  }
  void EndWord() {
    if (letters_ > 0) {
      if (cyrillic_ > 0 && ascii_ + accented_ > 0) score_ += kMixedScriptCost;
      score_ += cyrillic_weight_;
      if (accented_ > 0) {
        score_ += static_cast<float>(accented_) *
                  (languages_ != 0 ? kAccentOfOneLanguage : kAccentsOfNoLanguage);
        if (letters_ >= 3 && 2 * accented_ > letters_)
          score_ += kMostlyAccentsCost * (static_cast<float>(accented_) - letters_ / 2.0f);
      }
      const bool cased = upper_ == 0 || upper_ == letters_ || (upper_ == 1 && first_upper_);
      if (!cased) score_ += kCasePatternCost;
      score_ += kSignInWordCost * static_cast<float>(signs_);
    }
    letters_ = cyrillic_ = accented_ = ascii_ = upper_ = signs_ = 0;
    cyrillic_weight_ = 0;
    languages_ = 0xFFFF;
    previous_lower_ = 0;
    first_upper_ = false;
  }

  float score_ = 0;
  int letters_ = 0, cyrillic_ = 0, accented_ = 0, ascii_ = 0, upper_ = 0, signs_ = 0;
  float cyrillic_weight_ = 0;
  std::uint16_t languages_ = 0xFFFF;
  char32_t previous_lower_ = 0;  // the word's last letter, in lower case; 0 at its start or after a sign
  bool first_upper_ = false;
};

// How each candidate reads each byte, as iconv knows it. The page is read
// as the file's code page means it, not as the phone draws it: the few codes
// the phone's variant draws otherwise (a „ drawn as _) are the lint's
// findings by byte, not a sign of another encoding.
struct Readings {
  std::array<std::array<CharInfo, 256>, kCandidateCount> bytes{};
};

const Readings& AllReadings() {
  static const Readings readings = [] {
    Readings r;
    for (std::size_t c = 0; c < kCandidateCount; ++c) {
      if (c == kUtf8) continue;
      const std::array<char32_t, 128> half = UpperHalf(kCandidates[c].name);
      for (int b = 0; b < 256; ++b) {
        const char32_t ch = b < 0x80 ? static_cast<char32_t>(b) : half[static_cast<std::size_t>(b - 0x80)];
        r.bytes[c][static_cast<std::size_t>(b)] = Classify(ch);
      }
    }
    return r;
  }();
  return readings;
}

constexpr float kImpossible = -std::numeric_limits<float>::infinity();

using Scores = std::array<float, kCandidateCount>;

// Each word's points in each reading, worked out once: a calendar holds the
// same names again and again. An open table of a fixed size (640 KiB): once
// it is full, a new word's points are worked out each time it comes.
class WordScores {
 public:
  template <typename Score>
  const Scores& Of(std::string_view word, const Score& score) {
    // FNV-1a over the word's bytes.
    std::uint32_t hash = 2166136261u;
    for (char c : word) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    for (std::size_t probe = 0; probe < kProbes; ++probe) {
      Slot& slot = slots_[(hash + probe) & (kSlots - 1)];
      if (slot.word.data() == nullptr) {
        if (used_ == kSlots / 2) break;
        ++used_;
        slot.word = word;
        score(word, slot.scores);
        return slot.scores;
      }
      if (slot.word == word) return slot.scores;
    }
    score(word, spare_);
    return spare_;
  }

 private:
  static constexpr std::size_t kSlots = 1 << 14;
  static constexpr std::size_t kProbes = 16;
  struct Slot {
    std::string_view word;
    Scores scores;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
  std::size_t used_ = 0;
  Scores spare_{};
};

// The line read as UTF-8: its points, or kImpossible when it is no UTF-8.
// A word is scored on its own, as the points of a line are the sum of its
// words': ASCII blanks, digits and punctuation end a word and count nowhere.
// A word here is a run of ASCII letters and bytes above 0x7F (which may make
// signs inside the word).
float Utf8Score(std::string_view line) {
  LineScore score;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t at = pos;
    const std::optional<char32_t> ch = NextUtf8(line, pos);
    if (!ch) return kImpossible;
    const bool multi = pos - at > 1;
    const CharInfo info = Classify(*ch);
    score.Add(info, multi);
    // A sequence counts for UTF-8 when it makes a letter or a mark of the
    // scripts a day file holds; other scripts come out of bytes by chance.
    if (multi && (info.kind == Kind::kLetter || info.kind == Kind::kPunct))
      score.Gain(kUtf8SequenceGain);
  }
  return score.Finish();
}

float SingleByteScore(std::string_view line, const std::array<CharInfo, 256>& reading) {
  LineScore score;
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    score.Add(reading[b], b >= 0x80);
  }
  return score.Finish();
}

// The text of a line as a reading makes it, shortened for a message.
constexpr std::size_t kExampleCharacters = 40;

std::string Shorten(const std::u32string& text) {
  std::string out;
  const std::size_t n = std::min(text.size(), kExampleCharacters);
  for (std::size_t i = 0; i < n; ++i) AppendUtf8(out, text[i]);
  if (text.size() > n) out += "...";
  return out;
}

std::string Meant(std::string_view line, const TextEncoding& encoding) {
  std::u32string text;
  if (IndexOf(encoding) == kUtf8) {
    for (std::size_t pos = 0; pos < line.size();) {
      const std::optional<char32_t> ch = NextUtf8(line, pos);
      text.push_back(ch ? *ch : U'\uFFFD');
    }
  } else {
    const auto& reading = AllReadings().bytes[IndexOf(encoding)];
    for (char c : line) {
      const char32_t ch = reading[static_cast<unsigned char>(c)].ch;
      text.push_back(ch != 0 ? ch : U'\uFFFD');
    }
  }
  return Shorten(text);
}

std::string Shown(std::string_view line, FontCodePage page) {
  const CodePageView& view = View(page);
  std::u32string text;
  for (char c : line) {
    const char32_t ch = view.drawn[static_cast<unsigned char>(c)];
    text.push_back(ch != 0 ? ch : U'\uFFFD');
  }
  return Shorten(text);
}

// Runs of lines a message names before it counts the rest.
constexpr std::size_t kSpansTold = 4;

struct Line {
  int number;
  std::string_view text;
};

}  // namespace

std::span<const TextEncoding> CandidateEncodings() { return kCandidates; }
const TextEncoding& Utf8Encoding() { return kCandidates[kUtf8]; }
const TextEncoding& PageEncoding(FontCodePage page) { return kCandidates[PageIndex(page)]; }

std::optional<FontCodePage> PageOf(const TextEncoding& encoding) {
  if (&encoding == &kCandidates[0]) return FontCodePage::kCzSk;
  if (&encoding == &kCandidates[1]) return FontCodePage::kRuInt;
  return std::nullopt;
}

bool EncodingLook::right() const { return !byte_order_mark && wrong().empty(); }

std::vector<const EncodingSpan*> EncodingLook::wrong() const {
  std::vector<const EncodingSpan*> out;
  for (const EncodingSpan& s : spans)
    if (s.drawn && s.encoding != &PageEncoding(page)) out.push_back(&s);
  return out;
}

const TextEncoding* EncodingLook::whole() const {
  if (right()) return nullptr;
  if (spans.empty()) return byte_order_mark ? &Utf8Encoding() : nullptr;
  for (const EncodingSpan& s : spans)
    if (s.encoding != spans.front().encoding) return nullptr;
  const TextEncoding* only = spans.front().encoding;
  // A byte-order mark before text in the page is a mix of its own.
  if (byte_order_mark && only != &Utf8Encoding()) return nullptr;
  return only;
}

EncodingLook LookAtEncoding(std::span<const unsigned char> bytes, FontCodePage page) {
  EncodingLook look;
  look.page = page;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    look.byte_order_mark = true;
    text.remove_prefix(3);
  }

  // A walk over the file hands on the lines with bytes above 0x7F (LF, CR
  // and CR LF each end one) and each line's points in each reading, which
  // are those of its words with such bytes: they add up to the file's, and
  // each line's reading is chosen against the file's. Only they tell the
  // readings apart, and a calendar holds the same names again and again:
  // each word is scored once. Nothing is kept per line but its runs: a day
  // file of 200 MB has millions of lines.
  const Readings& readings = AllReadings();
  static constexpr std::array<bool, 256> kWordByte = [] {
    std::array<bool, 256> word{};
    for (int b = 0; b < 256; ++b) word[b] = b >= 0x80 || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    return word;
  }();
  WordScores words;
  const auto score = [&](std::string_view word, Scores& scores) {
    for (std::size_t c = 0; c < kCandidateCount; ++c)
      scores[c] = c == kUtf8 ? Utf8Score(word) : SingleByteScore(word, readings.bytes[c]);
  };
  auto walk = [&](const auto& on_line) {
    Scores line_scores{};
    bool line_high = false;
    int number = 1;
    std::size_t line_start = 0;
    std::size_t word_start = std::string_view::npos;
    bool word_high = false;
    const std::size_t size = text.size();
    for (std::size_t i = 0; i <= size; ++i) {
      // Eight bytes at a time where none is above 0x7F or may end a line
      // (below 0x0E), outside a word with such bytes: they score nothing,
      // and only where the word they end in starts is kept.
      while (!word_high && i + 8 <= size) {
        std::uint64_t x;
        std::memcpy(&x, text.data() + i, 8);
        constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
        if (((x & kHigh) | ((x - kOnes * 0x0E) & ~x & kHigh)) != 0) break;
        std::size_t start = i + 8;
        while (start > i && kWordByte[static_cast<unsigned char>(text[start - 1])]) --start;
        if (start > i) word_start = start < i + 8 ? start : std::string_view::npos;
        else if (word_start == std::string_view::npos) word_start = i;
        i += 8;
      }
      const auto b = i < size ? static_cast<unsigned char>(text[i]) : '\n';
      if (i < size && kWordByte[b]) {
        if (word_start == std::string_view::npos) word_start = i;
        word_high |= b >= 0x80;
        continue;
      }
      if (word_high) {
        const std::string_view word = text.substr(word_start, i - word_start);
        const Scores& scores = words.Of(word, score);
        for (std::size_t c = 0; c < kCandidateCount; ++c) line_scores[c] += scores[c];
        line_high = true;
      }
      word_start = std::string_view::npos;
      word_high = false;
      if (b != '\n' && b != '\r') continue;
      if (line_high) on_line(Line{number, text.substr(line_start, i - line_start)}, line_scores);
      line_scores = {};
      line_high = false;
      if (b == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
      line_start = i + 1;
      ++number;
    }
  };
  // The line's reading when the file reads as `file`: the file's, unless
  // another single-byte reading wins the line clearly (a file that no one
  // reading takes whole: UTF-8 lines among others).
  const std::size_t own = PageIndex(page);
  const auto line_reading = [&](const Scores& scores, std::size_t file) {
    std::size_t chosen = file;
    for (std::size_t c = 0; c < kCandidateCount; ++c) {
      if (scores[c] > 0 && scores[c] > scores[chosen] + kClearMargin &&
          scores[c] >= scores[file] + kClearMargin)
        chosen = c;
    }
    return scores[chosen] == kImpossible ? own : chosen;
  };
  // The runs of lines as they come, with the line each one's example is of
  // (worked out at the end, for the runs kept).
  struct Runs {
    std::vector<EncodingSpan> spans;
    std::vector<std::string_view> examples;
    bool over = false;  // more runs than are kept while the file's reading is unknown
  };
  const auto add_line = [&](Runs& runs, const Line& line, std::size_t reading, int& comment) {
    const TextEncoding* encoding = &kCandidates[reading];
    if (runs.spans.empty() || runs.spans.back().encoding != encoding) {
      EncodingSpan span;
      span.encoding = encoding;
      span.first_line = line.number;
      runs.spans.push_back(span);
      runs.examples.emplace_back();
    }
    EncodingSpan& span = runs.spans.back();
    span.last_line = line.number;
    ++span.lines;
    if (span.drawn) return;
    if (comment < 0) {
      const std::size_t first = line.text.find_first_not_of(" \t");
      comment = first != std::string_view::npos && line.text[first] == ';' ? 1 : 0;
    }
    if (comment == 0) {
      span.drawn = true;
      span.example_line = line.number;
      runs.examples.back() = line.text;
    }
  };

  // One walk: the file's reading is known only at its end, so each line is
  // put in the runs it makes under each reading the file may turn out to
  // have, and the runs of the one it has are kept. A reading that makes
  // more runs than kSpansKept while the walk goes on has them found again
  // by a second walk, should it be the file's.
  constexpr std::size_t kSpansKept = 1024;
  Scores totals{};
  bool any = false;
  std::array<Runs, kCandidateCount> runs_if;
  walk([&](const Line& line, const Scores& scores) {
    any = true;
    for (std::size_t c = 0; c < kCandidateCount; ++c) totals[c] += scores[c];
    int comment = -1;  // whether the line is a comment, once asked
    for (std::size_t file = 0; file < kCandidateCount; ++file) {
      Runs& runs = runs_if[file];
      if (runs.over) continue;
      add_line(runs, line, line_reading(scores, file), comment);
      if (runs.spans.size() > kSpansKept) {
        runs = Runs{};
        runs.over = true;
      }
    }
  });
  if (!any) return look;

  std::size_t file = own;
  // Another reading takes a file or a line only when it makes text of its
  // own (more points than costs) and wins clearly: bytes that no encoding
  // makes sense of (control codes among letters) stay the page's.
  for (std::size_t c = 0; c < kCandidateCount; ++c) {
    if (c == own || totals[c] == kImpossible || totals[c] <= 0) continue;
    if (totals[c] > totals[file] + (file == own ? kClearMargin : 0)) file = c;
  }
  Runs runs = std::move(runs_if[file]);
  if (runs.over) {
    runs = Runs{};
    walk([&](const Line& line, const Scores& scores) {
      int comment = -1;
      add_line(runs, line, line_reading(scores, file), comment);
    });
  }
  for (std::size_t i = 0; i < runs.spans.size(); ++i) {
    EncodingSpan& span = runs.spans[i];
    if (!span.drawn) continue;
    span.meant = Meant(runs.examples[i], *span.encoding);
    span.shown = Shown(runs.examples[i], page);
  }
  look.spans = std::move(runs.spans);
  return look;
}

std::string LineRange(int first, int last) {
  return first == last ? "line " + std::to_string(first)
                       : "lines " + std::to_string(first) + "-" + std::to_string(last);
}

std::string EncodingTitle(const TextEncoding& encoding, const EncodingLook& look) {
  std::string title = encoding.title;
  if (&encoding == &Utf8Encoding() && look.byte_order_mark) title += " with a byte-order mark";
  if (const std::optional<FontCodePage> page = PageOf(encoding))
    title += std::string(", the ") + PageName(*page) + " page";
  return title;
}

std::string EncodingMessage(const EncodingLook& look) {
  if (look.right()) return {};
  const std::string page = std::string(PageName(look.page)) + "'s " + PageEncoding(look.page).title;
  auto example = [](const EncodingSpan& s) {
    return "line " + std::to_string(s.example_line) + " \"" + s.meant + "\" shows as \"" + s.shown +
           "\"";
  };
  if (const TextEncoding* whole = look.whole()) {
    const std::vector<const EncodingSpan*> wrong = look.wrong();
    std::string message = "is " + EncodingTitle(*whole, look);
    if (!look.spans.empty())
      message += " (" + LineRange(look.spans.front().first_line, look.spans.back().last_line) + ")";
    message += ", but the phone reads " + page;
    if (!wrong.empty()) message += ": " + example(*wrong.front());
    return message;
  }
  std::string message = "mixes encodings: ";
  if (look.byte_order_mark) message += "a UTF-8 byte-order mark, ";
  for (std::size_t i = 0; i < look.spans.size(); ++i) {
    const EncodingSpan& s = look.spans[i];
    if (i == kSpansTold) {
      message += ", and " + std::to_string(look.spans.size() - i) + " more runs of lines";
      break;
    }
    if (i > 0) message += ", ";
    message += LineRange(s.first_line, s.last_line) + " " + s.encoding->title;
    if (s.encoding == &PageEncoding(look.page)) message += " (as the phone reads them)";
  }
  const std::vector<const EncodingSpan*> wrong = look.wrong();
  if (!wrong.empty()) message += "; " + example(*wrong.front());
  return message;
}

std::optional<Conversion> ConvertWhole(const EncodingLook& look, std::span<const unsigned char> bytes,
                                       const std::string& file) {
  const TextEncoding* whole = look.whole();
  if (whole == nullptr) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::optional<std::string> converted = ConvertDayFile(look.page, text, whole->name);
  if (!converted) return std::nullopt;
  const std::string word = check::ShellWord(file);
  std::string command = "dorvel days encode ";
  if (whole != &Utf8Encoding()) command += std::string("--from ") + whole->name + " ";
  command += std::string("--codepage ") + std::string(FontCodePageName(look.page)) + " " + word + " " + word;
  return Conversion{std::move(command), std::move(*converted)};
}

std::string EncodingAdvice(const EncodingLook& look, std::span<const unsigned char> bytes,
                           const std::string& file, const std::string& root) {
  if (std::optional<Conversion> conversion = ConvertWhole(look, bytes, file))
    return conversion->command;
  const FontCodePage other = look.page == FontCodePage::kCzSk ? FontCodePage::kRuInt : FontCodePage::kCzSk;
  const std::string other_setting = std::string("\"Code Page\" ") + PageName(other);
  if (const TextEncoding* whole = look.whole()) {
    if (whole == &PageEncoding(other))
      return "it is the page of " + other_setting + ", which reads it right: dorvel config set "
             "--root " + (root.empty() ? std::string("DIR") : check::ShellWord(root)) +
             " cfgLngCodePage=" + PageName(other);
    EncodingLook as_other = look;
    as_other.page = other;
    if (std::optional<Conversion> conversion = ConvertWhole(as_other, bytes, file))
      return PageName(look.page) + std::string(" cannot draw its letters; with ") + other_setting +
             ": " + conversion->command;
    return PageName(look.page) + std::string(" cannot draw its letters, nor can ") + PageName(other);
  }
  if (look.wrong().empty())
    return "remove the UTF-8 byte-order mark, the file's first three bytes (the rest is right)";
  std::string advice = "write ";
  const std::vector<const EncodingSpan*> wrong = look.wrong();
  for (std::size_t i = 0; i < wrong.size(); ++i) {
    if (i == kSpansTold) {
      advice += " and the lines of " + std::to_string(wrong.size() - i) + " more runs";
      break;
    }
    advice += (i > 0 ? ", " : "") + LineRange(wrong[i]->first_line, wrong[i]->last_line) + " (" +
              wrong[i]->encoding->title + ")";
  }
  return advice + " again in " + PageName(look.page) + "'s " + PageEncoding(look.page).title +
         ", or keep the whole file in one encoding and convert it with dorvel days encode --from";
}

}  // namespace dorvel::tools::days
