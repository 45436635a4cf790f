// The settings file of a phone folder, found as the program's start-up finds
// it (see phone_settings.h).
#include "tools/phone/phone_settings.h"

#include <fstream>

#include "sim/drives.h"
#include "tools/check/findings.h"

namespace dorvel::tools {

namespace fs = std::filesystem;

PhoneSettings FindPhoneSettings(const fs::path& root) {
  PhoneSettings found;
  for (const char* path : {kSettingsPathDrive4, kSettingsPathDrive0}) {
    std::error_code ec;
    auto file = sim::ResolvePhonePath(root, path, sim::Lookup::kExisting);
    if (file && fs::is_regular_file(*file, ec)) {
      found.phone_path = path;
      found.host_path = *file;
      std::ifstream in(*file, std::ios::binary);
      SettingsBlock record{};
      if (in.read(reinterpret_cast<char*>(&record), sizeof record)) {
        found.record = record;
        found.from_file = true;
      }
      return found;
    }
    // No file, but a folder for it: the program writes its defaults here.
    if (sim::ResolvePhonePath(root, path, sim::Lookup::kCreateFile)) {
      found.phone_path = path;
      return found;
    }
  }
  return found;
}

std::string MissingSettingsAdvice(const std::string& root, const PhoneSettings& found) {
  std::string text = "the phone folder " + root + " has no settings file";
  if (found.phone_path.empty()) {
    text += std::string(" (neither ") + kSettingsPathDrive4 + " nor " + kSettingsPathDrive0 +
            "), nor a folder for one: the program runs on its defaults";
  } else {
    text += "; the program writes its defaults to " + found.phone_path + " at start-up";
  }
  text += ". To write the default record now, run: dorvel config init --root " +
          check::ShellWord(root);
  return text;
}

}  // namespace dorvel::tools
