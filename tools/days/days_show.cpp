// dorvel days show: the command-line twin of the idle screen. The program
// starts on a simulated phone over the user's phone folder, exactly as on
// the phone, and the display text it composes is printed. Every drive is
// read-only for the run, so the program's habit of writing its settings
// file where none can be read leaves the folder untouched (the defaults are
// then in force, as they would be on the phone). The program's work is all
// there is to it: the wallpaper is not decoded, and each day file is read
// once.
#include <filesystem>
#include <iostream>

#include "daytext/daytext.h"
#include "encoding/codepage.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"
#include "sim/text.h"
#include "tools/days/days.h"
#include "tools/run/script.h"

namespace dorvel::tools::days {

namespace fs = std::filesystem;

std::optional<Date> ParseIsoDate(const std::string& text) {
  // The same reading of a date as the --date of `dorvel run`.
  run::Date date;
  if (!run::ParseDate(text, &date)) return std::nullopt;
  return Date{date.year, date.month, date.day};
}

int ShowDays(const std::string& root, const Date& date, std::optional<int> days) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::cerr << "dorvel days: " << root << ": no such phone folder\n";
    return 2;
  }
  std::string display;
  bool faults = false;
  {
    // The screen is never looked at here: no wallpaper to decode and blend.
    sim::PhoneOptions options;
    options.wallpaper = false;
    sim::Phone phone(root, options);
    phone.SetDate(date.year, date.month, date.day);
    // Every drive there is, and the two the program writes its settings to.
    phone.SetReadOnly("0", true);
    phone.SetReadOnly("4", true);
    for (const auto& entry : fs::directory_iterator(root, ec))
      phone.SetReadOnly(entry.path().filename().string(), true);

    // With --days, what start-up reads for the file's maxPredict would be
    // thrown away: the day files are held back (they open, but reading them
    // fails) while the program starts, and read once, for the days asked for.
    const char* const day_files[] = {NamesFilePath(kCodePageRuInt), NamesFilePath(kCodePageCzSk),
                                     kRemindersFilePath};
    if (days)
      for (const char* file : day_files) phone.SetUnreadable(file, true);
    phone.LoadProgram();
    if (days) {
      for (const char* file : day_files) phone.SetUnreadable(file, false);
      // The same steps as a redraw on a new day, with the number of next
      // days the user asked for in place of the file's maxPredict.
      settings.maxPredict = static_cast<std::uint32_t>(*days);
      nacti_jmena();
      nacti_rmnd();
      vypis_vse();
      UpdateDrawText();
    }
    if (ws_vsechno != nullptr && ws_vsechno->body != nullptr) {
      const std::size_t length = std::min<std::size_t>(ws_vsechno->body[0], ws_vsechno->maxlen);
      display = sim::Utf16ToUtf8({ws_vsechno->body + 1, length});
    }
    phone.Close();
    faults = !phone.faults().empty();
  }
  std::cout << display << "\n";
  if (faults) {
    std::cerr << "dorvel days: the simulated phone saw faults of the program (above)\n";
    return 2;
  }
  return 0;
}

}  // namespace dorvel::tools::days
