// Looking at the announced files of a phone folder (see file_watch.h).
#include "tools/view/file_watch.h"

#include <sys/stat.h>

#include "daytext/daytext.h"
#include "settings/settings.h"
#include "sim/drives.h"

namespace dorvel::tools::view {

FileWatch::FileWatch(std::filesystem::path root, std::vector<std::string> phone_paths)
    : root_(std::move(root)), paths_(std::move(phone_paths)) {
  // The first look counts as reported, so files present at the start are not given as changes.
  reported_ = last_ = Look();
}

// Yields nothing when the path does not resolve, stat fails or the entry is not a regular file.
// The inode and change time catch a file replaced by rename even with the same size and mtime.
std::optional<FileWatch::Seen> FileWatch::LookAt(const std::string& phone_path) const {
  // Resolved afresh each time: a file may appear under another spelling of
  // its name, as the phone's case-insensitive lookup would find it.
  const std::optional<std::filesystem::path> host =
      sim::ResolvePhonePath(root_, phone_path, sim::Lookup::kExisting);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Seen{static_cast<std::uintmax_t>(st.st_size),
              std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
              std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec,
              static_cast<std::uintmax_t>(st.st_ino)};
}

FileWatch::Snapshot FileWatch::Look() const {
  Snapshot now;
  for (const std::string& path : paths_) now.push_back(LookAt(path));
  return now;
}

std::vector<std::string> FileWatch::Changed() {
  std::vector<std::string> changed;
  const Snapshot now = Look();
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    // A file is given only when it differs from what was reported and looks the same as on the
    // previous call. A file changing during call one shows up on call two, if it stayed still in
    // between.
    if (now[i] != reported_[i] && now[i] == last_[i]) {
      changed.push_back(paths_[i]);
      reported_[i] = now[i];
    }
  }
  last_ = now;
  return changed;
}

// Changes since `before` count as seen and reported, so Changed never gives them.
void FileWatch::Absorb(const Snapshot& before) {
  const Snapshot now = Look();
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    if (now[i] != before[i]) reported_[i] = last_[i] = now[i];
  }
}

// The order here fixes each file's index in every Snapshot.
std::vector<std::string> AnnouncedFiles() {
  return {kSettingsPathDrive4, kSettingsPathDrive0, NamesFilePath(1), NamesFilePath(0),
          kRemindersFilePath};
}

}  // namespace dorvel::tools::view
