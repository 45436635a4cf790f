// A day file as the phone reads it (DayFileLint, shared with dorvel check),
// and dorvel days lint, which prints it: the program's own scanner walks the
// file and every entry, dropped byte and stop is reported by line; the
// program's own collecting and composing steps run for every date of the
// year to find the dates whose text the phone would cut. Beside the file's
// bytes the lint holds a fixed state per date and its output's next piece:
// nothing grows with the file.
#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "daytext/daycollect.h"
#include "daytext/dayscan.h"
#include "daytext/daytext.h"
#include "encoding/codepage.h"
#include "sim/host_io.h"
#include "tools/command_line.h"
#include "tools/config/host_files.h"
#include "tools/days/day_file_lint.h"
#include "tools/days/days.h"
#include "tools/days/drawn_chars.h"
#include "tools/days/encoding_guess.h"
#include "tools/days/entry_syntax.h"
#include "tools/phone/phone_settings.h"
#include "tools/wrapped_output.h"

namespace dorvel::tools::days {
namespace {

namespace fs = std::filesystem;

constexpr int kMonthDaysLeap[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// A year with 29 February, so that every date that ever occurs is checked.
constexpr int kLintYear = 2024;

// The bytes of an entry's text that its listing shows.
constexpr std::size_t kListedBytes = 200;

// Entries as matched have a day of 0..31 and a month of 0..12.
constexpr int kDateIndexes = 32 * 13;
int DateIndex(int day, int month) { return std::clamp(day, 0, 31) * 13 + std::clamp(month, 0, 12); }

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Bytes of the file as the phone draws them; control bytes as \xHH. Each
// byte's form is worked out once for the code page: a 1 MB file lists every
// entry's text, and the lint should cost a small multiple of decoding it.
class ShownBytes {
 public:
  explicit ShownBytes(const CodePageView& view) {
    for (int b = 0; b < 256; ++b) {
      std::string form;
      if (b < 0x20 || b == 0x7F || view.drawn[static_cast<std::size_t>(b)] == 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        form = hex;
      } else {
        AppendUtf8(form, view.drawn[static_cast<std::size_t>(b)]);
      }
      Form& f = forms_[static_cast<std::size_t>(b)];
      f.length = static_cast<unsigned char>(form.size());
      std::memcpy(f.bytes, form.data(), form.size());
    }
  }

  // The room Write needs at most.
  static std::size_t Room(std::size_t count, std::size_t limit) {
    return std::min(count, limit) * sizeof(Form::bytes) + 3;
  }

  // Writes the bytes' forms at `out`, which has Room(count, limit) bytes;
  // returns how many it wrote. Beyond `limit` bytes, "..." stands for the
  // rest.
  std::size_t Write(char* out, const unsigned char* bytes, std::size_t count,
                    std::size_t limit) const {
    char* p = out;
    const std::size_t shown = std::min(count, limit);
    for (std::size_t i = 0; i < shown; ++i) {
      const Form& f = forms_[bytes[i]];
      std::memcpy(p, f.bytes, sizeof f.bytes);
      p += f.length;
    }
    if (count > limit) {
      std::memcpy(p, "...", 3);
      p += 3;
    }
    return static_cast<std::size_t>(p - out);
  }

  void Append(std::string& out, const unsigned char* bytes, std::size_t count,
              std::size_t limit = 80) const {
    const std::size_t at = out.size();
    out.resize(at + Room(count, limit));
    out.resize(at + Write(out.data() + at, bytes, count, limit));
  }

 private:
  struct Form {
    char bytes[4];  // "\xHH", or the UTF-8 form of the character (at most 4 bytes)
    unsigned char length;
  };
  std::array<Form, 256> forms_{};
};

// A number as text, without a string of its own.
class Number {
 public:
  explicit Number(long number)
      : size_(static_cast<std::size_t>(
            std::to_chars(digits_, digits_ + sizeof digits_, number).ptr - digits_)) {}
  operator std::string_view() const { return {digits_, size_}; }

 private:
  char digits_[24];
  std::size_t size_;
};

// The warning of a byte of an entry's text that the phone draws as another
// character than the file's code page means (empty when it draws its own),
// worked out once per byte value.
std::array<std::string, 256> ByteWarnings(const CodePageView& view) {
  std::array<std::string, 256> warnings;
  for (int b = 0x7F; b < 256; ++b) {
    const auto i = static_cast<std::size_t>(b);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", b);
    const std::string meaning =
        view.meaning[i] != 0 ? Describe(view.meaning[i]) : std::string("no character");
    if (view.drawn[i] == 0) {
      warnings[i] = std::string("byte ") + hex + " (" + meaning + " in " + view.file_charset +
                    ") is drawn with glyph " + std::to_string(view.drawing_code[i]) +
                    ", which stands for no character";
    } else if (view.drawn[i] != view.meaning[i]) {
      warnings[i] = std::string("byte ") + hex + " (" + meaning + " in " + view.file_charset +
                    ") is drawn as " + Describe(view.drawn[i]);
    }
  }
  return warnings;
}

// The line of a byte offset, for offsets that mostly move forward (the
// scanner's events come in file order): LF, CR and CR LF each end one line,
// and the line is one more than the line ends before the offset.
class LineCounter {
 public:
  explicit LineCounter(std::string_view bytes) : bytes_(bytes) {}
  int At(std::size_t offset) {
    while (at_ < offset) {
      // Eight bytes at a time where none is a control byte that may end a
      // line (below 0x0E): most of a line's bytes.
      if (offset - at_ >= 8) {
        std::uint64_t x;
        std::memcpy(&x, bytes_.data() + at_, 8);
        constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
        if (((x - kOnes * 0x0E) & ~x & kHigh) == 0) {
          at_ += 8;
          continue;
        }
      }
      if (EndsLine(at_)) ++line_;
      ++at_;
    }
    while (at_ > offset) {
      --at_;
      if (EndsLine(at_)) --line_;
    }
    return line_;
  }

 private:
  bool EndsLine(std::size_t i) const {
    const char b = bytes_[i];
    if (b > '\r') return false;
    return b == '\n' || (b == '\r' && (i + 1 >= bytes_.size() || bytes_[i + 1] != '\n'));
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  int line_ = 1;
};

}  // namespace

DayFileLint::DayFileLint(std::string bytes, int kind, FontCodePage page)
    : bytes_(std::move(bytes)), kind_(kind), page_(page) {}

// An event as words: its kind, then the fields the scanner sets for it.
void DayFileLint::Replay::Add(const DayScanEvent& e) {
  // The whole budget at once: the pages it does not fill are never
  // touched, and nothing kept is copied as it grows.
  if (words_ == nullptr) words_.reset(new int[budget_words_]);
  int* w = words_.get() + used_;
  w[0] = e.kind;
  w[1] = e.offset;
  switch (e.kind) {
    case kDayEventDropped:
      w[2] = e.start;
      used_ += 3;
      break;
    case kDayEventComment:
      w[2] = e.start;
      w[3] = e.end;
      w[4] = e.text_start;
      w[5] = e.text_length;
      used_ += 6;
      break;
    case kDayEventEntry:
      // An entry sets every field: it is kept whole, its kind and offset
      // first as in every event.
      std::memcpy(w, &e, sizeof e);
      used_ += kEventWords;
      break;
    default:
      used_ += 2;
      break;
  }
}

static_assert(offsetof(DayScanEvent, kind) == 0 && offsetof(DayScanEvent, offset) == sizeof(int) &&
              sizeof(DayScanEvent) <= 11 * sizeof(int));

int DayFileLint::Replay::Next(std::size_t* at, DayScanEvent* e) const {
  const int* w = words_.get() + *at;
  if (w[0] == kDayEventEntry) {
    std::memcpy(e, w, sizeof *e);
    *at += kEventWords;
    return e->kind;
  }
  *e = DayScanEvent{};
  e->kind = w[0];
  e->offset = w[1];
  switch (e->kind) {
    case kDayEventDropped:
      e->start = w[2];
      *at += 3;
      break;
    case kDayEventComment:
      e->start = w[2];
      e->end = w[3];
      e->text_start = w[4];
      e->text_length = w[5];
      *at += 6;
      break;
    default:
      e->start = e->end = w[1];
      *at += 2;
      break;
  }
  return e->kind;
}

void DayFileLint::Scan(Reports& reports, const Replay* replay) const {
  const CodePageView& view = View(page_);
  const ShownBytes shown(view);
  const std::array<std::string, 256> byte_warnings = ByteWarnings(view);
  const auto* bytes = reinterpret_cast<const unsigned char*>(bytes_.data());
  const std::size_t size = bytes_.size();
  LineCounter lines(bytes_);
  // Each warning is composed here, one after another: a file where every
  // line draws one makes hundreds of thousands of them.
  std::string message;
  auto warn = [&](int line, bool per_byte = false) { reports.Warning(line, message, per_byte); };

  // Dropped bytes are gathered per line, so that "5.3 Anna" is one report
  // and not one per byte; a run of blanks and line ends alone (blank lines,
  // the LF of CR LF, indentation) is harmless and not reported.
  std::size_t drop_from = 0, drop_to = 0;
  int drop_line = 0;
  DateFault fault;
  auto flush_drop = [&] {
    if (drop_line == 0) return;
    bool harmless = true;
    for (std::size_t i = drop_from; i <= drop_to; ++i)
      if (bytes[i] > 0x20) harmless = false;
    if (!harmless) {
      std::size_t from = drop_from, to = drop_to + 1;
      while (from < to && bytes[from] <= 0x20) ++from;
      while (to > from && bytes[to - 1] <= 0x20) --to;
      const bool mark =
          drop_from == 0 && size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
      if (mark) {
        message = "dropped a UTF-8 byte-order mark: the phone reads 8-bit text ('dorvel days "
                  "encode' converts UTF-8)";
      } else {
        message = "dropped \"";
        shown.Append(message, bytes + from, to - from);
        // A date written as dates are written elsewhere (31.2.:, 5/3:) is
        // named as such, with the entry it should be.
        if (BadDate({reinterpret_cast<const char*>(bytes) + from, to - from}, &fault)) {
          message += "\": ";
          message += fault.why;
          message += "; write \"";
          shown.Append(message, reinterpret_cast<const unsigned char*>(fault.entry.data()),
                       fault.entry.size());
          message += "\"";
        } else {
          message += "\": not an entry D.M:text (a comment starts with ';' at the start of a line)";
        }
      }
      warn(drop_line, mark);
    }
    drop_line = 0;
  };

  std::array<unsigned, 256> seen_in{};  // the entry in which each byte value last warned
  unsigned entry_number = 0;

  // The events OnDates kept first (when they are of these bytes), then the
  // scanner from where they end.
  DayScan scan;
  DayScanInit(&scan, bytes_.c_str());
  if (replay != nullptr && replay->resume_.buffer != scan.buffer) replay = nullptr;
  if (replay != nullptr) scan = replay->resume_;
  std::size_t replayed = 0;
  DayScanEvent ev{};
  while (true) {
    const int event = replay != nullptr && replayed < replay->used_ ? replay->Next(&replayed, &ev)
                                                                          : DayScanNext(&scan, &ev);
    if (event == kDayEventDropped) {
      const int line = lines.At(static_cast<std::size_t>(ev.start));
      const auto from = static_cast<std::size_t>(ev.start);
      const auto to = static_cast<std::size_t>(ev.offset);
      if (drop_line == line && from <= drop_to + 1) {
        drop_to = to;
      } else {
        flush_drop();
        drop_line = line;
        drop_from = from;
        drop_to = to;
      }
      continue;
    }
    flush_drop();
    if (event == kDayEventEnd) {
      if (static_cast<std::size_t>(ev.offset) < size) {
        message = "a zero byte ends the reading here; the ";
        message += Number(static_cast<long>(size - static_cast<std::size_t>(ev.offset) - 1));
        message += " bytes after it are never read";
        warn(lines.At(static_cast<std::size_t>(ev.offset)));
      }
      break;
    }
    if (event != kDayEventEntry) continue;

    const int line = lines.At(static_cast<std::size_t>(ev.offset));
    reports.Entry(line, ev);
    const char* text = bytes_.c_str();
    const std::string_view d_text(text + ev.offset,
                                  static_cast<std::size_t>(std::min(ev.day_digits, 12)));
    const std::string_view m_text(text + ev.offset + ev.day_digits + 1,
                                  static_cast<std::size_t>(std::min(ev.month_digits, 12)));
    // A day past 31 or a month past 12 is read as the highest one.
    const auto clamped = [&](const char* what, std::string_view digits, int count,
                             const char* highest) {
      message = what;
      message += digits;
      if (count > 12) message += "...";
      message += " counts as ";
      message += highest;
      message += ": the entry is for ";
      message += Number(ev.day);
      message += ".";
      message += Number(ev.month);
      warn(line);
    };
    if (ev.day_clamped) clamped("day ", d_text, ev.day_digits, "31");
    if (ev.month_clamped) clamped("month ", m_text, ev.month_digits, "12");
    if (ev.day == 0 || ev.month == 0) {
      message = ev.day == 0 ? "the day" : "the month";
      message += " is 0 or missing: the entry never matches a date";
      warn(line);
    } else if (ev.day > kMonthDaysLeap[ev.month - 1]) {
      message = Number(ev.day);
      message += ".";
      message += Number(ev.month);
      message += " never occurs: the entry never matches a date";
      warn(line);
    }
    if (ev.text_length > kEntryTextMax) {
      message = "the text is ";
      message += Number(ev.text_length);
      message += " bytes long; only its first ";
      message += Number(kEntryTextMax);
      message += " are used";
      warn(line);
    }
    // Each byte value warns once per entry: the entry's number marks the
    // values seen in it, so nothing is cleared between entries.
    ++entry_number;
    const auto* entry_text = bytes + ev.text_start;
    for (int i = 0; i < ev.text_length; ++i) {
      const unsigned char b = entry_text[i];
      if (b < 0x7F || seen_in[b] == entry_number) continue;
      seen_in[b] = entry_number;
      if (!byte_warnings[b].empty()) reports.Warning(line, byte_warnings[b], true);
    }
  }
}

std::vector<LintDateOutcome> DayFileLint::OnDates(std::span<const LintDate> dates, int last,
                                                  Replay* keep) const {
  last = std::clamp(last, 0, 3);
  std::vector<LintDateOutcome> outcomes(dates.size());
  // The readers' state of one date while the file is read: its window and
  // its day texts, as the phone holds them.
  struct Reading {
    unsigned char den[32] = {};
    unsigned char mesic[32] = {};
    DayTexts texts{};
    bool stopped = false;
    long first_offset = -1;  // the first entry that meets the window
    long stop_offset = -1;   // the entry that stopped the reading
  };
  // In batches, so that the day texts (5 KiB a date) stay a few megabytes
  // whatever the number of dates.
  constexpr std::size_t kBatch = 512;
  std::vector<char> composed(static_cast<std::size_t>(DayTextMax(kind_)) + 1);
  for (std::size_t from = 0; from < dates.size(); from += kBatch) {
    const std::size_t count = std::min(kBatch, dates.size() - from);
    std::vector<Reading> readings(count);
    std::vector<char> storage(count * kDayTextCount * kDayTextSize);
    // The readings each matched date meets (day * 13 + month, as matched).
    std::vector<std::vector<int>> by_date(kDateIndexes);
    for (std::size_t i = 0; i < count; ++i) {
      Reading& r = readings[i];
      const LintDate& date = dates[from + i];
      for (int k = 0; k < kDayTextCount; ++k)
        r.texts.text[k] = storage.data() + (i * kDayTextCount + static_cast<std::size_t>(k)) * kDayTextSize;
      DayTextsClear(&r.texts);
      FillDayWindow(r.den, r.mesic, 32, date.day, date.month, date.year, last);
      for (int k = 0; k <= last; ++k) {
        bool repeated = false;  // a window that holds one date twice meets it once
        for (int j = 0; j < k; ++j) repeated |= r.den[j] == r.den[k] && r.mesic[j] == r.mesic[k];
        if (!repeated) by_date[static_cast<std::size_t>(DateIndex(r.den[k], r.mesic[k]))].push_back(static_cast<int>(i));
      }
    }
    // What DayTextsCollect does over the whole file, for every date at once:
    // each entry goes to the readings whose window it meets, in file order,
    // until a limit stops a reading. Once every reading has stopped, the
    // rest of the file changes nothing.
    std::size_t reading = count;
    DayScan scan;
    DayScanInit(&scan, bytes_.c_str());
    DayScanEvent ev{};
    int event;
    // The first pass keeps its events for Scan, as far as the budget goes.
    Replay* keeping = from == 0 ? keep : nullptr;
    if (keeping != nullptr) keeping->used_ = 0;
    while (reading > 0) {
      if (keeping != nullptr && keeping->Full()) {
        keeping->resume_ = scan;
        keeping = nullptr;
      }
      event = DayScanNext(&scan, &ev);
      if (keeping != nullptr) keeping->Add(ev);
      if (event == kDayEventEnd) break;
      if (event != kDayEventEntry) continue;
      for (const int i : by_date[static_cast<std::size_t>(DateIndex(ev.day, ev.month))]) {
        Reading& r = readings[static_cast<std::size_t>(i)];
        if (r.first_offset < 0) r.first_offset = ev.offset;
        if (r.stopped) continue;
        const DayWindowView window{r.den, r.mesic, last};
        if (DayTextsMatch(&r.texts, kind_, window, bytes_.c_str(), ev).stopped) {
          r.stopped = true;
          r.stop_offset = ev.offset;
          --reading;
        }
      }
    }
    if (keeping != nullptr) keeping->resume_ = scan;
    // The lines of the offsets kept, found in one walk over the file.
    std::vector<std::pair<long, int*>> wanted;
    for (std::size_t i = 0; i < count; ++i) {
      const Reading& r = readings[i];
      LintDateOutcome& o = outcomes[from + i];
      o.max = DayTextMax(kind_);
      o.length = DayTextsCompose(&r.texts, kind_, last, composed.data());
      o.cut = o.length > o.max;
      o.stopped = r.stopped;
      if (r.first_offset >= 0) wanted.emplace_back(r.first_offset, &o.first_line);
      if (r.stop_offset >= 0) wanted.emplace_back(r.stop_offset, &o.stop_line);
    }
    std::sort(wanted.begin(), wanted.end());
    LineCounter lines(bytes_);
    for (const auto& [offset, line] : wanted) *line = lines.At(static_cast<std::size_t>(offset));
  }
  return outcomes;
}

std::vector<LintReport> DayFileLint::DateWarnings(const LintDateOutcome& outcome, int day,
                                                  int month) const {
  std::vector<LintReport> warnings;
  const std::string date = std::to_string(day) + "." + std::to_string(month);
  if (outcome.stopped) {
    warnings.push_back({outcome.stop_line,
                        "on " + date + " the reading stops at this entry: the day texts reached the " +
                            std::to_string(kDayTextsFull) + "-byte limit, so no later entry is read"});
  }
  if (outcome.cut) {
    const char* what = kind_ == kDayFileNames ? "names" : "reminders";
    warnings.push_back({outcome.first_line,
                        "on " + date + " the " + what + " text would be " +
                            std::to_string(outcome.length) + " bytes: the phone shows its first " +
                            std::to_string(outcome.max - 4) + " and \" ...\""});
  }
  return warnings;
}

namespace {

// The kind of day file a name says: remind.cfg holds reminders, any other
// file names.
int KindOf(const std::string& name) {
  return Lower(name) == "remind.cfg" ? kDayFileReminders : kDayFileNames;
}

// The lint's output, as the scan finds it: each entry listed with its text
// as drawn, each warning, and the dates' warnings merged in by line. It is
// put together in one buffer and written in large pieces: the listing of a
// large file runs to megabytes.
class Listing : public DayFileLint::Reports {
 public:
  Listing(const std::string& label, const DayFileLint& lint, std::vector<LintReport> dates,
          bool quiet, WrappedOutput& output)
      : prefix_(label + ":"), file_(lint.bytes()), shown_(View(lint.page())),
        dates_(std::move(dates)), quiet_(quiet), output_(output), width_(output.width()),
        kept_heads_(std::all_of(prefix_.begin(), prefix_.end(),
                                [](char c) { return c > ' ' && c < 0x7F; })),
        out_(kPiece) {}

  void Entry(int line, const DayScanEvent& entry) override {
    DatesBefore(line);
    ++entries_;
    if (quiet_) return;
    const auto length = static_cast<std::size_t>(entry.text_length);
    Room(prefix_.size() + kNumbersRoom + ShownBytes::Room(length, kListedBytes));
    const std::size_t start = used_;
    Put(prefix_);
    PutLine(line);
    const std::size_t head = used_ - start + 1;
    Put(": ");
    PutSmall(entry.day);
    Put(".");
    PutSmall(entry.month);
    Put(": ");
    used_ += shown_.Write(out_.data() + used_,
                          reinterpret_cast<const unsigned char*>(file_.data()) + entry.text_start,
                          length, kListedBytes);
    LayOutLine(start, head);
  }
  void Warning(int line, std::string_view text, bool /*per_byte*/) override {
    DatesBefore(line);
    Print(line, text);
  }

  // The dates' warnings after the last line, and everything still held.
  void Finish() {
    DatesBefore(INT_MAX);
    Write();
  }
  long entries() const { return entries_; }
  int warnings() const { return warnings_; }
  // A warning that stands before the listing (the whole file's encoding).
  void CountWarning() { ++warnings_; }

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  static constexpr std::size_t kNumbersRoom = 3 * 24 + 32;  // three numbers and the separators

  // The dates' warnings on earlier lines than `line`: on one line, the
  // scan's reports come first. Called for every entry and warning, and
  // mostly with nothing to do.
  void DatesBefore(int line) {
    if (next_date_ < dates_.size() && dates_[next_date_].line < line) DatesUpTo(line);
  }
  void DatesUpTo(int line) {
    while (next_date_ < dates_.size() && dates_[next_date_].line < line) {
      const LintReport& r = dates_[next_date_++];
      Print(r.line, r.text);
    }
  }
  void Print(int line, std::string_view text) {
    ++warnings_;
    Room(prefix_.size() + kNumbersRoom + text.size());
    const std::size_t start = used_;
    Put(prefix_);
    PutLine(line);
    const std::size_t head = used_ - start + 1;
    Put(": warning: ");
    Put(text);
    LayOutLine(start, head);
  }

  // The line put from `start` on, whose first `head` bytes are FILE:LINE:,
  // laid out for the terminal and ended. Most lines stay as they are; a
  // warning too long for its line is laid out once for each width of its
  // head and its text, which a listing repeats from line to line (a byte
  // drawn as another character, a date that never occurs).
  void LayOutLine(std::size_t start, std::size_t head) {
    const std::string_view line(out_.data() + start, used_ - start);
    if (StaysAsItIs(line, width_)) {
      Put("\n");
      return;
    }
    // The head holds no blank (kept_heads_): it is one piece however the
    // line is laid out, so what follows it is laid out the same after any
    // head as wide.
    const std::string_view rest = line.substr(head);
    const bool keep = kept_heads_ && rest.size() <= kKeptMost;
    Kept* kept = keep ? &kept_[Hash(head, rest) % kept_.size()] : nullptr;
    if (kept == nullptr || kept->head != head || kept->rest != rest) {
      const std::string laid = WrapForTerminal(line, width_);
      if (kept == nullptr || laid.compare(0, head, line.substr(0, head)) != 0) {
        used_ = start;
        Room(laid.size() + 1);
        Put(laid);
        Put("\n");
        return;
      }
      kept->head = head;
      kept->rest.assign(rest);
      kept->tail.assign(laid, head);
    }
    const std::string_view tail = kept->tail;
    // The head stays where it is; the line after it is written over.
    used_ = start + head;
    Room(tail.size() + 1);
    Put(tail);
    Put("\n");
  }
  // Each line makes room for itself first; its pieces then go in unchecked.
  // A line being laid out keeps its head when the buffer is written out.
  void Room(std::size_t size) {
    if (used_ + size <= out_.size()) return;
    Write();
    if (size > out_.size()) out_.resize(size);
  }
  void Write() {
    output_.WriteLaidOut(std::string_view(out_.data(), used_));
    used_ = 0;
  }
  void Put(std::string_view text) {
    std::memcpy(out_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  // An entry's line and its warnings' share a number: it is written out
  // once per line, not once per report.
  void PutLine(int line) {
    if (line != line_) {
      line_ = line;
      line_size_ = static_cast<std::size_t>(
          std::to_chars(line_digits_, line_digits_ + sizeof line_digits_, line).ptr - line_digits_);
    }
    std::memcpy(out_.data() + used_, line_digits_, sizeof line_digits_);
    used_ += line_size_;
  }
  // A day or month as matched (0..31), from a table.
  void PutSmall(int number) {
    const SmallNumbers& table = Small();
    const auto n = static_cast<std::size_t>(std::clamp(number, 0, 99));
    std::memcpy(out_.data() + used_, table.digits[n], 2);
    used_ += n < 10 ? 1 : 2;
  }
  struct SmallNumbers {
    char digits[100][2];
  };
  static const SmallNumbers& Small() {
    static const SmallNumbers table = [] {
      SmallNumbers t{};
      for (int n = 0; n < 100; ++n) {
        t.digits[n][0] = static_cast<char>(n < 10 ? '0' + n : '0' + n / 10);
        t.digits[n][1] = static_cast<char>('0' + n % 10);
      }
      return t;
    }();
    return table;
  }

  const std::string prefix_;
  const std::string& file_;
  const ShownBytes shown_;
  const std::vector<LintReport> dates_;
  std::size_t next_date_ = 0;
  const bool quiet_;
  WrappedOutput& output_;
  const std::size_t width_;
  const bool kept_heads_;  // FILE: holds no blank and only ASCII
  // The lines laid out last, by the width of their head and what follows
  // it: some thousands of at most a few hundred bytes each.
  struct Kept {
    std::size_t head = 0;
    std::string rest;  // the line after its head
    std::string tail;  // the same, laid out
  };
  static constexpr std::size_t kKeptMost = 512;
  std::vector<Kept> kept_ = std::vector<Kept>(1 << 14);
  static std::uint64_t Hash(std::size_t head, std::string_view rest) {
    std::uint64_t h = head * 0x9E3779B97F4A7C15u;
    std::size_t i = 0;
    for (; i + 8 <= rest.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, rest.data() + i, 8);
      h = (h ^ word) * 0xFF51AFD7ED558CCDu;
      h ^= h >> 29;
    }
    for (; i < rest.size(); ++i) h = (h ^ static_cast<unsigned char>(rest[i])) * 0x100000001B3u;
    return h ^ (h >> 32);
  }
  std::vector<char> out_;
  std::size_t used_ = 0;
  long entries_ = 0;
  int warnings_ = 0;
  int line_ = 0;  // the line whose number line_digits_ holds
  char line_digits_[16] = {};
  std::size_t line_size_ = 0;
};

// Lints one day file's bytes; prints its report under `label` and returns
// the number of warnings.
int LintBytes(const std::string& label, std::string bytes, int kind, FontCodePage page,
              const LintOptions& options, const std::string& host_file, WrappedOutput& output) {
  // The whole file's encoding first: when it is another than the page, it
  // is the one thing to mend, and the byte warnings below follow from it.
  const std::span<const unsigned char> as_bytes(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const EncodingLook look = LookAtEncoding(as_bytes, page);
  const bool encoding_wrong = !look.right();
  if (encoding_wrong)
    std::cout << label << ": warning: " << EncodingMessage(look) << "\n    fix: "
              << EncodingAdvice(look, as_bytes, host_file, options.root) << "\n";
  const DayFileLint lint(std::move(bytes), kind, page);
  // The dates whose text the phone would cut, or on which a limit stops the
  // reading: every date that ever occurs.
  std::vector<LintDate> dates;
  for (int month = 1; month <= 12; ++month)
    for (int day = 1; day <= kMonthDaysLeap[month - 1]; ++day) dates.push_back({day, month, kLintYear});
  DayFileLint::Replay replay;
  const std::vector<LintDateOutcome> outcomes = lint.OnDates(dates, options.days, &replay);
  std::vector<LintReport> date_reports;
  for (std::size_t i = 0; i < dates.size(); ++i)
    for (LintReport& r : lint.DateWarnings(outcomes[i], dates[i].day, dates[i].month))
      date_reports.push_back(std::move(r));
  std::stable_sort(date_reports.begin(), date_reports.end(),
                   [](const LintReport& a, const LintReport& b) { return a.line < b.line; });

  Listing listing(label, lint, std::move(date_reports), options.quiet, output);
  if (encoding_wrong) listing.CountWarning();
  lint.Scan(listing, &replay);
  listing.Finish();
  std::cout << label << ": " << Count(listing.entries(), "entry", "entries") << ", "
            << Count(listing.warnings(), "warning", "warnings") << " ("
            << (kind == kDayFileNames ? "names" : "reminders") << ", " << PageName(page) << ")\n";
  return listing.warnings();
}

}  // namespace

int LintDayFile(const LintOptions& options) {
  std::error_code ec;
  if (!options.root.empty() && !fs::is_directory(options.root, ec)) {
    std::cerr << "dorvel days lint: " << options.root << ": no such phone folder\n";
    return kExitUsage;
  }
  // With a phone folder, the code page is the one its settings select, as
  // the phone reads every day file in it.
  std::optional<FontCodePage> page = options.codepage;
  std::string page_from;
  PhoneSettings phone;
  if (!options.root.empty()) {
    phone = FindPhoneSettings(options.root);
    if (!page) {
      page = phone.record.cfgLngCodePage == kCodePageRuInt ? FontCodePage::kRuInt
                                                           : FontCodePage::kCzSk;
      page_from = phone.from_file ? "the code page of " + phone.phone_path
                                  : "the default code page (no settings file is read)";
    }
  }
  const int program_page = page == FontCodePage::kRuInt ? kCodePageRuInt : kCodePageCzSk;

  // The listing and its warnings are read by a person: laid out for the
  // terminal, FILE:LINE: kept at the start of each line.
  WrappedOutput wrapped(std::cout);

  // The files: FILE, or with --root alone the two the phone reads.
  std::vector<std::string> files;
  if (!options.file.empty()) {
    files.push_back(options.file);
  } else {
    files = {NamesFilePath(program_page), kRemindersFilePath};
  }

  int warnings = 0;
  for (const std::string& file : files) {
    std::optional<std::string> bytes;
    std::string name = file;
    std::string path_text;  // the host file, for the commands a fix names
    std::string error;
    if (file == "-") {
      bytes = ReadInput(file, error, kDayFileLimit);
      name = "";
    } else {
      auto path = LocateFile(options.root, file, sim::Lookup::kExisting, error);
      if (path) {
        bytes = sim::ReadHostFile(*path, error, kDayFileLimit);
        name = path->filename().string();
        path_text = path->string();
      } else if (options.file.empty()) {
        // A phone without reminders is fine; one without names shows none.
        if (file == kRemindersFilePath) {
          std::cout << file << ": no such file: the phone shows no reminders\n";
        } else {
          std::cout << file << ": warning: no such file: the phone shows no names\n";
          ++warnings;
        }
        continue;
      }
    }
    if (!bytes) {
      std::cerr << "dorvel days lint: " << error << "\n";
      return kExitUsage;
    }
    const int kind = options.kind.value_or(KindOf(name));
    const FontCodePage file_page = page.value_or(Lower(name) == "namedays.cfg"
                                                     ? FontCodePage::kRuInt
                                                     : FontCodePage::kCzSk);
    const std::string label = InputLabel(file);
    if (!page_from.empty()) {
      std::cout << label << ": read in " << PageName(file_page) << ", " << page_from << "\n";
      page_from.clear();
    }
    warnings += LintBytes(label, std::move(*bytes), kind, file_page, options,
                          file == "-" ? "-" : path_text, wrapped);
  }
  return warnings == 0 ? kExitClean : kExitFindings;
}

}  // namespace dorvel::tools::days
