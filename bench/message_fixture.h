// The phone on which the cost of a message is measured, by the benchmarks
// and by the allocation test: the example phone the build lays out
// (build/phone) with its 5 March day files replaced so that the display
// text is 225 bytes, the most it can be (a reminder of 142 bytes and a
// names entry of 113, cut to 120 and 100), placed at 120,10 with a line
// width of 104 and 160 rows so that every wrapped line is on the screen.
// The phone's date is 5 March 2026.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/settings.h"

namespace dorvel::bench {

// The two ways a long line is shown: the settings value enaScroll.
enum class TextMode { kWrap = 0, kMarquee = 1 };

inline const char* TextModeName(TextMode mode) {
  return mode == TextMode::kWrap ? "wrap" : "marquee";
}

// "Zavolat do servisu kvůli telefonu, vyzvednout balík na poště, koupit
// dárek pro Janu a květiny pro mámu, zaplatit nájem a složenky za
// elektřinu", Windows-1250.
inline constexpr char kFixtureReminders[] =
    "5.3:Zavolat do servisu kv\xF9li telefonu, vyzvednout bal\xEDk na po\x9At\xEC, koupit "
    "d\xE1rek pro Janu a kv\xECtiny pro m\xE1mu, zaplatit n\xE1jem a slo\x9E"
    "enky za elekt\xF8inu\n";
// "Kazimír, Stela, Miroslav, Tomáš, Gabriela, Štěpán, Žaneta, Bedřich,
// Lubomír, Oldřich, Jaroslava, Libuše, Radoslav", Windows-1250.
inline constexpr char kFixtureNames[] =
    "5.3:Kazim\xEDr, Stela, Miroslav, Tom\xE1\x9A, Gabriela, \x8At\xECp\xE1n, \x8E"
    "aneta, Bed\xF8ich, Lubom\xEDr, Old\xF8ich, Jaroslava, Libu\x9A"
    "e, Radoslav\n";

inline constexpr int kFixtureYear = 2026;
inline constexpr int kFixtureMonth = 3;
inline constexpr int kFixtureDay = 5;

// Copies the example phone `built` (the build's build/phone) to `root` and
// makes it the fixture in `mode`. Returns what went wrong, or "" when the
// fixture is ready.
inline std::string MakeMessageFixture(const std::filesystem::path& built,
                                      const std::filesystem::path& root, TextMode mode) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path settings_file = fs::path("4") / "ZBin" / "etc" / "Dorvel_ex.bcfg";
  if (!fs::exists(built / settings_file, ec))
    return "no example phone at " + built.string() + " (build the default target first)";
  fs::copy(built, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return "cannot copy the example phone: " + ec.message();

  const fs::path etc = root / "4" / "ZBin" / "etc";
  auto write = [](const fs::path& file, const char* bytes, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes, static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
  };
  if (!write(etc / "remind.cfg", kFixtureReminders, sizeof kFixtureReminders - 1) ||
      !write(etc / "jmena.cfg", kFixtureNames, sizeof kFixtureNames - 1))
    return "cannot write the fixture's day files in " + etc.string();

  std::ifstream in(root / settings_file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() != sizeof(SettingsBlock)) return "the example phone's settings file is damaged";
  SettingsBlock settings;
  std::memcpy(&settings, bytes.data(), sizeof settings);
  settings.position = CfgRect{120, 10, 104, 160};
  settings.enaScroll = static_cast<std::uint32_t>(mode);
  if (!write(root / settings_file, reinterpret_cast<const char*>(&settings), sizeof settings))
    return "cannot write the fixture's settings file";
  return "";
}

}  // namespace dorvel::bench
