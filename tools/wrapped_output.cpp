// Human output laid out for its terminal (see wrapped_output.h).
#include "tools/wrapped_output.h"

#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>
#include <vector>

namespace dorvel::tools {
namespace {

// The commands of dorvel and their subcommands: "dorvel " and one of these
// starts a command.
struct CommandWords {
  std::string_view name;
  std::vector<std::string_view> subcommands;
};
const std::vector<CommandWords> kCommands = {
    {"check", {}},
    {"run", {}},
    {"view", {}},
    {"font", {}},
    {"config", {"show", "check", "get", "set", "init"}},
    {"days", {"show", "lint", "encode", "decode", "import"}},
    {"help", {"check", "run", "view", "font", "config", "days"}},
};

// A terminal narrower than this still gets lines this wide: below it a
// message would be a column of single words.
constexpr std::size_t kNarrowest = 20;

// The next UTF-8 character of `text` at `*at`, or, for a byte that does
// not start a valid one, that byte alone as U+FFFD.
char32_t NextCharacter(std::string_view text, std::size_t* at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*at);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                                          : (lead >> 3) == 30 ? 4 : 0;
  char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  if (length == 0 || *at + length > text.size()) {
    ++*at;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(*at + i) & 0xC0) != 0x80) {
      ++*at;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(*at + i) & 0x3F);
  }
  *at += length;
  return c;
}

// wcwidth answers by the thread's character type; the tools run in the "C"
// locale, where it knows no character beyond ASCII: it is asked in C.UTF-8.
int AskedColumns(char32_t c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return 1;
  const locale_t before = uselocale(utf8);
  const int columns = wcwidth(static_cast<wchar_t>(c));
  uselocale(before);
  // A character the terminal cannot print shows as one replacement mark.
  return columns < 0 ? 1 : columns;
}

// The characters below this are the ones messages hold (Latin, Greek,
// Cyrillic, punctuation, signs, box drawing): their widths are asked once
// each and kept, 12 KB at most, as a long listing names the same few hundred
// over and over. A width is kept plus one, 0 meaning not asked yet.
constexpr char32_t kKeptWidths = 0x3000;

int CharacterColumns(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c != 0x7F ? 1 : 0;
  if (c >= kKeptWidths) return AskedColumns(c);
  static std::atomic<signed char> kept[kKeptWidths];
  const signed char known = kept[c].load(std::memory_order_relaxed);
  if (known != 0) return known - 1;
  const int columns = AskedColumns(c);
  kept[c].store(static_cast<signed char>(columns + 1), std::memory_order_relaxed);
  return columns;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The columns of the character at *at, which moves past it: ASCII without a
// look-up (a control character takes none), the rest through its width.
std::size_t ColumnsOfCharacterAt(std::string_view text, std::size_t* at) {
  const auto b = static_cast<unsigned char>(text[*at]);
  if (b < 0x80) {
    ++*at;
    return b >= 0x20 && b != 0x7F ? 1 : 0;
  }
  return static_cast<std::size_t>(CharacterColumns(NextCharacter(text, at)));
}

// The end of the shell word that starts at `from` (quotes followed), or of
// the word and the quoted text it opens when `quoted` (a word whose
// opening quote was already passed).
std::size_t ShellWordEnd(std::string_view text, std::size_t from, bool quoted) {
  std::size_t i = from;
  for (; i < text.size(); ++i) {
    if (text[i] == '\'') quoted = !quoted;
    else if (!quoted && IsBlank(text[i])) break;
  }
  return i;
}

// A command found in a line: the part of the line it takes (its marks
// included) and the command itself.
struct CommandSpan {
  std::size_t begin = 0, end = 0;
  std::string_view command;
};

// Whether "dorvel " at `at` starts a command rather than names one in
// prose ("dorvel run has no subcommands"): a command's name follows, and
// after it an option, one of its subcommands or nothing.
bool StartsCommand(std::string_view text, std::size_t at) {
  if (text.substr(at, 7) != "dorvel ") return false;
  const auto word_at = [&](std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && !IsBlank(text[end]) &&
           std::string_view("'\"),;:").find(text[end]) == std::string_view::npos)
      ++end;
    // A full stop that ends a sentence ends the word.
    if (end > from && text[end - 1] == '.') --end;
    return text.substr(from, end - from);
  };
  const std::string_view name = word_at(at + 7);
  const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const CommandWords& c) { return c.name == name; });
  if (command == kCommands.end()) return false;
  std::size_t next = at + 7 + name.size();
  if (next == text.size() || !IsBlank(text[next])) return true;
  while (next < text.size() && IsBlank(text[next])) ++next;
  const std::string_view word = word_at(next);
  if (word.empty() || word[0] == '-') return true;
  return std::find(command->subcommands.begin(), command->subcommands.end(), word) !=
         command->subcommands.end();
}

