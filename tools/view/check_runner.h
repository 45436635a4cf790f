// `dorvel check` on the viewed phone folder, run beside the window as a
// process of its own: the check loads the folder on a simulated phone of its
// own, and a process holds only one. Its report is the one the user would
// get in a terminal; the view shows its summary and first finding in the
// status line and passes the report on to standard error.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace dorvel::tools::view {

struct CheckReport {
  int status = 0;            // dorvel check's exit status: 0 clean, 1 warnings, 2 errors
  std::string text;          // what it printed
  std::string first_finding; // the first line of a finding, or empty
  std::string summary;       // its last line ("dorvel check: ...: 1 warning, ...")
};

class CheckRunner {
 public:
  CheckRunner() = default;
  ~CheckRunner();
  CheckRunner(const CheckRunner&) = delete;
  CheckRunner& operator=(const CheckRunner&) = delete;

  // Asks for a check of `root` on `date` (YYYY-MM-DD). One that is running
  // finishes first; then the latest request runs.
  void Request(const std::filesystem::path& root, const std::string& date);
  // A finished check's report, once; none while none has finished. Starts
  // the request that waited.
  std::optional<CheckReport> Poll();

 private:
  bool Start(const std::filesystem::path& root, const std::string& date);
  void Stop();

  pid_t child_ = -1;
  int pipe_ = -1;
  std::string output_;
  std::optional<std::pair<std::filesystem::path, std::string>> waiting_;
};

}  // namespace dorvel::tools::view
