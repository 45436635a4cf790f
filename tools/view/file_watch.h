// The files of a phone folder that a settings editor would announce a
// change of: the settings file on either drive and the day files. `dorvel
// view` looks at them a few times a second; a file that is new, gone or
// written since the last look counts as changed. After each of the
// program's own calls the view takes a fresh look, so that what the program
// writes itself (the default settings it writes into a missing file) is not
// taken for a change on the host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dorvel::tools::view {

class FileWatch {
 public:
  // What identifies one state of a file: a rewrite in place changes its
  // times, a replacement its inode.
  struct Seen {
    std::uintmax_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    std::uintmax_t inode = 0;
    bool operator==(const Seen&) const = default;
  };

  // Watches `phone_paths` of the phone folder `root`.
  FileWatch(std::filesystem::path root, std::vector<std::string> phone_paths);

  // The phone paths whose files changed since they were last reported
  // (or absorbed) and have stayed so since the look before.
  std::vector<std::string> Changed();

  // What the files are now, for Absorb after a call of the program.
  using Snapshot = std::vector<std::optional<Seen>>;
  Snapshot Look() const;
  // Takes the files that changed since `before` as they are now, without
  // reporting them: the program wrote them.
  void Absorb(const Snapshot& before);

 private:
  std::optional<Seen> LookAt(const std::string& phone_path) const;

  std::filesystem::path root_;
  std::vector<std::string> paths_;
  Snapshot reported_;  // as last reported or absorbed
  Snapshot last_;      // as the last look found them
};

// The files the program reads from the phone folder and that a change on
// the host is announced for: both settings files, both names files and the
// reminders file.
std::vector<std::string> AnnouncedFiles();

}  // namespace dorvel::tools::view
