// A day file as the phone reads it (DayFileLint, shared with dorvel check),
// and dorvel days lint, which prints it: the program's own scanner walks the
// file and every entry, dropped byte and stop is reported by line; the
// program's own collecting and composing steps run for every date of the
// year to find the dates whose text the phone would cut.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "daytext/daycollect.h"
#include "daytext/dayscan.h"
#include "daytext/daytext.h"
#include "encoding/codepage.h"
#include "tools/command_line.h"
#include "tools/config/host_files.h"
#include "tools/days/day_file_lint.h"
#include "tools/days/days.h"
#include "tools/days/drawn_chars.h"
#include "tools/phone/phone_settings.h"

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

// The pieces of a message joined in one allocation: a file where every line
// draws a warning makes hundreds of thousands of them.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (std::string_view part : parts) text += part;
  return text;
}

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

}  // namespace

DayFileLint::DayFileLint(std::vector<unsigned char> bytes, int kind, FontCodePage page)
    : bytes_(std::move(bytes)), kind_(kind), page_(page) {
  buffer_ = bytes_;
  buffer_.push_back(0);
  line_starts_.push_back(0);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (bytes_[i] == '\n' ||
        (bytes_[i] == '\r' && (i + 1 >= bytes_.size() || bytes_[i + 1] != '\n')))
      line_starts_.push_back(i + 1);
  }
  Scan();
}

int DayFileLint::LineOf(std::size_t offset) const {
  return static_cast<int>(std::upper_bound(line_starts_.begin(), line_starts_.end(), offset) -
                          line_starts_.begin());
}

void DayFileLint::Scan() {
  const CodePageView& view = View(page_);
  const ShownBytes shown(view);
  const std::array<std::string, 256> byte_warnings = ByteWarnings(view);
  const std::vector<unsigned char>& bytes = bytes_;
  const char* text = reinterpret_cast<const char*>(buffer_.data());
  auto warn = [&](int line, std::string message) {
    reports_.push_back({line, std::move(message), true});
  };
  // The scanner's events come in file order, so the line of each is found by
  // walking the line starts along with it rather than searching them.
  std::size_t next_line = 1;  // index in line_starts_ of the first line start after the last offset
  auto line_of = [&](std::size_t offset) {
    while (next_line < line_starts_.size() && line_starts_[next_line] <= offset) ++next_line;
    while (next_line > 1 && line_starts_[next_line - 1] > offset) --next_line;
    return static_cast<int>(next_line);
  };

  // Dropped bytes are gathered per line, so that "5.3 Anna" is one report
  // and not one per byte; a run of blanks and line ends alone (blank lines,
  // the LF of CR LF, indentation) is harmless and not reported.
  std::size_t drop_from = 0, drop_to = 0;
  int drop_line = 0;
  auto flush_drop = [&] {
    if (drop_line == 0) return;
    bool harmless = true;
    for (std::size_t i = drop_from; i <= drop_to; ++i)
      if (bytes[i] > 0x20) harmless = false;
    if (!harmless) {
      std::size_t from = drop_from, to = drop_to + 1;
      while (from < to && bytes[from] <= 0x20) ++from;
      while (to > from && bytes[to - 1] <= 0x20) --to;
      if (drop_from == 0 && bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB &&
          bytes[2] == 0xBF) {
        warn(drop_line, "dropped a UTF-8 byte-order mark: the phone reads 8-bit text "
                        "('dorvel days encode' converts UTF-8)");
      } else {
        constexpr std::string_view kTail =
            "\": not an entry D.M:text (a comment starts with ';' at the start of a line)";
        std::string message;
        message.reserve(16 + std::min<std::size_t>(to - from, 80) * 4 + kTail.size());
        message = "dropped \"";
        shown.Append(message, bytes.data() + from, to - from);
        message += kTail;
        warn(drop_line, std::move(message));
      }
    }
    drop_line = 0;
  };

  by_date_.assign(kDateIndexes, {});
  // Every entry is listed, and a line may draw a warning or two besides:
  // room for two reports a line saves moving a large file's reports around.
  reports_.reserve(2 * line_starts_.size());
  DayScan scan;
  DayScanInit(&scan, text);
  DayScanEvent ev{};
  while (true) {
    const int event = DayScanNext(&scan, &ev);
    if (event == kDayEventDropped) {
      const int line = line_of(static_cast<std::size_t>(ev.start));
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
      if (static_cast<std::size_t>(ev.offset) < bytes.size()) {
        warn(line_of(static_cast<std::size_t>(ev.offset)),
             "a zero byte ends the reading here; the " +
                 std::to_string(bytes.size() - static_cast<std::size_t>(ev.offset) - 1) +
                 " bytes after it are never read");
      }
      break;
    }
    if (event != kDayEventEntry) continue;

    const int line = line_of(static_cast<std::size_t>(ev.offset));
    by_date_[static_cast<std::size_t>(DateIndex(ev.day, ev.month))].push_back(
        static_cast<int>(entries_.size()));
    entries_.push_back({line, ev.day, ev.month, ev.text_start, ev.text_length});
    const auto* entry_text = bytes.data() + ev.text_start;
    const auto length = static_cast<std::size_t>(ev.text_length);
    reports_.push_back({line, {}, false, static_cast<int>(entries_.size()) - 1});

    const std::string_view d_text(text + ev.offset,
                                  static_cast<std::size_t>(std::min(ev.day_digits, 12)));
    const std::string_view m_text(text + ev.offset + ev.day_digits + 1,
                                  static_cast<std::size_t>(std::min(ev.month_digits, 12)));
    if (ev.day_clamped)
      warn(line, Join({"day ", d_text, ev.day_digits > 12 ? "..." : "",
                       " counts as 31: the entry is for ", Number(ev.day), ".", Number(ev.month)}));
    if (ev.month_clamped)
      warn(line, Join({"month ", m_text, ev.month_digits > 12 ? "..." : "",
                       " counts as 12: the entry is for ", Number(ev.day), ".", Number(ev.month)}));
    if (ev.day == 0 || ev.month == 0) {
      warn(line, Join({ev.day == 0 ? "the day" : "the month",
                       " is 0 or missing: the entry never matches a date"}));
    } else if (ev.day > kMonthDaysLeap[ev.month - 1]) {
      warn(line, Join({Number(ev.day), ".", Number(ev.month),
                       " never occurs: the entry never matches a date"}));
    }
    if (ev.text_length > kEntryTextMax)
      warn(line, "the text is " + std::to_string(ev.text_length) + " bytes long; only its first " +
                     std::to_string(kEntryTextMax) + " are used");
    bool seen[256] = {};
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned char b = entry_text[i];
      if (b < 0x7F || seen[b]) continue;
      seen[b] = true;
      if (!byte_warnings[b].empty()) warn(line, byte_warnings[b]);
    }
  }
}

