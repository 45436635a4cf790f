// dorvel days show: the command-line twin of the idle screen. The program
// starts on a simulated phone over the user's phone folder, exactly as on
// the phone, and the display text it composes is printed. Every drive is
// read-only for the run, so the program's habit of writing its settings
// file where none can be read leaves the folder untouched (the defaults are
// then in force, as they would be on the phone).
#include <filesystem>
#include <iostream>

#include "daytext/daytext.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"
#include "sim/text.h"
#include "tools/days/days.h"

namespace dorvel::tools::days {

namespace fs = std::filesystem;

std::optional<Date> ParseIsoDate(const std::string& text) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
    return std::nullopt;
  static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return std::nullopt;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && d == 29 && !leap) return std::nullopt;
  return Date{y, m, d};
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
    sim::Phone phone(root);
    phone.SetDate(date.year, date.month, date.day);
    // Every drive there is, and the two the program writes its settings to.
    phone.SetReadOnly("0", true);
    phone.SetReadOnly("4", true);
    for (const auto& entry : fs::directory_iterator(root, ec))
      phone.SetReadOnly(entry.path().filename().string(), true);

    phone.LoadProgram();
    if (days) {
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
