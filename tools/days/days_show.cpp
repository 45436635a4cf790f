// dorvel days show: the command-line twin of the idle screen. The program
// starts on a simulated phone over the user's phone folder, exactly as on
// the phone, and what it draws is printed: the drawing text, each code read
// as the glyph fonts' code page reads it, so that a byte the phone draws as
// "ő" prints as "ő" even where the file's code page calls it "õ". Every
// drive is read-only for the run, so the program's habit of writing its
// settings file where none can be read leaves the folder untouched (the
// defaults are then in force, as they would be on the phone). The program's
// work is all there is to it: the wallpaper is not decoded, and each day
// file is read once.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <vector>

#include "daytext/daycollect.h"
#include "daytext/daytext.h"
#include "encoding/codepage.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"
#include "tools/command_line.h"
#include "tools/config/host_files.h"
#include "tools/days/days.h"
#include "tools/days/drawn_chars.h"
#include "tools/run/script.h"

namespace dorvel::tools::days {
namespace {

namespace fs = std::filesystem;
namespace chrono = std::chrono;

// What the glyph fonts draw for the drawing text's codes; line breaks pass,
// a code without a character is U+FFFD.
std::string DrawnText(const unsigned char* codes, FontCodePage page) {
  std::string out;
  for (; *codes != 0; ++codes) {
    if (*codes < 0x20) {
      out.push_back(static_cast<char>(*codes));
      continue;
    }
    const char32_t ch = DrawingCodeCharacter(page, *codes);
    AppendUtf8(out, ch != 0 ? ch : 0xFFFD);
  }
  return out;
}

// A day text's bytes as the phone draws them (the day file's code page
// through the program's steps to the glyph).
std::string DrawnFileText(std::string_view bytes, const CodePageView& view) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const char32_t ch = b < 0x20 ? b : view.drawn[b];
    AppendUtf8(out, ch != 0 ? ch : 0xFFFD);
  }
  return out;
}

// The entries of day text i as the collecting step wrote them: one a line,
// every line after the first behind the separator's mark (the names' "  *"
// or "  " and i plus signs, the reminders' "-"), and each reminder of a
// later day behind its "D.M.: " date.
std::vector<std::string> Entries(std::string_view text, int kind, int i,
                                 const DayWindowView& window) {
  std::string mark = kind == kDayFileReminders ? "-" : i == 0 ? "  *" : "  " + std::string(i, '+');
  std::string date;
  if (kind == kDayFileReminders && i >= 1)
    date = std::to_string(window.den[i]) + "." + std::to_string(window.mesic[i]) + ".: ";
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(start, end - start);
    if (start > 0 && entry.starts_with(mark)) entry.remove_prefix(mark.size());
    if (!date.empty() && entry.starts_with(date)) entry.remove_prefix(date.size());
    entries.emplace_back(entry);
    start = end + 1;
  }
  return entries;
}

// The day texts of one day file for the window (empty when the file is
// missing, as on the phone).
std::vector<std::string> CollectDays(const sim::Phone& phone, const char* phone_path, int kind,
                                     const DayWindowView& window) {
  std::vector<std::string> days(static_cast<std::size_t>(window.last) + 1);
  auto file = phone.Resolve(phone_path);
  if (!file) return days;
  std::string error;
  // The readers' buffer, ended by the string's 0 as on the phone.
  const std::optional<std::string> buffer = sim::ReadHostFile(*file, error, kDayFileLimit);
  if (!buffer) return days;
  std::vector<std::vector<char>> storage(kDayTextCount, std::vector<char>(kDayTextSize));
  DayTexts texts{};
  for (int i = 0; i < kDayTextCount; ++i) texts.text[i] = storage[i].data();
  DayTextsCollect(&texts, kind, window, buffer->c_str());
  for (int i = 0; i <= window.last; ++i) days[i].assign(texts.text[i], texts.length[i]);
  return days;
}