// The command that starts at `at` (see StartsCommand), written without
// marks: up to the end, an unquoted ')', or punctuation ending a word.
std::optional<CommandSpan> BareCommand(std::string_view text, std::size_t at) {
  std::size_t i = at;
  std::size_t words = 0;
  while (i < text.size()) {
    const std::size_t end = ShellWordEnd(text, i, false);
    std::string_view word = text.substr(i, end - i);
    ++words;
    // An unquoted ')' closes what the command stood in.
    bool quoted = false;
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (word[k] == '\'') quoted = !quoted;
      if (!quoted && word[k] == ')') return CommandSpan{at, i + k, text.substr(at, i + k - at)};
    }
    const char last = word.empty() ? ' ' : word.back();
    if (!quoted && std::string_view(",;.:").find(last) != std::string_view::npos) {
      // "dorvel days import:" heads a message; it is no command.
      if (last == ':' && words <= 3) return std::nullopt;
      return CommandSpan{at, end - 1, text.substr(at, end - 1 - at)};
    }
    i = end;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) return CommandSpan{at, end, text.substr(at, end - at)};
  }
  return CommandSpan{at, i, text.substr(at, i - at)};
}

// Besides dorvel's own, the one command messages give: removing a file a
// killed write left behind.
constexpr std::string_view kRemove = "rm -- ";

// Where `word` next stands in `text`, at or after `from` and before `to`,
// found by its letter at `key`: every line of a long listing is looked at,
// and each word is looked for by a letter that is rare in messages.
std::size_t NextWord(std::string_view text, std::size_t from, std::size_t to,
                     std::string_view word, std::size_t key) {
  to = std::min(to, text.size());
  for (std::size_t at = from + key; at < to; ++at) {
    const void* found = std::memchr(text.data() + at, word[key], to - at);
    if (found == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    const std::size_t start = at - key;
    if (start + word.size() > text.size()) break;
    std::size_t i = 0;
    while (i < word.size() && text[start + i] == word[i]) ++i;
    if (i == word.size()) return start;
  }
  return std::string_view::npos;
}

// Where "dorvel " or kRemove next stands in `text`, at or after `from`.
std::size_t NextCommandWord(std::string_view text, std::size_t from) {
  const std::size_t dorvel = NextWord(text, from, text.size(), "dorvel ", 3);
  const std::size_t remove =
      NextWord(text, from, dorvel == std::string_view::npos ? text.size() : dorvel + 1, kRemove, 1);
  return std::min(dorvel, remove);
}

// The first command in `text` at or after `from`.
std::optional<CommandSpan> FindCommand(std::string_view text, std::size_t from) {
  for (std::size_t at = NextCommandWord(text, from); at != std::string_view::npos;
       at = NextCommandWord(text, at + 1)) {
    if (text.substr(at, kRemove.size()) == kRemove) {
      // Only ever written as the command that clears a stray file.
      if (std::optional<CommandSpan> bare = BareCommand(text, at)) return bare;
      continue;
    }
    if (!StartsCommand(text, at)) continue;
    const char mark = at > 0 ? text[at - 1] : ' ';
    if (mark == '\'') {
      // In single quotes: the shell word the opening quote starts, whose
      // last quote closes the command.
      const std::size_t end = ShellWordEnd(text, at, true);
      const std::size_t close = text.rfind('\'', end - 1);
      if (close != std::string_view::npos && close >= at)
        return CommandSpan{at - 1, close + 1, text.substr(at, close - at)};
    } else if (mark == '(' || mark == '"') {
      const char closing = mark == '(' ? ')' : '"';
      bool quoted = false;
      for (std::size_t k = at; k < text.size(); ++k) {
        if (text[k] == '\'') quoted = !quoted;
        if (!quoted && text[k] == closing) return CommandSpan{at - 1, k + 1, text.substr(at, k - at)};
      }
    }
    // Written bare, a command stands first or after a colon ("fix: dorvel
    // config set ...").
    const bool leads = at == 0 || (at >= 2 && text.substr(at - 2, 2) == ": ");
    if (!leads) continue;
    if (std::optional<CommandSpan> bare = BareCommand(text, at)) return bare;
  }
  return std::nullopt;
}

// Whether every byte of `text` is a printable ASCII character (0x20 to
// 0x7E): then it takes a column a byte and holds no tab, and its lines are
// found by counting bytes. Eight bytes at a time.
bool IsPlain(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    const std::uint64_t below_blank = (x - kOnes * 0x20) & ~x & kHigh;
    const std::uint64_t del = x ^ (kOnes * 0x7F);
    const std::uint64_t is_del = (del - kOnes) & ~del & kHigh;
    if (((x & kHigh) | below_blank | is_del) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b >= 0x7F) return false;
  }
  return true;
}