LintDateOutcome DayFileLint::OnDate(int day, int month, int year, int last) const {
  last = std::clamp(last, 0, 3);
  LintDateOutcome outcome;
  outcome.max = DayTextMax(kind_);
  std::vector<std::vector<char>> storage(kDayTextCount, std::vector<char>(kDayTextSize));
  DayTexts texts{};
  for (int i = 0; i < kDayTextCount; ++i) texts.text[i] = storage[i].data();
  std::vector<char> composed(static_cast<std::size_t>(outcome.max) + 1);

  unsigned char den[32] = {}, mesic[32] = {};
  FillDayWindow(den, mesic, 32, day, month, year, last);
  const DayWindowView window{den, mesic, last};

  // What DayTextsCollect does over the whole file, over the entries that
  // meet the window only (the others change nothing), in file order.
  std::vector<int> met;
  for (int i = 0; i <= last; ++i) {
    bool repeated = false;  // a window that holds one date twice
    for (int k = 0; k < i; ++k) repeated |= den[k] == den[i] && mesic[k] == mesic[i];
    if (repeated) continue;
    const std::vector<int>& entries = by_date_[static_cast<std::size_t>(DateIndex(den[i], mesic[i]))];
    met.insert(met.end(), entries.begin(), entries.end());
  }
  std::sort(met.begin(), met.end());
  DayTextsClear(&texts);
  const char* buffer = reinterpret_cast<const char*>(buffer_.data());
  for (const int index : met) {
    const LintEntry& e = entries_[static_cast<std::size_t>(index)];
    DayScanEvent entry{};
    entry.kind = kDayEventEntry;
    entry.day = e.day;
    entry.month = e.month;
    entry.text_start = e.text_start;
    entry.text_length = e.text_length;
    if (DayTextsMatch(&texts, kind_, window, buffer, entry).stopped) {
      outcome.stopped = true;
      outcome.stop_line = e.line;
      break;
    }
  }
  outcome.length = DayTextsCompose(&texts, kind_, last, composed.data());
  outcome.cut = outcome.length > outcome.max;
  if (!met.empty()) outcome.first_line = entries_[static_cast<std::size_t>(met.front())].line;
  return outcome;
}

std::vector<LintReport> DayFileLint::DateWarnings(const LintDateOutcome& outcome, int day,
                                                  int month) const {
  std::vector<LintReport> warnings;
  const std::string date = std::to_string(day) + "." + std::to_string(month);
  if (outcome.stopped) {
    warnings.push_back({outcome.stop_line,
                        "on " + date + " the reading stops at this entry: the day texts reached the " +
                            std::to_string(kDayTextsFull) + "-byte limit, so no later entry is read",
                        true});
  }
  if (outcome.cut) {
    const char* what = kind_ == kDayFileNames ? "names" : "reminders";
    warnings.push_back({outcome.first_line,
                        "on " + date + " the " + what + " text would be " +
                            std::to_string(outcome.length) + " bytes: the phone shows its first " +
                            std::to_string(outcome.max - 4) + " and \" ...\"",
                        true});
  }
  return warnings;
}

