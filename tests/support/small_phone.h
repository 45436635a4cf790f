// A small phone folder that checks clean and draws its text in full on
// 5 March 2026, for the tests that make one mistake at a time in it
// (dorvel check, the warnings of dorvel run).
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "daytext/daytext.h"
#include "settings/settings.h"
#include "support/phone_folder.h"
#include "support/settings_bytes.h"

namespace dorvel::test {

// The program's own paths of its files.
inline constexpr const char* kSettings = kSettingsPathDrive4;
inline constexpr const char* kSettings0 = kSettingsPathDrive0;
inline constexpr const char* kNames = "4:\\ZBin\\etc\\jmena.cfg";  // with CZ/SK
inline constexpr const char* kReminders = kRemindersFilePath;
// The small phone's one glyph folder, and the day it checks clean on.
inline constexpr char kFont[] = "4:\\font\\";
inline constexpr char kDay[] = "2026-03-05";

template <std::size_t N>
inline void SetText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

// Every printable ASCII code.
inline std::string Ascii() {
  std::string codes;
  for (int c = 0x20; c < 0x7F; ++c) codes.push_back(static_cast<char>(c));
  return codes;
}

// A phone that checks clean on 5 March: one glyph folder of 6 x 10 images
// for every ASCII character, settings pointing at it for both fonts, a name
// and a reminder for the day.
class SmallPhone {
 public:
  SmallPhone() {
    Glyphs(kFont, Ascii());
    settings = kDefaultSettings;
    SetText(settings.fontpath, kFont);
    SetText(settings.fontpath_rmd, kFont);
    settings.fullfont = 1;  // "No": every code has its own image
    phone.Write(kNames, "5.3:Anna\n6.3:Bob\n");
    phone.Write(kReminders, "5.3:Call Bob\n");
  }

  void Glyphs(std::string_view folder, const std::string& codes, int width = 6, int height = 10) {
    for (unsigned char c : codes)
      WriteSolidPng(phone.HostPath(std::string(folder) + std::to_string(c + 2048) + ".png"), width,
                    height, 255, 255, 255);
  }
  void RemoveGlyph(std::string_view folder, unsigned char code) {
    std::filesystem::remove(phone.HostPath(std::string(folder) + std::to_string(code + 2048) + ".png"));
  }

  // Writes the settings (unless a case has put its own file there) and runs
  // `dorvel COMMAND --root DIR EXTRA...` on them.
  RunResult Dorvel(const std::string& command, const std::vector<std::string>& extra) {
    if (write_settings) phone.Write(kSettings, SettingsFileBytes(settings));
    std::vector<std::string> args = {command, "--root", phone.root().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunDorvel(args, phone.dir());
  }
  RunResult Check(const std::vector<std::string>& extra = {"--date", kDay}) {
    return Dorvel("check", extra);
  }

  PhoneFolder phone;
  SettingsBlock settings;
  bool write_settings = true;
};

}  // namespace dorvel::test