// Lays out the lines of one line of text, appending them to `out` as they
// are made: a long listing lays out hundreds of thousands of lines.
class LineLayout {
 public:
  LineLayout(std::string& out, std::size_t width, std::size_t indent)
      : out_(out), width_(width), indent_(indent), hang_(indent + 2), line_start_(out.size()),
        columns_(indent) {
    out_.append(indent, ' ');
  }

  // A piece of `columns` columns that is never broken, after `blanks`
  // blanks when it goes on the same line as what came before.
  void Word(std::string_view word, std::size_t blanks, std::size_t columns) {
    if (!empty_) {
      if (columns_ + blanks + columns <= width_) {
        out_.append(blanks, ' ');
        out_ += word;
        columns_ += blanks + columns;
        return;
      }
      NewLine();
    }
    StartLine();
    out_ += word;
    columns_ += columns;
    empty_ = false;
  }

  // The prose, broken at blanks.
  void Prose(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t blanks = 0;
      while (i < text.size() && IsBlank(text[i])) {
        ++i;
        ++blanks;
      }
      // The word and its columns, counted as it is read.
      const std::size_t start = i;
      std::size_t columns = 0;
      while (i < text.size() && !IsBlank(text[i])) columns += ColumnsOfCharacterAt(text, &i);
      if (i > start) Word(text.substr(start, i - start), blanks, columns);
    }
  }

  // The same for prose of printable ASCII alone (IsPlain), a column a
  // byte: the words that fit the line are found by counting bytes back from
  // where the line ends and go on it in one piece, blanks between them kept.
  void PlainProse(std::string_view text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
      const std::size_t from = i;  // the blanks before the next word
      while (i < n && text[i] == ' ') ++i;
      if (i == n) return;
      if (empty_) {
        // The first word of a line goes on it, however wide.
        const std::size_t blank = text.find(' ', i);
        const std::size_t end = blank == std::string_view::npos ? n : blank;
        StartLine();
        out_.append(text.data() + i, end - i);
        columns_ += end - i;
        empty_ = false;
        i = end;
        continue;
      }
      // The last word that ends within the room left.
      const std::size_t limit = from + (width_ > columns_ ? width_ - columns_ : 0);
      std::size_t end = std::min(limit, n);
      if (end < n && text[end] != ' ')
        while (end > i && text[end - 1] != ' ') --end;
      while (end > i && text[end - 1] == ' ') --end;
      if (end <= i) {
        NewLine();
        continue;
      }
      out_.append(text.data() + from, end - from);
      columns_ += end - from;
      i = end;
    }
  }

  // A command on a line of its own.
  void Command(std::string_view command) {
    if (!empty_) NewLine();
    StartLine();
    out_ += command;
    empty_ = false;
    NewLine();
  }

  // Ends the last line; one left empty after others is dropped.
  void Finish() {
    if (!broken_) TrimLine();
  }

  std::size_t room() const { return width_ - std::min(width_, indent_); }

 private:
  void TrimLine() {
    while (out_.size() > line_start_ && IsBlank(out_.back())) out_.pop_back();
  }
  // A line ends; the next one starts when something goes on it.
  void NewLine() {
    TrimLine();
    broken_ = true;
    empty_ = true;
    columns_ = hang_;
  }
  void StartLine() {
    if (!broken_) return;
    out_ += '\n';
    line_start_ = out_.size();
    out_.append(hang_, ' ');
    broken_ = false;
  }

  std::string& out_;
  std::size_t width_, indent_, hang_;
  std::size_t line_start_;  // where the line being made starts in out_
  std::size_t columns_;
  bool empty_ = true;
  bool broken_ = false;  // a line ended and the next has not started
};

