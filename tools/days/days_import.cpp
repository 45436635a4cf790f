// dorvel days import: calendar files of the BSD `calendar` program become
// day-file lines "D.M:text" in a code page of the phone. Only dates that are
// the same every year can be carried over, as a day file has no year; the
// rest (Easter, weekday rules, wildcards) are listed with file and line.
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <vector>

#include "host/output_file.h"
#include "tools/command_line.h"
#include "tools/config/host_files.h"
#include "tools/days/days.h"
#include "tools/days/drawn_chars.h"

namespace dorvel::tools::days {
namespace {

namespace fs = std::filesystem;

// Where `#include <name>` is looked for after the including file's folder,
// as calendar(1) itself looks for it.
constexpr const char* kSystemCalendars = "/usr/share/calendar";
// The calendar itself is read at depth 0 and each include one deeper, so at most 32 levels of
// nested includes are followed below it.
constexpr int kMaxIncludeDepth = 32;
// What one import reads at most, its includes counted: far above any real
// calendar (the whole of /usr/share/calendar is some ten thousand lines in
// a few dozen files), and a bound on a calendar that includes another over
// and over, whose lines would double with each level.
constexpr long kMaxImportLines = 1'000'000;
constexpr int kMaxImportFiles = 1'000;
// February has 29 days because a day file carries no year; "2/29" is therefore accepted and "2/30"
// is not.
constexpr int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Only ASCII capitals are lowered; bytes of 0x80 and above pass through unchanged, so UTF-8 text
// keeps its case.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Spaces and tabs are trimmed at both ends, a carriage return only at the end.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// 1..12 for an English month name or its abbreviation (a trailing full stop
// allowed), else 0.
int MonthNumber(std::string_view word) {
  // A word matches a month if it is the full name or its first three letters, with "sept" as the
  // one longer shortening; "Janu" gives 0.
  static const char* const kMonths[12] = {"january", "february", "march",     "april",
                                          "may",     "june",     "july",      "august",
                                          "september", "october", "november", "december"};
  // A trailing full stop is dropped before matching, so "Dec." reads as "dec".
  if (!word.empty() && word.back() == '.') word.remove_suffix(1);
  const std::string w = Lower(word);
  if (w.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    const std::string_view full = kMonths[i];
    if (w == full || w == full.substr(0, 3) || (i == 8 && w == "sept")) return i + 1;
  }
  return 0;
}

// Month names of the locales whose calendar files name months in their
// own language, as calendar(1) reads them under LANG=ru_RU... / uk_UA...:
// the name, its genitive ("27 марта") or a shortening of either of at least
// three letters ("янв.", "сент.").
struct NationalMonths {
  // Compared as a prefix of the lowercased LANG value, so "ru_RU.KOI8-R" selects the first table.
  const char* locale;  // LANG prefix
  const char32_t* names[12][2];
};
constexpr NationalMonths kNationalMonths[] = {
    {"ru_",
     {{U"январь", U"января"}, {U"февраль", U"февраля"}, {U"март", U"марта"},
      {U"апрель", U"апреля"}, {U"май", U"мая"}, {U"июнь", U"июня"}, {U"июль", U"июля"},
      {U"август", U"августа"}, {U"сентябрь", U"сентября"}, {U"октябрь", U"октября"},
      {U"ноябрь", U"ноября"}, {U"декабрь", U"декабря"}}},
    {"uk_",
     {{U"січень", U"січня"}, {U"лютий", U"лютого"}, {U"березень", U"березня"},
      {U"квітень", U"квітня"}, {U"травень", U"травня"}, {U"червень", U"червня"},
      {U"липень", U"липня"}, {U"серпень", U"серпня"}, {U"вересень", U"вересня"},
      {U"жовтень", U"жовтня"}, {U"листопад", U"листопада"}, {U"грудень", U"грудня"}}},
};

// Capital Cyrillic letters are lowered, then the word must be a prefix, of at least three letters,
// of either form of a month. For example, "Марта" becomes "марта" and gives 3, and "сент." becomes
// "сент" and gives 9. A prefix shared by forms of two different months, or malformed UTF-8, gives
// 0.
int NationalMonthNumber(const NationalMonths& table, std::string_view word) {
  if (!word.empty() && word.back() == '.') word.remove_suffix(1);
  std::u32string w;
  std::size_t pos = 0;
  while (pos < word.size()) {
    auto ch = NextUtf8(word, pos);
    if (!ch) return 0;
    // Capitals А..Я (0x410..0x42F) move up by 0x20 to а..я.
    if (*ch >= 0x410 && *ch <= 0x42F) *ch += 0x20;  // А..Я -> а..я
    // Capitals 0x400..0x40F move up by 0x50 to the lowercase block 0x450..0x45F.
    if (*ch >= 0x400 && *ch <= 0x40F) *ch += 0x50;  // Ё, Є, І, Ї ... -> ё, є, і, ї ...
    w.push_back(*ch);
  }
  if (w.size() < 3) return 0;
  int found = 0;
  for (int m = 0; m < 12; ++m) {
    for (const char32_t* name : table.names[m]) {
      if (std::u32string_view(name).substr(0, w.size()) == w) {
        if (found != 0 && found != m + 1) return 0;  // shortening of two months
        found = m + 1;
      }
    }
  }
  return found;
}

// True when the lowercased word starts with a three-letter weekday, so "Sunday" and "Sun+2" both
// count.
bool IsWeekdayWord(std::string_view word) {
  static const char* const kDays[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  const std::string w = Lower(word);
  for (const char* d : kDays)
    if (w.rfind(d, 0) == 0) return true;
  return false;
}

// At most two digits, so the value is at most 99 and std::stoi cannot overflow; "123" is not a
// number here.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.size() <= 2 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A non-empty problem means day and month are not to be used.
struct DateResult {
  int day = 0;
  int month = 0;
  std::string problem;  // why the date cannot be carried over, or empty
};

// Reads calendar text line by line, keeping one pending entry open for its tab-led continuation
// lines. An entry is encoded into output_ by Flush when the next date line, an #include or the end
// of the file closes it. The counters, defined_, easter_names_, stack_ and pending_ are shared
// across included files. charset_ and national_ are reset for each file and restored after it.
class Importer {
 public:
  Importer(const CodePageView& view, std::optional<unsigned char> replacement,
           const CharacterMap& map)
      : view_(view), replacement_(replacement), map_(map) {}

  // `path` is where #include looks beside the file ("-": the current
  // folder); `text` the file's bytes.
  void ProcessText(const fs::path& path, const std::string& text, const std::string& label,
                   int depth);
  // False when the file cannot be read (reported, and counted as a
  // failure).
  bool ProcessFile(const fs::path& path, const std::string& label, int depth);
  const std::string& output() const { return output_; }
  // Why the import stopped short: a limit of an import was passed.
  const std::string& over_limit() const { return over_limit_; }
  int failures() const { return failures_; }
  int converted() const { return converted_; }
  int mapped() const { return mapped_; }

 private:
  // One parsed entry whose text may still grow; active is false when there is none to write.
  struct Pending {
    std::string label;
    int line = 0;
    int day = 0;
    int month = 0;
    std::u32string text;
    bool active = false;
  };

  // Reports label:line, the reason and the trimmed line, and counts one failure.
  void Fail(const std::string& label, int line, const std::string& why, std::string_view text) {
    std::cerr << label << ":" << line << ": " << why;
    if (!text.empty()) std::cerr << ": " << Trim(text);
    std::cerr << "\n";
    ++failures_;
  }
  DateResult ParseDate(std::string_view date) const;
  // English names come first, then the month names of the file's LANG; for example, under ru_ the
  // word "марта" gives 3.
  int Month(std::string_view word) const {
    if (int m = MonthNumber(word)) return m;
    return national_ != nullptr ? NationalMonthNumber(*national_, word) : 0;
  }
  std::optional<std::u32string> ToUnicode(std::string_view bytes, std::string& problem) const;
  void AppendText(std::u32string& text, std::u32string piece) const;
  void Flush();
  void Include(std::string_view arg, const fs::path& from, const std::string& label, int line,
               int depth);

  // Held by reference, as is map_, so both must outlive the importer.
  const CodePageView& view_;
  std::optional<unsigned char> replacement_;
  const CharacterMap& map_;
  // Names from #define. They are never restored after an include, so definitions made in an
  // included file still hold for its includer.
  std::set<std::string> defined_;
  // Canonical paths of the files now being read, innermost last; an include already on it is a
  // cycle.
  std::vector<fs::path> stack_;
  // Lowercase prefixes that mark an Easter-relative date; Easter= and Paskha= lines add to them
  // for the rest of the import.
  std::set<std::string> easter_names_ = {"easter", "paskha"};
  std::string charset_ = "UTF-8";
  const NationalMonths* national_ = nullptr;  // month names of the file's LANG
  Pending pending_;
  std::string output_;
  long lines_ = 0;     // read so far, in every file
  int files_ = 1;      // read so far, the calendar itself counted
  std::string over_limit_;
  int failures_ = 0;
  int converted_ = 0;
  int mapped_ = 0;  // lines converted with a character of --map or --replace
};

DateResult Importer::ParseDate(std::string_view date) const {
  DateResult r;
  date = Trim(date);
  const std::string lower = Lower(date);
  for (const std::string& name : easter_names_) {
    if (lower.rfind(name, 0) == 0) {
      r.problem = "a date relative to Easter changes from year to year";
      return r;
    }
  }
  if (!date.empty() && date.back() == '*') {
    r.problem = "a date marked '*' changes from year to year";
    return r;
  }
  if (date.find('*') != std::string_view::npos) {
    r.problem = "a wildcard date ('*') matches more than one day";
    return r;
  }
  // Words: numbers, names, separated by '/' or blanks.
  std::vector<std::string_view> words;
  // Splits on '/' and blanks, so "12/25" and "12 25" give the same two words; the slash test below
  // tells them apart.
  std::size_t i = 0;
  while (i < date.size()) {
    if (date[i] == ' ' || date[i] == '/') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < date.size() && date[j] != ' ' && date[j] != '/') ++j;
    words.push_back(date.substr(i, j - i));
    i = j;
  }
  // Only the slash form may have two numbers, month first; without a slash, one word must be a
  // month name.
  const bool slash = date.find('/') != std::string_view::npos;
  if (words.size() == 2) {
    if (slash && AllDigits(words[0]) && AllDigits(words[1])) {
      r.month = std::stoi(std::string(words[0]));
      r.day = std::stoi(std::string(words[1]));
    } else if (!slash && Month(words[0]) && AllDigits(words[1])) {
      r.month = Month(words[0]);
      r.day = std::stoi(std::string(words[1]));
    } else if (!slash && AllDigits(words[0]) && Month(words[1])) {
      r.day = std::stoi(std::string(words[0]));
      r.month = Month(words[1]);
    }
  }
  // With no usable month, a word starting with at least three letters that name a weekday, and do
  // not name a month, gives the weekday message. For example, "Sun+2" has three letters "Sun".
  if (r.month == 0) {
    for (std::string_view w : words) {
      std::size_t letters = 0;
      while (letters < w.size() && std::isalpha(static_cast<unsigned char>(w[letters]))) ++letters;
      if (letters >= 3 && !Month(w.substr(0, letters)) && IsWeekdayWord(w)) {
        r.problem = "a weekday rule changes its date from year to year";
        return r;
      }
    }
    r.problem = "not a date of the form MM/DD, Mon DD or DD Mon";
    return r;
  }
  // Out of range gives "no such date", e.g. "2/30" (30 > 29) or "13/1".
  if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > kMonthDays[r.month - 1]) {
    r.problem = "no such date";
    r.month = 0;
  }
  return r;
}

// UTF-8 is decoded directly. Any other charset named by LANG goes through iconv to UTF-32LE, with
// a buffer of four output bytes per input byte plus 16. A failure of the conversion drops the
// whole line.
std::optional<std::u32string> Importer::ToUnicode(std::string_view bytes,
                                                  std::string& problem) const {
  std::u32string out;
  if (charset_ == "UTF-8") {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      auto ch = NextUtf8(bytes, pos);
      if (!ch) {
        problem = "malformed UTF-8";
        return std::nullopt;
      }
      out.push_back(*ch);
    }
    return out;
  }
  // A converter is opened and closed for each line converted.
  iconv_t cd = iconv_open("UTF-32LE", charset_.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    problem = "the host cannot convert from " + charset_;
    return std::nullopt;
  }
  std::string in(bytes);
  std::string buffer(in.size() * 4 + 16, '\0');
  char* inp = in.data();
  char* outp = buffer.data();
  std::size_t in_left = in.size(), out_left = buffer.size();
  const std::size_t r = iconv(cd, &inp, &in_left, &outp, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) {
    problem = "not valid " + charset_;
    return std::nullopt;
  }
  // Each code point is assembled from its four little-endian bytes, so the host's byte order does
  // not matter.
  const std::size_t n = (buffer.size() - out_left) / 4;
  for (std::size_t k = 0; k < n; ++k) {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer.data() + 4 * k);
    out.push_back(static_cast<char32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24));
  }
  return out;
}

