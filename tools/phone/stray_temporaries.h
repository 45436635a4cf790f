// Temporary files that a killed write left beside the phone's files. A
// write of a settings or day file lands by renaming a temporary file over
// it; killed in the narrow window between naming that file and renaming
// it, the write leaves the temporary behind (".Dorvel_ex.bcfg.4711.tmp").
// The next write of the same file removes it; the commands that only read
// say it is there, so that the user is not left wondering what it is.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dorvel::tools {

struct StrayTemporary {
  std::string phone_path;        // "4:\ZBin\etc\.Dorvel_ex.bcfg.4711.tmp"
  std::filesystem::path host;    // where it lies on the PC
};

// Those in the folders of the phone's settings and day files (ZBin\etc on
// drives 4 and 0) whose writers are gone: nobody holds their lock.
std::vector<StrayTemporary> PhoneStrayTemporaries(const std::filesystem::path& root);

// Those a killed write of the host file `file` left beside it.
std::vector<std::filesystem::path> StrayTemporariesOf(const std::filesystem::path& file);

// The command that removes a stray temporary file: "rm -- '/p/.x.1.tmp'".
std::string RemoveStrayCommand(const std::filesystem::path& host);

// Says on standard error, for `command` ("dorvel run"), what each of
// `files` is and how to remove it.
void ReportStrayTemporaries(const std::string& command,
                            const std::vector<std::filesystem::path>& files);

// The same for the phone folder `root`'s stray temporary files.
void ReportPhoneStrayTemporaries(const std::string& command, const std::filesystem::path& root);

}  // namespace dorvel::tools