// Appends `line` laid out to `out`.
void WrapLine(std::string& out, std::string_view line, std::size_t width) {
  std::size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  const std::string_view body = line.substr(indent);
  const bool plain = IsPlain(body);
  LineLayout layout(out, width, indent);
  const auto prose = [&](std::string_view text) {
    if (plain)
      layout.PlainProse(text);
    else
      layout.Prose(text);
  };
  std::size_t at = 0;
  // The head, up to the first ": ", is one piece when it fits a line.
  const std::optional<CommandSpan> first = FindCommand(body, 0);
  const std::size_t head = body.find(": ");
  if (head != std::string_view::npos && (!first || head < first->begin)) {
    const std::string_view piece = body.substr(0, head + 1);
    const std::size_t columns = plain ? piece.size() : Columns(piece);
    if (columns <= layout.room()) {
      layout.Word(piece, 0, columns);
      at = head + 1;
    }
  }
  // The first command is looked for once.
  for (std::optional<CommandSpan> command = !first || first->begin >= at ? first : FindCommand(body, at);
       command; command = FindCommand(body, at)) {
    prose(body.substr(at, command->begin - at));
    layout.Command(command->command);
    at = command->end;
    // What ends the command's clause is not carried to the next line.
    while (at < body.size() && (IsBlank(body[at]) || body[at] == ',' || body[at] == ';')) ++at;
    if (at < body.size() && body[at] == '.' && (at + 1 == body.size() || IsBlank(body[at + 1]))) ++at;
  }
  prose(body.substr(at));
  layout.Finish();
}

// What a line holds that decides how it is laid out, found in one pass over
// its bytes: a long listing hands the layout hundreds of thousands of lines.
struct LineTraits {
  bool plain = true;     // printable ASCII alone (IsPlain)
  bool tab = false;
  bool command = false;  // "dorvel " or kRemove somewhere in it: maybe a command
};

LineTraits TraitsOneByOne(std::string_view line) {
  LineTraits traits;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    traits.plain &= b >= 0x20 && b < 0x7F;
    traits.tab |= b == '\t';
    const std::string_view rest = line.substr(i);
    traits.command |= (b == 'd' && rest.starts_with("dorvel ")) || (b == 'r' && rest.starts_with(kRemove));
  }
  return traits;
}

#if defined(__SSE2__)
// Sixteen bytes at once. The bytes after the line up to 3 past the end of
// its last block are read, so `line` must lie in a text that goes on that
// far; what lies past the line's end is not counted. A command is looked
// at where its rarer letter stands with the blank after it: the 'v' of
// "dorvel " (and "el "), the first '-' of "rm -- " (and "- ").
constexpr std::size_t kReadPast = 3;

// Whether a command may start at one of the `keys` (bits of the block at
// `i`).
bool CommandAt(std::string_view line, std::size_t i, unsigned keys) {
  for (; keys != 0; keys &= keys - 1) {
    const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(keys));
    if (at < 3) continue;
    const std::string_view from = line.substr(at - 3);
    if (from.starts_with("dorvel ") || from.starts_with(kRemove)) return true;
  }
  return false;
}