// Control characters become spaces and the piece is trimmed of spaces, so inner runs of spaces
// stay. It is then joined to the text with one space. For example, "Birthday" plus "\tof Ann "
// gives "Birthday of Ann", and an all-blank piece adds nothing.
void Importer::AppendText(std::u32string& text, std::u32string piece) const {
  // Tabs and other control characters would end the text on the phone.
  for (char32_t& c : piece)
    if (c < 0x20 || c == 0x7F) c = U' ';
  while (!piece.empty() && piece.back() == U' ') piece.pop_back();
  std::size_t lead = 0;
  while (lead < piece.size() && piece[lead] == U' ') ++lead;
  piece.erase(0, lead);
  if (piece.empty()) return;
  if (!text.empty()) text.push_back(U' ');
  text += piece;
}

// Writes the pending entry as "D.M:" plus its bytes, without leading zeros (day 5, month 3 gives
// "5.3:"). Each character is first put through --map, where an empty target drops it. Each result
// character is then looked up in the code page, or else written as the replacement byte. A line
// with any character left unencodable is dropped whole and counted as a failure.
void Importer::Flush() {
  if (!pending_.active) return;
  // Cleared first, so a second Flush with nothing new writes nothing.
  pending_.active = false;
  std::string bytes = std::to_string(pending_.day) + "." + std::to_string(pending_.month) + ":";
  std::string missing, first_missing;
  std::vector<std::string> changes;  // what --map and --replace did to this line
  // Each distinct change is reported once per line, however often it occurs.
  auto note = [&changes](std::string change) {
    if (std::find(changes.begin(), changes.end(), change) == changes.end())
      changes.push_back(std::move(change));
  };
  for (char32_t original : pending_.text) {
    std::u32string chars(1, original);
    if (auto m = map_.find(original); m != map_.end()) {
      chars = m->second;
      std::string to;
      for (char32_t c : chars) AppendUtf8(to, c);
      note(chars.empty() ? "dropped " + Describe(original)
                         : "mapped " + Describe(original) + " to '" + to + "'");
    }
    for (char32_t c : chars) {
      auto it = view_.encode.find(c);
      if (it != view_.encode.end()) {
        bytes.push_back(static_cast<char>(it->second));
      } else if (replacement_) {
        bytes.push_back(static_cast<char>(*replacement_));
        note("replaced " + Describe(c) + " by " + Describe(view_.drawn[*replacement_]));
      } else if (missing.find(Describe(c)) == std::string::npos) {
        if (missing.empty()) AppendUtf8(first_missing, c);
        missing += (missing.empty() ? "" : ", ") + Describe(c);
      }
    }
  }
  std::string text;
  for (char32_t c : pending_.text) AppendUtf8(text, c);
  if (!missing.empty()) {
    Fail(pending_.label, pending_.line,
         std::string("dropped: the ") + PageName(view_.page) + " code page has no " + missing +
             " (--map '" + first_missing + "=X' writes X instead)",
         text);
    return;
  }
  // Lines kept with mapped or replaced characters are reported and counted, but are not failures.
  if (!changes.empty()) {
    std::cerr << pending_.label << ":" << pending_.line << ": kept, ";
    for (std::size_t i = 0; i < changes.size(); ++i) std::cerr << (i ? ", " : "") << changes[i];
    std::cerr << ": " << text << "\n";
    ++mapped_;
  }
  output_ += bytes;
  output_ += "\n";
  ++converted_;
}