std::string ByDay(const sim::Phone& phone, const Date& date, FontCodePage page) {
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const CodePageView& view = View(page);
  const int last = MaxPredictInUse();
  unsigned char den[8] = {}, mesic[8] = {};
  FillDayWindow(den, mesic, 8, date.day, date.month, date.year, last);
  const DayWindowView window{den, mesic, last};
  // Only the files whose texts the settings show are read, as by the program.
  const std::vector<std::string> none(static_cast<std::size_t>(last) + 1);
  const auto names = settings.shwName != 0 ? CollectDays(phone, NamesFilePath(CodePageInUse()),
                                                         kDayFileNames, window)
                                           : none;
  const auto reminders = settings.shwRmnd != 0
                             ? CollectDays(phone, kRemindersFilePath, kDayFileReminders, window)
                             : none;

  std::string out;
  const chrono::sys_days first = chrono::year_month_day{
      chrono::year{date.year}, chrono::month{static_cast<unsigned>(date.month)},
      chrono::day{static_cast<unsigned>(date.day)}};
  for (int i = 0; i <= last; ++i) {
    const chrono::sys_days day = first + chrono::days{i};
    const chrono::year_month_day ymd{day};
    char head[32];
    std::snprintf(head, sizeof head, "%s %04d-%02u-%02u",
                  kWeekdays[chrono::weekday{day}.c_encoding()], static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    std::string line = head;
    auto add = [&](const char* label, const std::string& text, int kind, const char* joint) {
      if (text.empty()) return;
      line += std::string("  ") + label + ": ";
      bool first_entry = true;
      for (const std::string& entry : Entries(text, kind, i, window)) {
        if (!first_entry) line += joint;
        line += DrawnFileText(entry, view);
        first_entry = false;
      }
    };
    add("names", names[i], kDayFileNames, ", ");
    add("reminders", reminders[i], kDayFileReminders, "; ");
    if (line.size() == std::string(head).size()) line += "  -";
    out += line + "\n";
  }
  return out;
}

}  // namespace

std::optional<Date> ParseIsoDate(const std::string& text) {
  // The same reading of a date as the --date of `dorvel run`.
  run::Date date;
  if (!run::ParseDate(text, &date)) return std::nullopt;
  return Date{date.year, date.month, date.day};
}

int ShowDays(const ShowOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(options.root, ec)) {
    std::cerr << "dorvel days show: " << options.root << ": no such phone folder\n";
    return kExitUsage;
  }
  std::string text;
  bool not_converted = false;
  bool faults = false;
  {
    // The screen is never looked at here: no wallpaper to decode and blend.
    sim::PhoneOptions phone_options;
    phone_options.wallpaper = false;
    sim::Phone phone(options.root, phone_options);
    phone.SetDate(options.date.year, options.date.month, options.date.day);
    // Every drive there is, and the two the program writes its settings to.
    phone.SetReadOnly("0", true);
    phone.SetReadOnly("4", true);
    for (const auto& entry : fs::directory_iterator(options.root, ec))
      phone.SetReadOnly(entry.path().filename().string(), true);

    // With --days, what start-up reads for the file's maxPredict would be
    // thrown away, and with --by-day the day texts are read apart from the
    // program's composed text: the day files are held back (they open, but
    // reading them fails) while the program starts, and read once, for the
    // days asked for.
    const char* const day_files[] = {NamesFilePath(kCodePageRuInt), NamesFilePath(kCodePageCzSk),
                                     kRemindersFilePath};
    const bool read_later = options.days.has_value() || options.by_day;
    if (read_later)
      for (const char* file : day_files) phone.SetUnreadable(file, true);
    phone.LoadProgram();
    // The number of next days the user asked for in place of the file's
    // maxPredict.
    if (options.days) settings.maxPredict = static_cast<std::uint32_t>(*options.days);
    if (read_later && !options.by_day) {
      for (const char* file : day_files) phone.SetUnreadable(file, false);
      // The same steps as a redraw on a new day.
      nacti_jmena();
      nacti_rmnd();
      vypis_vse();
      UpdateDrawText();
    }
    const FontCodePage page =
        CodePageInUse() == kCodePageRuInt ? FontCodePage::kRuInt : FontCodePage::kCzSk;
    if (options.by_day) {
      text = ByDay(phone, options.date, page);
    } else if (png_jmeno != nullptr) {
      text = DrawnText(reinterpret_cast<const unsigned char*>(png_jmeno), page) + "\n";
    } else {
      not_converted = ws_vsechno != nullptr && ws_vsechno->body != nullptr;
      text = "\n";
    }
    phone.Close();
    faults = !phone.faults().empty();
  }
  std::cout << text;
  if (not_converted) {
    std::cerr << "dorvel days show: the display text could not be turned into the drawing code "
                 "(the phone shows an error box and draws nothing)\n";
    return kExitFindings;
  }
  if (faults) {
    std::cerr << "dorvel days show: the simulated phone saw faults of the program (above)\n";
    return kExitFindings;
  }
  return kExitClean;
}

}  // namespace dorvel::tools::days