LineTraits TraitsByBlocks(std::string_view line) {
  const char* p = line.data();
  const std::size_t n = line.size();
  const __m128i blank = _mm_set1_epi8(' '), del = _mm_set1_epi8(0x7F), v = _mm_set1_epi8('v'),
                dash = _mm_set1_epi8('-');
  __m128i odd = _mm_setzero_si128();
  bool command = false;
  // Bytes that are not printable ASCII (as signed bytes, those above 0x7F
  // are below the blank too), and the command's letters.
  const auto look = [&](std::size_t i, unsigned in_line) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
    const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 3));
    const __m128i keys = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(b, v), _mm_cmpeq_epi8(b3, blank)),
                                      _mm_and_si128(_mm_cmpeq_epi8(b, dash), _mm_cmpeq_epi8(b2, blank)));
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(keys)) & in_line;
    if (bits != 0 && !command) command = CommandAt(line, i, bits);
    return _mm_or_si128(_mm_cmplt_epi8(b, blank), _mm_cmpeq_epi8(b, del));
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) odd = _mm_or_si128(odd, look(i, 0xFFFFu));
  bool plain = _mm_movemask_epi8(odd) == 0;
  if (i < n) {
    const unsigned in_line = (1u << (n - i)) - 1;
    plain &= (static_cast<unsigned>(_mm_movemask_epi8(look(i, in_line))) & in_line) == 0;
  }
  return LineTraits{plain, !plain && std::memchr(p, '\t', n) != nullptr, command};
}

// The traits of `line`, which lies in a text that ends at `text_end`.
LineTraits Traits(std::string_view line, const char* text_end) {
  const std::size_t blocks = (line.size() + 15) / 16 * 16;
  if (static_cast<std::size_t>(text_end - line.data()) >= blocks + kReadPast) return TraitsByBlocks(line);
  return TraitsOneByOne(line);
}
#else
LineTraits Traits(std::string_view line, const char*) { return TraitsOneByOne(line); }
#endif

// Lays out a line that holds no command and no tab, as WrapLine does, into
// `out` from `at` (which has room for the most it can take, RoomFor):
// the head when it fits, then the words that fit each line. In plain text
// (`plain`, a column a byte) they are found by counting back from where the
// line ends; otherwise word by word, each counted in columns. Returns where
// the laid-out line ends in `out`.
std::size_t RoomFor(std::string_view line) {
  std::size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  // Each new line ('\n' and the indentation of a continuation) starts at a
  // word, and one more byte ends the line.
  return line.size() + (line.size() / 2 + 1) * (indent + 3) + 1;
}
// Lines that would need more are laid out by WrapLine.
constexpr std::size_t kRoomMost = 1 << 16;

// A word of `text` from `i` to the next blank, and its columns.
struct WordEnd {
  std::size_t end, columns;
};
WordEnd NextWordEnd(std::string_view text, std::size_t i) {
  std::size_t columns = 0;
  while (i < text.size() && text[i] != ' ') columns += ColumnsOfCharacterAt(text, &i);
  return {i, columns};
}

std::size_t WrapLineWithoutCommand(char* out, std::string_view line, std::size_t width, bool plain) {
  std::size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  const std::size_t hang = indent + 2;
  const std::string_view text = line.substr(indent);
  const char* const t = text.data();
  const std::size_t n = text.size();
  char* p = out;
  char* line_start = p;
  std::memset(p, ' ', indent);
  p += indent;
  std::size_t columns = indent;
  bool empty = true;    // nothing on the line yet but its indentation
  bool broken = false;  // a line ended and the next has not started
  std::size_t i = 0;
  // The head, up to the first ": ", is one piece when it fits a line.
  const std::size_t head = text.find(": ");
  if (head != std::string_view::npos) {
    const std::size_t head_columns = plain ? head + 1 : Columns(text.substr(0, head + 1));
    if (head_columns <= width - std::min(width, indent)) {
      std::memcpy(p, t, head + 1);
      p += head + 1;
      columns += head_columns;
      empty = false;
      i = head + 1;
    }
  }
  while (i < n) {
    const std::size_t from = i;  // the blanks before the next word
    while (i < n && t[i] == ' ') ++i;
    if (i == n) break;
    if (!empty && plain) {
      // The last word that ends within the room left.
      const std::size_t limit = from + (width > columns ? width - columns : 0);
      std::size_t end = std::min(limit, n);
      if (end < n && t[end] != ' ')
        while (end > i && t[end - 1] != ' ') --end;
      while (end > i && t[end - 1] == ' ') --end;
      if (end > i) {
        std::memcpy(p, t + from, end - from);
        p += end - from;
        columns += end - from;
        i = end;
        continue;
      }
      // What is on the line ends with a word: no blank to trim.
      broken = true;
      empty = true;
      columns = hang;
      continue;
    }
    WordEnd word{n, n - i};
    if (plain) {
      const void* blank = std::memchr(t + i, ' ', n - i);
      if (blank != nullptr) word.end = static_cast<std::size_t>(static_cast<const char*>(blank) - t);
      word.columns = word.end - i;
    } else {
      word = NextWordEnd(text, i);
    }
    if (!empty) {
      if (columns + (i - from) + word.columns <= width) {
        std::memcpy(p, t + from, word.end - from);
        p += word.end - from;
        columns += (i - from) + word.columns;
        i = word.end;
        continue;
      }
      broken = true;
      columns = hang;
    }
    // The first word of a line goes on it, however wide.
    if (broken) {
      *p++ = '\n';
      line_start = p;
      std::memset(p, ' ', hang);
      p += hang;
      broken = false;
    }
    std::memcpy(p, t + i, word.end - i);
    p += word.end - i;
    columns += word.columns;
    empty = false;
    i = word.end;
  }
  // A line of blanks alone ends empty.
  if (!broken)
    while (p > line_start && p[-1] == ' ') --p;
  return static_cast<std::size_t>(p - out);
}