void Importer::Include(std::string_view arg, const fs::path& from, const std::string& label,
                       int line, int depth) {
  arg = Trim(arg);
  if (arg.size() < 2 || !((arg.front() == '<' && arg.back() == '>') ||
                          (arg.front() == '"' && arg.back() == '"'))) {
    Fail(label, line, "#include wants <file> or \"file\"", arg);
    return;
  }
  const fs::path name(std::string(arg.substr(1, arg.size() - 2)));
  std::vector<fs::path> candidates;
  if (name.is_absolute()) {
    candidates.push_back(name);
  } else {
    // For standard input the "from" path is "-", whose parent is empty, so the name is looked for
    // in the current folder.
    candidates.push_back(from.parent_path() / name);
    candidates.push_back(fs::path(kSystemCalendars) / name);
  }
  std::error_code ec;
  for (const fs::path& candidate : candidates) {
    if (!fs::is_regular_file(candidate, ec)) continue;
    const fs::path canonical = fs::canonical(candidate, ec);
    // The whole chain of open files is searched, so a cycle such as A including B including A is
    // caught too.
    if (std::find(stack_.begin(), stack_.end(), canonical) != stack_.end()) {
      Fail(label, line, "the file includes itself", arg);
      return;
    }
    if (depth + 1 > kMaxIncludeDepth) {
      Fail(label, line, "includes nested too deeply", arg);
      return;
    }
    // files_ starts at 1 for the calendar and is raised before the test, so at most 999 includes
    // are read, 1000 files in all. Passing that sets over_limit_, which stops every file being
    // read.
    if (++files_ > kMaxImportFiles) {
      over_limit_ = label + ":" + std::to_string(line) + ": more than " +
                    std::to_string(kMaxImportFiles) +
                    " files included in all, the limit of one import (a file included over and "
                    "over?)";
      return;
    }
    // The result is not needed here: a file that cannot be read is already reported and counted
    // inside.
    ProcessFile(candidate, candidate.string(), depth + 1);
    return;
  }
  Fail(label, line, "no such file beside it or in " + std::string(kSystemCalendars), arg);
}

