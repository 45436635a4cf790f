// Whole-file reading for the host tools (see host_files.h).
#include "tools/config/host_files.h"

#include <unistd.h>


namespace dorvel::tools {

namespace fs = std::filesystem;

// A failed read leaves its own reason in `error`; the prefix names the source, since standard
// input has no file name to show in the message.
std::optional<std::string> ReadStandardInput(std::string& error, sim::ReadLimit limit) {
  std::optional<std::string> bytes = sim::ReadDescriptor(STDIN_FILENO, error, limit);
  if (!bytes) error = "standard input: " + error;
  return bytes;
}

std::optional<std::string> ReadInput(const std::string& file, std::string& error,
                                     sim::ReadLimit limit) {
  // "-" is taken before any file lookup, so a host file named "-" is read through this function
  // only when it is given with a folder, such as "./-".
  if (file == "-") return ReadStandardInput(error, limit);
  return sim::ReadHostFile(file, error, limit);
}

std::string InputLabel(const std::string& file) { return file == "-" ? "<stdin>" : file; }

std::optional<fs::path> LocateFile(const std::string& root, const std::string& file,
                                   sim::Lookup lookup, std::string& error) {
  // Without a phone folder nothing is checked here: a missing host file is returned as given.
  if (root.empty()) return fs::path(file);
  std::error_code ec;
  // The error_code form does not throw, so a folder that is missing and one that cannot be
  // examined both end here with the same message.
  if (!fs::is_directory(root, ec)) {
    error = root + ": no such phone folder";
    return std::nullopt;
  }
  // The form of the phone path is checked before any lookup, so a host path given together with a
  // phone folder gets its own message rather than "no such file".
  if (!sim::ParsePhonePath(file)) {
    error = "\"" + file + "\" is not a phone path such as 4:\\ZBin\\etc\\Dorvel_ex.bcfg";
    return std::nullopt;
  }
  auto found = sim::ResolvePhonePath(root, file, lookup);
  if (!found) {
    error = file + ": " +
            (lookup == sim::Lookup::kExisting ? "no such file in the phone folder "
                                              : "cannot be placed in the phone folder ") +
            root;
    return std::nullopt;
  }
  return found;
}

}  // namespace dorvel::tools
