// The scenario language of `dorvel run`: parsing and the checks of order
// (start before messages, nothing that delivers a message after close).
#include "tools/run/script.h"

#include <charconv>

#include "sim/drives.h"

namespace dorvel::tools::run {
namespace {

namespace fs = std::filesystem;

// Only space and tab separate words; every other byte belongs to a word.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Runs of blanks count as one separator and leading or trailing blanks give no empty words, so "
// tick\t 5 " splits into "tick" and "5", and a blank line into no words at all.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A decimal number, or a hexadecimal one after "0x" when `hex_allowed`.
bool ParseNumber(std::string_view text, bool hex_allowed, unsigned long max, long* out) {
  int base = 10;
  // A text of exactly "0x" keeps its prefix and then fails as a decimal number at the "x".
  if (hex_allowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  unsigned long value = 0;
  // from_chars takes no sign, no blank and no second prefix, so "-1", "+1" and "0x0x1" fail. The
  // whole text must be used, so "12ab" fails in decimal. A value above `max` fails too.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return false;
  *out = static_cast<long>(value);
  return true;
}

// Holds the script's label and the current line so that every error gets the LABEL:LINE: prefix.
// Fail stores the message and returns false, so callers can write `return check.Fail(...)`.
struct Checker {
  std::string_view label;
  int line = 0;
  std::string error;

  bool Fail(const std::string& what) {
    error = std::string(label) + ":" + std::to_string(line) + ": " + what;
    return false;
  }
};

}  // namespace

bool ParseDate(std::string_view text, Date* date) {
  // The shape is fixed: ten bytes with dashes at positions 4 and 7, so a one-digit month or day
  // fails before any digit is read.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  auto digits = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int year = digits(0, 4);
  const int month = digits(5, 2);
  const int day = digits(8, 2);
  // Year 0 is refused; four digits cap the year at 9999.
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  // February is listed with 29 days, and the leap rule below takes day 29 away in common years.
  // Year 1900 divides by 100 but not by 400, so it is not leap; year 2000 is.
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return false;
  *date = {year, month, day};
  return true;
}

Script DefaultScript() {
  Script script;
  Command start;
  start.op = Op::kStart;
  Command tick;
  tick.op = Op::kTick;
  tick.number = 1;
  Command close;
  close.op = Op::kClose;
  script.commands = {start, tick, close};
  return script;
}

// Reads the text line by line and stops at the first bad line, returning only that line's error. A
// Script comes back only when every line has passed. `started` and `closed` carry the order checks
// from one line to the next.
std::variant<Script, ScriptError> ParseScript(std::string_view text, std::string_view label,
                                              const fs::path& base_folder) {
  Script script;
  Checker check;
  check.label = label;
  bool started = false;
  bool closed = false;

  // Returns false only after check.Fail has set the error. Blank lines and lines whose first word
  // starts with '#' add no command.
  auto parse_line = [&](std::string_view line) -> bool {
    std::vector<std::string_view> words = SplitWords(line);
    if (words.empty() || words[0][0] == '#') return true;
    const std::string_view name = words[0];
    const std::size_t args = words.size() - 1;
    Command command;
    // check.line was advanced by the loop below before this call, so the stored line is 1-based.
    command.line = check.line;

    auto want_args = [&](std::size_t count) {
      if (args == count) return true;
      return check.Fail("'" + std::string(name) + "' takes " + std::to_string(count) +
                        (count == 1 ? " argument" : " arguments") + ", not " +
                        std::to_string(args));
    };
    auto choose = [&](std::string_view word, std::initializer_list<std::string_view> choices,
                      std::size_t* index) {
      std::size_t i = 0;
      std::string list;
      for (std::string_view c : choices) {
        if (word == c) {
          *index = i;
          return true;
        }
        // Builds the error's list of choices: for top, hidden and none it gives "top", then ",
        // hidden" (as i+1 is 2 of 3), then " or none".
        list += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + std::string(c);
        ++i;
      }
      return check.Fail("'" + std::string(name) + "' takes " + list + ", not '" +
                        std::string(word) + "'");
    };
    // Commands that hand a message to the program (or read its state) need
    // it loaded and not yet closed.
    auto needs_program = [&]() {
      if (!started) return check.Fail("'" + std::string(name) + "' before 'start'");
      if (closed) return check.Fail("'" + std::string(name) + "' after 'close'");
      return true;
    };
    auto phone_path = [&](std::string_view word) {
      if (sim::ParsePhonePath(word)) return true;
      return check.Fail("'" + std::string(word) +
                        "' is not a phone path (DRIVE:\\name\\...; no empty, '.' or '..' names)");
    };
    auto on_off = [&](std::string_view word, bool* on) {
      std::size_t i = 0;
      if (!choose(word, {"on", "off"}, &i)) return false;
      *on = i == 0;
      return true;
    };

    // `choose` writes the position of the matched word in its list here, and each branch maps that
    // position onto its field. Each branch checks its word count first, so the later words[1] and
    // words[2] exist.
    std::size_t index = 0;
    if (name == "date") {
      command.op = Op::kDate;
      if (!want_args(1)) return false;
      if (!ParseDate(words[1], &command.date))
        return check.Fail("'" + std::string(words[1]) + "' is not a date YYYY-MM-DD");
    } else if (name == "start") {
      command.op = Op::kStart;
      if (!want_args(0)) return false;
      if (started) return check.Fail("'start' may come only once");
      started = true;
    } else if (name == "keypad") {
      command.op = Op::kKeypad;
      if (!want_args(1) || !choose(words[1], {"locked", "unlocked"}, &index)) return false;
      // The first choice sets `on`: locked is on, as open is for 'gate'.
      command.on = index == 0;
    } else if (name == "idle") {
      command.op = Op::kIdle;
      if (!want_args(1) || !choose(words[1], {"top", "hidden", "none"}, &index)) return false;
      command.idle = index == 0   ? sim::IdleState::kTop
                     : index == 1 ? sim::IdleState::kHidden
                                  : sim::IdleState::kNone;
    } else if (name == "repaint") {
      command.op = Op::kRepaint;
      if (!want_args(0)) return false;
    } else if (name == "gate") {
      command.op = Op::kGate;
      if (!want_args(1) || !choose(words[1], {"open", "closed"}, &index)) return false;
      command.on = index == 0;
    } else if (name == "tick") {
      command.op = Op::kTick;
      command.number = 1;
      // Two or more arguments fail through want_args(1), which reports them against the
      // one-argument form. A bare 'tick' keeps the count of 1.
      if (args > 1) return want_args(1);
      // The count is decimal only, from 1 to 1000000. The count is checked before the order, so a
      // bad count is reported even before 'start'.
      if (args == 1 && (!ParseNumber(words[1], false, 1000000, &command.number) ||
                        command.number < 1))
        return check.Fail("'tick' takes a count from 1 to 1000000, not '" +
                          std::string(words[1]) + "'");
      if (!needs_program()) return false;
    } else if (name == "message") {
      command.op = Op::kMessage;
      if (!want_args(1)) return false;
      // The code may be decimal or 0x hex up to 0xFFFFFFFF, and 0 is accepted here, unlike the
      // tick and fail counts.
      if (!ParseNumber(words[1], true, 0xFFFFFFFFul, &command.number))
        return check.Fail("'message' takes a code in decimal or 0x hex, not '" +
                          std::string(words[1]) + "'");
      if (!needs_program()) return false;
    } else if (name == "toggle") {
      command.op = Op::kToggle;
      if (!want_args(0) || !needs_program()) return false;
    } else if (name == "reconfig" || name == "announce") {
      command.op = name == "reconfig" ? Op::kReconfig : Op::kAnnounce;
      // The data is the rest of the line after the first blank that
      // follows the word, taken as it stands (blanks included).
      const std::size_t word_end = line.find(name) + name.size();
      if (word_end < line.size()) {
        command.has_text = true;
        command.text = std::string(line.substr(word_end + 1));
      }
      if (!needs_program()) return false;
    } else if (name == "put") {
      command.op = Op::kPut;
      // Only the form of the phone path is checked here; it is stored as written.
      if (!want_args(2) || !phone_path(words[1])) return false;
      command.text = std::string(words[1]);
      fs::path host = fs::path(std::string(words[2]));
      // A relative host path is taken from base_folder, not from the working directory.
      if (host.is_relative()) host = base_folder / host;
      std::error_code ec;
      // With an error_code neither call throws. A path that cannot be examined reads as no folder
      // and as not existing, so it fails as 'no such host file'.
      if (fs::is_directory(host, ec))
        return check.Fail("host file '" + std::string(words[2]) +
                          "' is a folder; put copies one file");
      // A device or a FIFO is read when the script runs, within the limit
      // of a file put on the phone, as a regular file is.
      if (!fs::exists(host, ec))
        return check.Fail("no such host file '" + std::string(words[2]) + "'");
      command.host_file = host;
    } else if (name == "delete") {
      command.op = Op::kDelete;
      if (!want_args(1) || !phone_path(words[1])) return false;
      command.text = std::string(words[1]);
    } else if (name == "readonly") {
      command.op = Op::kReadOnly;
      if (!want_args(2)) return false;
      if (!sim::IsValidDriveName(words[1]))
        return check.Fail("'" + std::string(words[1]) + "' is not a drive name (such as 4)");
      command.text = std::string(words[1]);
      if (!on_off(words[2], &command.on)) return false;
    } else if (name == "unreadable") {
      command.op = Op::kUnreadable;
      if (!want_args(2) || !phone_path(words[1]) || !on_off(words[2], &command.on)) return false;
      command.text = std::string(words[1]);
    } else if (name == "fail") {
      command.op = Op::kFailAlloc;
      if (!want_args(2)) return false;
      // The second word must be the literal 'alloc'.
      if (words[1] != "alloc") return check.Fail("'fail' takes 'alloc K'");
      if (!ParseNumber(words[2], false, 1000000000, &command.number) || command.number < 1)
        return check.Fail("'fail alloc' takes a count of 1 or more, not '" +
                          std::string(words[2]) + "'");
    } else if (name == "state") {
      command.op = Op::kState;
      if (!want_args(0) || !needs_program()) return false;
    } else if (name == "screenshot") {
      command.op = Op::kScreenshot;
      if (!want_args(1)) return false;
      command.text = std::string(words[1]);
    } else if (name == "close") {
      command.op = Op::kClose;
      if (!want_args(0)) return false;
      if (!started) return check.Fail("'close' before 'start'");
      if (closed) return check.Fail("'close' may come only once");
      closed = true;
    } else {
      return check.Fail("unknown command '" + std::string(name) + "'");
    }
    // Only a command that passed all its checks is appended.
    script.commands.push_back(std::move(command));
    return true;
  };

  std::size_t position = 0;
  while (position < text.size()) {
    // A last line without '\n' runs to the end of the text. A final '\n' ends the loop without
    // counting an extra empty line.
    std::size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(position, end - position);
    // CRLF scripts read the same as LF ones; only one '\r' is removed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++check.line;
    // A NUL byte is refused before any word is split, with the same LABEL:LINE: prefix.
    if (line.find('\0') != std::string_view::npos) {
      check.Fail("the line holds a NUL byte");
      return ScriptError{check.error};
    }
    if (!parse_line(line)) return ScriptError{check.error};
    position = end + 1;
  }
  return script;
}

}  // namespace dorvel::tools::run