bool Importer::ProcessFile(const fs::path& path, const std::string& label, int depth) {
  std::string error;
  const std::optional<std::string> data = sim::ReadHostFile(path, error, kCalendarLimit);
  if (!data) {
    std::cerr << "dorvel days import: " << error << "\n";
    ++failures_;
    return false;
  }
  ProcessText(path, *data, label, depth);
  return true;
}

// The charset and the LANG month names start afresh in every file and are restored at the end, so
// a LANG= line in an included file does not reach its includer.
void Importer::ProcessText(const fs::path& path, const std::string& text,
                           const std::string& label, int depth) {
  std::error_code ec;
  // The canonical path goes on the stack so that Include can compare against it.
  stack_.push_back(path == "-" ? fs::path("-") : fs::canonical(path, ec));
  // calendar(1) starts every file in the default locale.
  const std::string saved_charset = charset_;
  const NationalMonths* saved_national = national_;
  charset_ = "UTF-8";
  national_ = nullptr;
  std::vector<bool> conditions;  // the #ifdef / #ifndef blocks open in this file
  bool in_comment = false;

  std::size_t start = 0;
  int line_number = 0;
  // The loop also stops when a nested include has passed a limit, so every outer file stops with
  // it.
  while (start < text.size() && over_limit_.empty()) {
    // lines_ counts every file; line_number + 1 is the line about to be read.
    if (++lines_ > kMaxImportLines) {
      over_limit_ = label + ":" + std::to_string(line_number + 1) + ": more than " +
                    std::to_string(kMaxImportLines) +
                    " lines in all, its included files' counted, the limit of one import";
      break;
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(start, end - start);
    // Text with no final newline still gives its last line, and a trailing newline gives no extra
    // empty line.
    start = end + 1;
    ++line_number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();

    // C comments, which may span lines.
    std::string line;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      if (in_comment) {
        if (raw.compare(k, 2, "*/") == 0) {
          in_comment = false;
          ++k;
        }
      } else if (raw.compare(k, 2, "/*") == 0) {
        in_comment = true;
        ++k;
      } else {
        line.push_back(raw[k]);
      }
    }
    // Taken before the directive is handled: a line is active only while every open #ifdef/#ifndef
    // block is true.
    const bool active = std::all_of(conditions.begin(), conditions.end(), [](bool c) { return c; });

    std::string_view trimmed = Trim(line);
    if (!trimmed.empty() && trimmed.front() == '#') {
      std::string_view rest = Trim(trimmed.substr(1));
      std::size_t sp = 0;
      while (sp < rest.size() && rest[sp] != ' ' && rest[sp] != '\t') ++sp;
      const std::string directive(rest.substr(0, sp));
      const std::string arg(Trim(rest.substr(sp)));
      // Conditionals are followed even inside skipped blocks, so their #else and #endif pair up
      // with the right block.
      if (directive == "ifndef" || directive == "ifdef") {
        const bool is_defined = defined_.count(arg) != 0;
        conditions.push_back(directive == "ifdef" ? is_defined : !is_defined);
      } else if (directive == "else") {
        if (conditions.empty()) Fail(label, line_number, "#else without #ifdef", "");
        else conditions.back() = !conditions.back();
      } else if (directive == "endif") {
        if (conditions.empty()) Fail(label, line_number, "#endif without #ifdef", "");
        else conditions.pop_back();
      } else if (!active) {
        // Skipped with its block.
      } else if (directive == "define") {
        std::string_view name = Trim(arg);
        // Only the first word is the name, so "#define NAME 1" defines NAME.
        defined_.insert(std::string(name.substr(0, name.find_first_of(" \t"))));
      } else if (directive == "undef") {
        defined_.erase(arg);
      } else if (directive == "include") {
        // The includer's entry is closed first. Otherwise a tab-led line at the top of the
        // included file would be appended to it.
        Flush();
        Include(arg, path, label, line_number, depth);
      } else {
        Fail(label, line_number, "a preprocessor line this import does not follow", trimmed);
      }
      continue;
    }
    if (!active || trimmed.empty()) continue;

    // trimmed is not empty here, so line has a first character; a line starting with a tab
    // continues the pending entry.
    if (line.front() == '\t') {
      // A continuation of the previous entry's text.
      std::string problem;
      auto piece = ToUnicode(trimmed, problem);
      if (!piece) {
        Fail(label, line_number, "dropped: " + problem, "");
        // A continuation that cannot be converted drops the entry it belongs to.
        pending_.active = false;
      } else if (pending_.active) {
        AppendText(pending_.text, std::move(*piece));
      }
      continue;
    }

    const std::size_t tab = line.find('\t');
    const std::size_t eq = line.find('=');
    // A name=value line is taken only when '=' comes before any tab and the name is letters,
    // digits and '_'. Text after a date's tab may contain '=', and "12/25=..." is not such a line.
    if (eq != std::string::npos && (tab == std::string::npos || eq < tab)) {
      std::string_view key = Trim(std::string_view(line).substr(0, eq));
      if (!key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
          })) {
        const std::string value(Trim(std::string_view(line).substr(eq + 1)));
        const std::string lower_key = Lower(key);
        // For example, "LANG=ru_RU.KOI8-R" selects the Russian month names and the charset
        // "KOI8-R". "LANG=uk_UA.UTF-8" and "LANG=C" both keep UTF-8.
        if (lower_key == "lang") {
          const std::string v = Lower(value);
          national_ = nullptr;
          for (const NationalMonths& table : kNationalMonths)
            if (v.rfind(table.locale, 0) == 0) national_ = &table;
          std::size_t dot = v.find('.');
          std::string codeset = dot == std::string::npos ? "" : v.substr(dot + 1);
          codeset = codeset.substr(0, codeset.find('@'));
          if (v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos ||
              codeset.empty()) {
            charset_ = "UTF-8";
          } else {
            charset_ = codeset;
            for (char& c : charset_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          }
        } else if (lower_key == "easter" || lower_key == "paskha") {
          // Lowering is ASCII only, so a non-ASCII value matches dates only in its exact case.
          if (!value.empty()) easter_names_.insert(Lower(value));
        }
        continue;  // CALENDAR=, BODUN= and the like change nothing here
      }
    }

    // Any non-continuation line closes the previous entry, so a later tab-led line is not attached
    // to it.
    Flush();
    if (tab == std::string::npos) {
      Fail(label, line_number,
           "dropped: no tab between the date and the text (calendar(1) skips it too)", trimmed);
      continue;
    }
    const DateResult date = ParseDate(std::string_view(line).substr(0, tab));
    if (!date.problem.empty()) {
      Fail(label, line_number, "dropped: " + date.problem, trimmed);
      continue;
    }
    std::string problem;
    auto body = ToUnicode(std::string_view(line).substr(tab + 1), problem);
    if (!body) {
      Fail(label, line_number, "dropped: " + problem, "");
      continue;
    }
    // The new entry replaces the closed one and takes the converted text after the tab.
    pending_ = Pending{label, line_number, date.day, date.month, {}, true};
    AppendText(pending_.text, std::move(*body));
  }
  // Once a limit is passed nothing will be written, so nothing more is flushed or reported.
  if (over_limit_.empty()) {
    Flush();
    if (in_comment) Fail(label, line_number, "a comment is not closed by the end of the file", "");
    if (!conditions.empty()) Fail(label, line_number, "#ifdef/#ifndef without #endif", "");
  }
  charset_ = saved_charset;
  national_ = saved_national;
  stack_.pop_back();
}

}  // namespace

