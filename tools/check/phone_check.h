// dorvel check's work: a phone folder loaded as the program would load it,
// through the program's own code (settings loading and the drive it is found
// on, the glyph folders, the day-file readers, the layout), and every finding
// on the way (findings.h). Nothing in the folder is written.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/check/findings.h"
#include "tools/font/drawing_codes.h"

namespace dorvel::tools::check {

struct CheckDate {
  int year, month, day;
};

struct CheckReport {
  Findings findings;
  // The settings file the program reads, or the one it writes its defaults
  // to at start; empty when it can do neither and runs on its defaults.
  std::string settings_file;
  bool settings_read = false;  // read from settings_file (not the defaults)
  FontCodePage page = FontCodePage::kCzSk;
  std::size_t days_checked = 0;
};

// Checks the phone folder `root` (an existing folder) on `dates` (at least
// one, in order).
CheckReport CheckPhoneFolder(const std::filesystem::path& root, const std::vector<CheckDate>& dates);

// The command that sets `assignment` (ITEM=VALUE) in the settings the
// program reads from the phone folder `root`, for the fixes.
std::string ConfigSetCommand(const std::string& root, const std::string& settings_file,
                             const std::vector<std::string>& assignments);

}  // namespace dorvel::tools::check
