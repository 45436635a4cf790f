// Which settings file the program takes from a phone folder, and the record
// in force there. At start-up the program reads 4:\ZBin\etc\Dorvel_ex.bcfg;
// where that file is missing or shorter than the record it writes the record
// in force there instead, and only when that cannot be done either does it
// turn to drive 0. The tools that take --root follow the same order, so that
// `config show --root DIR` shows, and `days lint --root DIR` reads with, the
// settings the phone would use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "settings/settings.h"

namespace dorvel::tools {

struct PhoneSettings {
  // The phone path the program loads from (or writes its defaults to), or
  // empty when neither drive has a folder for it: the defaults are then in
  // force and nothing is written.
  std::string phone_path;
  // That file in the phone folder, when it exists.
  std::optional<std::filesystem::path> host_path;
  // Whether `record` was read from the file (a file of 1460 bytes or more);
  // otherwise it holds the defaults.
  bool from_file = false;
  SettingsBlock record = kDefaultSettings;
};

// The settings of the phone folder `root` (which must exist).
PhoneSettings FindPhoneSettings(const std::filesystem::path& root);

// What to tell a user whose phone folder has no settings file where the
// program looks: where the program would write its defaults and how to make
// the file now.
std::string MissingSettingsAdvice(const std::string& root, const PhoneSettings& found);

}  // namespace dorvel::tools