namespace {

// The kind of day file a name says: remind.cfg holds reminders, any other
// file names.
int KindOf(const std::string& name) {
  return Lower(name) == "remind.cfg" ? kDayFileReminders : kDayFileNames;
}

// Lints one day file's bytes; prints its report under `label` and returns
// the number of warnings.
int LintBytes(const std::string& label, std::vector<unsigned char> bytes, int kind,
              FontCodePage page, const LintOptions& options) {
  const DayFileLint lint(std::move(bytes), kind, page);
  // The dates whose text the phone would cut, or on which a limit stops the
  // reading: every date that ever occurs.
  std::vector<LintReport> date_reports;
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= kMonthDaysLeap[month - 1]; ++day) {
      for (LintReport& r : lint.DateWarnings(lint.OnDate(day, month, kLintYear, options.days),
                                             day, month))
        date_reports.push_back(std::move(r));
    }
  }
  const auto by_line = [](const LintReport& a, const LintReport& b) { return a.line < b.line; };
  std::stable_sort(date_reports.begin(), date_reports.end(), by_line);
  // The scan's reports come in line order; on one line they go before the
  // dates' warnings, as in a stable sort of the two one after the other.
  const std::vector<LintReport>& scan_reports = lint.reports();
  std::vector<LintReport> sorted_scan;
  const std::vector<LintReport>* scan = &scan_reports;
  if (!std::is_sorted(scan_reports.begin(), scan_reports.end(), by_line)) {
    sorted_scan = scan_reports;
    std::stable_sort(sorted_scan.begin(), sorted_scan.end(), by_line);
    scan = &sorted_scan;
  }

  // The listing of a large file runs to megabytes: it is put together in
  // one buffer and written in large pieces.
  constexpr std::size_t kPiece = 1 << 16;
  std::vector<char> out(kPiece);
  std::size_t used = 0;
  // Each line makes room for itself first; its pieces then go in unchecked.
  auto room = [&](std::size_t size) {
    if (used + size > out.size()) {
      std::cout.write(out.data(), static_cast<std::streamsize>(used));
      used = 0;
      if (size > out.size()) out.resize(size);
    }
  };
  auto put = [&](std::string_view text) {
    std::memcpy(out.data() + used, text.data(), text.size());
    used += text.size();
  };
  const std::string prefix = label + ":";
  constexpr std::size_t kNumbersRoom = 3 * 24 + 32;  // three numbers and the separators
  const ShownBytes shown(View(page));
  const std::vector<unsigned char>& file = lint.bytes();
  int warnings = 0;
  auto print = [&](const LintReport& r) {
    if (r.warning) ++warnings;
    if (!r.warning && options.quiet) return;
    if (r.entry >= 0) {
      // The listing of an entry: its date as matched and its text as drawn.
      const LintEntry& e = lint.entries()[static_cast<std::size_t>(r.entry)];
      const auto length = static_cast<std::size_t>(e.text_length);
      room(prefix.size() + kNumbersRoom + ShownBytes::Room(length, kListedBytes));
      put(prefix);
      put(Number(r.line));
      put(": ");
      put(Number(e.day));
      put(".");
      put(Number(e.month));
      put(": ");
      used += shown.Write(out.data() + used, file.data() + e.text_start, length, kListedBytes);
    } else {
      room(prefix.size() + kNumbersRoom + r.text.size());
      put(prefix);
      put(Number(r.line));
      put(r.warning ? ": warning: " : ": ");
      put(r.text);
    }
    put("\n");
  };
  auto from_scan = scan->begin();
  auto from_dates = date_reports.begin();
  while (from_scan != scan->end() || from_dates != date_reports.end()) {
    if (from_dates == date_reports.end() ||
        (from_scan != scan->end() && from_scan->line <= from_dates->line))
      print(*from_scan++);
    else
      print(*from_dates++);
  }
  std::cout.write(out.data(), static_cast<std::streamsize>(used));
  std::cout << label << ": "
            << Count(static_cast<long long>(lint.entries().size()), "entry", "entries") << ", "
            << Count(warnings, "warning", "warnings") << " ("
            << (kind == kDayFileNames ? "names" : "reminders") << ", " << PageName(page)
            << ")\n";
  return warnings;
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

  // The files: FILE, or with --root alone the two the phone reads.
  std::vector<std::string> files;
  if (!options.file.empty()) {
    files.push_back(options.file);
  } else {
    files = {NamesFilePath(program_page), kRemindersFilePath};
  }

  int warnings = 0;
  for (const std::string& file : files) {
    std::optional<std::vector<unsigned char>> bytes;
    std::string name = file;
    std::string error;
    if (file == "-") {
      auto input = ReadInput(file, error);
      if (input) bytes.emplace(input->begin(), input->end());
      name = "";
    } else {
      auto path = LocateFile(options.root, file, sim::Lookup::kExisting, error);
      if (path) {
        bytes = ReadWholeFile(*path, error);
        name = path->filename().string();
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
    warnings += LintBytes(label, std::move(*bytes), kind, file_page, options);
  }
  return warnings == 0 ? kExitClean : kExitFindings;
}

}  // namespace dorvel::tools::days
