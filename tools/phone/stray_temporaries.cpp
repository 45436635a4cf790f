// Temporary files that killed writes left beside the phone's files (see
// stray_temporaries.h).
#include "tools/phone/stray_temporaries.h"

#include <iostream>

#include "host/output_file.h"
#include "sim/drives.h"
#include "tools/check/findings.h"

namespace dorvel::tools {

namespace fs = std::filesystem;

// Looks in drive 4's ZBin\etc before drive 0's and skips a drive that has no such folder. Each
// host file found gets a phone path made by joining the phone folder with the file's name, so the
// listing names it as the phone would.
std::vector<StrayTemporary> PhoneStrayTemporaries(const fs::path& root) {
  std::vector<StrayTemporary> found;
  for (const char* folder : {"4:\\ZBin\\etc", "0:\\ZBin\\etc"}) {
    const std::optional<fs::path> host = sim::ResolvePhonePath(root, folder, sim::Lookup::kExisting);
    if (!host) continue;
    for (fs::path& file : host::StrayTemporaries(*host))
      found.push_back({std::string(folder) + "\\" + file.filename().string(), std::move(file)});
  }
  return found;
}

// The trailing dot of the prefix matters: for "etc/Dorvel_ex.bcfg" the prefix is
// ".Dorvel_ex.bcfg.", so temporaries of "Dorvel_ex.bcfg2" are not taken for this file's.
std::vector<fs::path> StrayTemporariesOf(const fs::path& file) {
  // A write of NAME names its temporary file ".NAME.TAG.tmp".
  const std::string prefix = "." + file.filename().string() + ".";
  fs::path folder = file.parent_path();
  // A bare file name has an empty parent, which would name no folder at all; "." makes the search
  // look in the current folder.
  if (folder.empty()) folder = ".";
  std::vector<fs::path> found;
  for (fs::path& stray : host::StrayTemporaries(folder))
    if (stray.filename().string().starts_with(prefix)) found.push_back(std::move(stray));
  return found;
}

std::string RemoveStrayCommand(const fs::path& host) { return "rm -- " + check::ShellWord(host.string()); }

void ReportStrayTemporaries(const std::string& command, const std::vector<fs::path>& files) {
  for (const fs::path& file : files)
    std::cerr << command
              << ": warning: a write that was killed left a temporary file; the file\n"
                 "  it was for is as it was, and nothing uses this one. Remove it:\n  "
              << RemoveStrayCommand(file) << "\n";
}

// Only the host paths go into the warning; the phone paths that PhoneStrayTemporaries builds are
// dropped here.
void ReportPhoneStrayTemporaries(const std::string& command, const fs::path& root) {
  std::vector<fs::path> files;
  for (StrayTemporary& stray : PhoneStrayTemporaries(root)) files.push_back(std::move(stray.host));
  ReportStrayTemporaries(command, files);
}

}  // namespace dorvel::tools