// Lays out `text` line by line, handing `put` its pieces in order: runs of
// lines that stay as they are, straight from `text`, and the lines laid out
// anew, made in `scratch`.
template <typename Put>
void LayOut(std::string_view text, std::size_t width, std::string& scratch, const Put& put) {
  width = std::max(width, kNarrowest);
  const char* const text_end = text.data() + text.size();
  std::size_t kept = 0;  // the start of the lines that stay, not handed on yet
  std::size_t start = 0;
  while (start < text.size()) {
    const void* newline = std::memchr(text.data() + start, '\n', text.size() - start);
    const bool ended = newline != nullptr;
    const std::size_t end =
        ended ? static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) : text.size();
    const std::string_view line = text.substr(start, end - start);
    // No character takes more columns than it has bytes: a line of no more
    // bytes than the width fits, and stays as it is unless a command in it
    // must stand on a line of its own or its layout would change its blanks
    // (a tab, blanks at its end). Most lines of a long listing are such lines.
    // A command is looked for after the indentation, as the layout does.
    const LineTraits traits = Traits(line, text_end);
    const bool command =
        traits.command && FindCommand(line.substr(std::min(line.find_first_not_of(' '), line.size())), 0);
    const bool stays = line.size() <= width && (line.empty() || !IsBlank(line.back())) && !traits.tab && !command;
    if (!stays) {
      if (start > kept) put(text.substr(kept, start - kept));
      std::size_t made;
      if (const std::size_t room = RoomFor(line); !command && !traits.tab && room <= kRoomMost) {
        // The room only grows: what it held is written over, not cleared.
        if (scratch.size() < room) scratch.resize(room);
        made = WrapLineWithoutCommand(scratch.data(), line, width, traits.plain);
        if (ended) scratch[made++] = '\n';
      } else {
        scratch.clear();
        WrapLine(scratch, line, width);
        if (ended) scratch += '\n';
        made = scratch.size();
      }
      put(std::string_view(scratch.data(), made));
      kept = ended ? end + 1 : end;
    }
    start = end + 1;
  }
  if (kept < text.size()) put(text.substr(kept));
}

}  // namespace

std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) columns += ColumnsOfCharacterAt(text, &at);
  return columns;
}