// Checks the replacement and the --map targets against the code page before reading anything. It
// refuses a terminal as output and reads the calendar and its includes. It writes a header line
// then the kept lines, and summarizes on standard error. An over-limit import writes nothing.
int ImportCalendar(const ImportOptions& options) {
  const CodePageView& view = View(options.page);
  std::optional<unsigned char> replacement_byte;
  if (!ReplacementByte(view, options.replacement, replacement_byte)) return kExitUsage;
  // Every character of a mapping target must itself be drawable, so a bad --map stops before any
  // file is read.
  for (const auto& [from, to] : options.map) {
    for (char32_t c : to) {
      if (!view.encode.contains(c)) {
        std::cerr << "dorvel days import: --map " << Describe(from) << "=...: " << Describe(c)
                  << " is itself a character the phone cannot draw with " << PageName(view.page)
                  << "\n";
        return kExitUsage;
      }
    }
  }
  // The lines are 8-bit text in the phone's code page, which a terminal
  // shows as garbage; they go to a file (or a pipe).
  const bool to_stdout = options.out.empty() || options.out == "-";
  // Only an absent --out is refused on a terminal; "--out -" writes there all the same.
  if (options.out.empty() && isatty(STDOUT_FILENO)) {
    std::cerr << "dorvel days import: the day-file lines are 8-bit text for the phone, not for "
                 "a terminal; give --out FILE or redirect standard output (> FILE), or --out - "
                 "to write them here all the same\n";
    return kExitUsage;
  }

  Importer importer(view, replacement_byte, options.map);
  std::string label = InputLabel(options.file);
  if (options.file == "-") {
    std::string error;
    auto text = ReadStandardInput(error, kCalendarLimit);
    if (!text) {
      std::cerr << "dorvel days import: " << error << "\n";
      return kExitUsage;
    }
    // The name "-" goes on the include stack as it is; includes are then looked for relative to
    // the current folder.
    importer.ProcessText("-", *text, label, 0);
  } else {
    std::error_code ec;
    if (fs::is_directory(options.file, ec)) {
      std::cerr << "dorvel days import: " << options.file << ": is a folder, not a file\n";
      return kExitUsage;
    }
    // A FIFO or a device is read as a file is, within the reader's limit.
    if (!fs::exists(options.file, ec)) {
      std::cerr << "dorvel days import: " << options.file << ": no such file\n";
      return kExitUsage;
    }
    // A calendar that cannot be read at all has nothing to import.
    if (!importer.ProcessFile(options.file, label, 0)) return kExitUsage;
  }
  if (!importer.over_limit().empty()) {
    std::cerr << "dorvel days import: " << importer.over_limit() << "; nothing was written\n";
    return kExitUsage;
  }
  std::string header = "; imported from ";
  // Only the file's name is used, and each byte outside printable ASCII becomes '_'; for example,
  // a UTF-8 name's Cyrillic letters each become two underscores.
  for (char c : options.file == "-" ? std::string("standard input")
                                    : fs::path(options.file).filename().string())
    header.push_back(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F
                         ? c
                         : '_');
  header += "\n";
  const std::string output = header + importer.output();
  std::string error;
  if (!host::WriteOutput(to_stdout ? "-" : options.out, output, error)) {
    std::cerr << "dorvel days import: " << error << "\n";
    return kExitFindings;
  }
  std::cerr << "dorvel days import: "
            << Count(importer.converted(), "line", "lines") << " kept";
  if (importer.mapped() > 0)
    std::cerr << " (" << importer.mapped() << " of them with characters changed)";
  std::cerr << ", " << Count(importer.failures(), "line", "lines") << " dropped\n";
  // Dropped lines give a findings exit even though the kept lines were written.
  return importer.failures() > 0 ? kExitFindings : kExitClean;
}

}  // namespace dorvel::tools::days
