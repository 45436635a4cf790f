// dorvel check's work: a phone folder loaded as the program would load it,
// through the program's own code (settings loading and the drive it is found
// on, the glyph folders, the day-file readers, the layout), and every finding
// on the way (findings.h). Nothing in the folder is written.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// Files as the check reads them instead of the disk, by phone path (letter
// case ignored): the bytes, or none for a file that is not there.
using FileOverrides = std::map<std::string, std::optional<std::string>>;

struct CheckOptions {
  // Every byte the phone draws as another character, also in a file whose
  // whole encoding is another than the settings' page (which one finding
  // tells first).
  bool verbose = false;
  // Each fix is tried before it is offered: applied to the settings record
  // and the files in memory, the check runs again, and the fix is offered
  // only when the finding it answers is gone and no new one has come.
  bool verify_fixes = true;
  FileOverrides files;
};

// Checks the phone folder `root` (an existing folder) on `dates` (at least
// one, in order).
CheckReport CheckPhoneFolder(const std::filesystem::path& root, const std::vector<CheckDate>& dates,
                             const CheckOptions& options = {});

// The warnings a run ends with about the day files the phone folder's
// settings select, one a line ("COMMAND: warning: 4:\ZBin\etc\jmena.cfg is
// UTF-8 ..."): a file in another encoding than the page shows other letters
// whatever the run draws.
std::vector<std::string> DayFileEncodingWarnings(const std::filesystem::path& root,
                                                 std::string_view command);

// What dorvel check says of the settings named in `settings` (value names:
// fontpath, position, ...) once the settings file `settings_file` (a phone
// path) of the phone folder `root` holds `record`: its warnings and errors
// on those settings on `date`, each with its fix. None when the program would read
// another file than `settings_file`. For config set, which warns at once.
std::optional<Findings> SettingsFindings(const std::filesystem::path& root,
                                         const std::string& settings_file, std::string record,
                                         const std::vector<std::string>& settings, CheckDate date);

// What is wrong with a glyph-folder setting's value in itself, without a
// phone folder to look into: empty, no phone path, or no '\' at its end
// (the program puts each glyph's number right after it). Empty when none.
std::string FontPathProblem(const std::string& value);

// The command that sets `assignment` (ITEM=VALUE) in the settings the
// program reads from the phone folder `root`, for the fixes.
std::string ConfigSetCommand(const std::string& root, const std::string& settings_file,
                             const std::vector<std::string>& assignments);

}  // namespace dorvel::tools::check