std::size_t TerminalWidth(int fd) {
  winsize size{};
  if (::isatty(fd) != 1 || ::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return kDefaultWidth;
  return std::max<std::size_t>(size.ws_col, kNarrowest);
}

bool StaysAsItIs(std::string_view line, std::size_t width) {
  // As LayOut decides for each line.
  if (line.size() > std::max(width, kNarrowest) || (!line.empty() && IsBlank(line.back())))
    return false;
  if (std::memchr(line.data(), '\t', line.size()) != nullptr) return false;
  // "dorvel " and kRemove each hold a blank: a line short enough to stay
  // has few, and each is looked at for the letters before it.
  bool command_word = false;
  for (std::size_t at = 0; !command_word;) {
    const void* blank = std::memchr(line.data() + at, ' ', line.size() - at);
    if (blank == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(blank) - line.data());
    const std::string_view before = line.substr(0, at);
    command_word = before.ends_with("dorvel") ||
                   (before.ends_with("rm") && line.substr(at - 2).starts_with(kRemove));
    ++at;
  }
  return !command_word || !FindCommand(line.substr(std::min(line.find_first_not_of(' '), line.size())), 0);
}

std::string WrapForTerminal(std::string_view text, std::size_t width) {
  std::string out, scratch;
  out.reserve(text.size() + text.size() / 8);
  LayOut(text, width, scratch, [&](std::string_view piece) { out += piece; });
  return out;
}

// A stream buffer that keeps what is written until a line is complete and
// then hands the line, laid out, to the stream's own buffer. Complete lines
// go on from what was written without being copied.
class WrappedOutput::Buffer : public std::streambuf {
 public:
  Buffer(std::streambuf* target, std::size_t width) : target_(target), width_(width) {}

  std::streambuf* target() const { return target_; }
  std::size_t width() const { return width_; }
  // A line begun and not ended goes first, as Finish hands it on.
  bool WriteLaidOut(std::string_view text) {
    if (!pending_.empty()) {
      const bool ok = Emit(pending_);
      pending_.clear();
      if (!ok) return false;
    }
    return target_->sputn(text.data(), static_cast<std::streamsize>(text.size())) ==
           static_cast<std::streamsize>(text.size());
  }
  // Hands on the last line, which had no end.
  bool Finish() {
    const bool ok = pending_.empty() || Emit(pending_);
    pending_.clear();
    return target_->pubsync() == 0 && ok;
  }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char ch = static_cast<char>(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::string_view text(s, static_cast<std::size_t>(n));
    if (!pending_.empty()) {
      // The line begun earlier, completed.
      const std::size_t end = text.find('\n');
      if (end == std::string_view::npos) {
        pending_ += text;
        return n;
      }
      pending_ += text.substr(0, end + 1);
      const bool ok = Emit(pending_);
      pending_.clear();
      if (!ok) return 0;
      text.remove_prefix(end + 1);
    }
    const std::size_t last = text.rfind('\n');
    const std::size_t complete = last == std::string_view::npos ? 0 : last + 1;
    if (complete > 0 && !Emit(text.substr(0, complete))) return 0;
    pending_ += text.substr(complete);
    return n;
  }
  // A flush hands on the complete lines only: std::cerr flushes after
  // every piece of a message.
  int sync() override { return target_->pubsync(); }

 private:
  bool Emit(std::string_view text) {
    bool ok = true;
    LayOut(text, width_, scratch_, [&](std::string_view piece) {
      ok = ok && target_->sputn(piece.data(), static_cast<std::streamsize>(piece.size())) ==
                     static_cast<std::streamsize>(piece.size());
    });
    return ok;
  }

  std::streambuf* target_;
  std::size_t width_;
  std::string pending_;
  std::string scratch_;  // a line laid out, kept for the next
};

WrappedOutput::WrappedOutput(std::ostream& stream) : stream_(stream) {
  const int fd = &stream == &std::cout ? STDOUT_FILENO : STDERR_FILENO;
  buffer_ = std::make_unique<Buffer>(stream.rdbuf(), TerminalWidth(fd));
  stream_.rdbuf(buffer_.get());
}

std::size_t WrappedOutput::width() const { return buffer_->width(); }

bool WrappedOutput::WriteLaidOut(std::string_view text) {
  stream_.flush();
  if (buffer_->WriteLaidOut(text)) return true;
  stream_.setstate(std::ios::badbit);
  return false;
}

WrappedOutput::~WrappedOutput() {
  stream_.flush();
  if (!buffer_->Finish()) stream_.setstate(std::ios::badbit);
  // Giving the buffer back clears the stream's state: a failed write must
  // still show.
  const std::ios::iostate state = stream_.rdstate();
  stream_.rdbuf(buffer_->target());
  stream_.setstate(state);
}

}  // namespace dorvel::tools
