// Resolution of phone paths inside the phone folder. The memory card of the
// phone ignores letter case, the host's file system does not; the matching
// here bridges the two and is also the guard that keeps every file access
// of the program inside the phone folder.
#include "sim/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "sim/text.h"

namespace dorvel::sim {
namespace fs = std::filesystem;

namespace {

bool IsValidComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Canonical form of an existing path, if it stays inside root.
std::optional<fs::path> CanonicalInside(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec || !IsInside(root, canonical)) return std::nullopt;
  return canonical;
}

// Everything that can change what a folder's names resolve to or what its
// files hold. IN_CLOSE_WRITE as well as IN_MODIFY: a file written through a
// memory mapping reports only its close.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr std::uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool IsValidDriveName(std::string_view drive) {
  return IsValidComponent(drive) && drive.find(':') == std::string_view::npos &&
         drive.find('\\') == std::string_view::npos;
}

std::optional<PhonePath> ParsePhonePath(std::string_view path) {
  const std::size_t colon = path.find(':');
  if (colon == std::string_view::npos || colon + 1 >= path.size() || path[colon + 1] != '\\')
    return std::nullopt;
  PhonePath parsed;
  parsed.drive = std::string(path.substr(0, colon));
  if (!IsValidDriveName(parsed.drive)) return std::nullopt;
  std::string_view rest = path.substr(colon + 2);
  while (true) {
    const std::size_t sep = rest.find('\\');
    std::string_view name = rest.substr(0, sep);
    if (!IsValidComponent(name)) return std::nullopt;
    parsed.components.emplace_back(name);
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return parsed;
}

bool IsInside(const fs::path& root, const fs::path& path) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

std::optional<fs::path> ResolvePhonePath(const fs::path& root, const PhonePath& path,
                                         Lookup lookup) {
  Drives drives(root, /*watch=*/false);
  return drives.Resolve(path, lookup);
}

std::optional<fs::path> ResolvePhonePath(const fs::path& root, std::string_view path,
                                         Lookup lookup) {
  std::optional<PhonePath> parsed = ParsePhonePath(path);
  if (!parsed) return std::nullopt;
  return ResolvePhonePath(root, *parsed, lookup);
}

// --------------------------------------------------------------- Drives ----

Drives::Drives(fs::path root, bool watch) : root_(std::move(root)) {
  if (watch && !root_.empty()) inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

Drives::~Drives() {
  if (inotify_ >= 0) close(inotify_);
}

namespace {

Drives::EntryType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return Drives::EntryType::kFile;
  if (S_ISDIR(mode)) return Drives::EntryType::kFolder;
  if (S_ISLNK(mode)) return Drives::EntryType::kLink;
  return Drives::EntryType::kOther;
}

// The type readdir reports, or from the disk where it reports none.
Drives::EntryType TypeOfEntry(int dir_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return Drives::EntryType::kFile;
    case DT_DIR: return Drives::EntryType::kFolder;
    case DT_LNK: return Drives::EntryType::kLink;
    case DT_UNKNOWN: break;
    default: return Drives::EntryType::kOther;
  }
  struct stat st {};
  if (fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Drives::EntryType::kOther;
  return TypeOfMode(st.st_mode);
}

// Calls `take(name, type)` for each entry of `folder` but "." and "..".
template <typename Take>
void ListFolder(const fs::path& folder, Take take) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    take(name, TypeOfEntry(dirfd(dir.get()), *entry));
  }
}

}  // namespace

Drives::Folder* Drives::Watched(const fs::path& folder) {
  auto [it, added] = folders_.try_emplace(folder.native());
  if (added) {
    if (inotify_ >= 0) {
      const int watch = inotify_add_watch(inotify_, folder.c_str(), kWatchMask);
      // One folder reached under two paths (a bind mount) gets the same
      // descriptor; only the first path is watched, the other is read from
      // the disk.
      if (watch >= 0 && watches_.try_emplace(watch, folder.native()).second)
        it->second.watch = watch;
    }
    if (it->second.watch < 0) ++unwatched_;
  }
  return &it->second;
}

void Drives::Index(const fs::path& folder, Folder& entry) {
  entry.names.clear();
  entry.folded.clear();
  ListFolder(folder, [&](std::string_view name, EntryType type) {
    entry.names.emplace(name, type);
    auto [first, added] = entry.folded.try_emplace(AsciiLower(name), name);
    if (!added && name < first->second) first->second = name;
  });
  entry.indexed = true;
}

// The entry of `folder` that `name` denotes: the exact name if present,
// else the first entry in byte order that equals it without regard to case.
std::optional<Drives::Entry> Drives::Match(const fs::path& folder, const std::string& name) {
  Folder* watched = Watched(folder);
  if (watched->watch >= 0) {
    if (!watched->indexed) Index(folder, *watched);
    if (auto exact = watched->names.find(name); exact != watched->names.end())
      return Entry{name, exact->second};
    auto folded = watched->folded.find(AsciiLower(name));
    if (folded == watched->folded.end()) return std::nullopt;
    return Entry{folded->second, watched->names.at(folded->second)};
  }
  // Not watched: from the disk, the exact name first.
  struct stat st {};
  if (lstat((folder / name).c_str(), &st) == 0) return Entry{name, TypeOfMode(st.st_mode)};
  const std::string wanted = AsciiLower(name);
  std::optional<Entry> best;
  ListFolder(folder, [&](std::string_view entry, EntryType type) {
    if (AsciiLower(entry) != wanted) return;
    if (!best || entry < best->name) best = Entry{std::string(entry), type};
  });
  return best;
}

// Watches every folder on the way from the root to a symbolic link's
// target, so that a change anywhere along it is seen.
void Drives::WatchChain(const fs::path& target) {
  if (inotify_ < 0) return;
  fs::path folder = canonical_root_;
  const fs::path below = target.parent_path().lexically_relative(canonical_root_);
  Watched(folder);
  for (const fs::path& name : below) {
    if (name == ".") continue;
    folder /= name;
    Watched(folder);
  }
}

void Drives::Forget(const std::string& folder) {
  const std::string below = folder + '/';
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (it->first == folder || it->first.starts_with(below)) {
      if (it->second.watch >= 0) {
        inotify_rm_watch(inotify_, it->second.watch);
        watches_.erase(it->second.watch);
      } else {
        --unwatched_;
      }
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

const Drives::Changes& Drives::Refresh() {
  changes_.any = unwatched_ > 0;  // folders read from the disk may hold anything new
  changes_.everything = false;
  changes_.files.clear();
  if (inotify_ >= 0) {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t got = read(inotify_, buffer, sizeof buffer);
      if (got <= 0) break;  // EAGAIN: nothing more
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        TakeEvent(*event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  if (changes_.any) ++generation_;
  return changes_;
}

void Drives::TakeEvent(const inotify_event& event) {
  changes_.any = true;
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    // Changes were lost: every index is listed again, every file counts as changed.
    for (auto& [path, folder] : folders_) folder.indexed = false;
    changes_.everything = true;
    return;
  }
  const auto watched = watches_.find(event.wd);
  if (watched == watches_.end()) return;  // a watch already forgotten
  const std::string folder = watched->second;
  if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
    // The folder went away or moved: what lay below it now has other
    // paths, or none.
    Forget(folder);
    changes_.everything = true;
    return;
  }
  Folder& entry = folders_[folder];
  if (event.len == 0) {  // the folder's own attributes: it may have become unreadable
    entry.indexed = false;
    return;
  }
  const std::string path = folder + '/' + event.name;
  if ((event.mask & kNameChanges) != 0) entry.indexed = false;
  if ((event.mask & IN_ISDIR) != 0) {
    if ((event.mask & kNameChanges) != 0) {
      Forget(path);
      changes_.everything = true;
    }
    return;
  }
  changes_.files.push_back(path);
}

std::optional<fs::path> Drives::Resolve(const PhonePath& path, Lookup lookup) {
  if (root_.empty()) return std::nullopt;
  std::error_code ec;
  if (canonical_root_.empty()) {
    fs::path canonical = fs::canonical(root_, ec);
    if (ec || !fs::is_directory(canonical, ec)) return std::nullopt;
    canonical_root_ = std::move(canonical);
  }

  std::vector<std::string_view> names;
  names.reserve(path.components.size() + 1);
  names.push_back(path.drive);
  names.insert(names.end(), path.components.begin(), path.components.end());

  fs::path current = canonical_root_;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const std::string name(names[i]);
    std::optional<Entry> entry = Match(current, name);
    if (!entry) {
      if (lookup == Lookup::kExisting) return std::nullopt;
      if (last) return current / name;
      if (lookup == Lookup::kCreateFile) return std::nullopt;
      // kCreateFolders: the host makes the folder, spelled as given.
      if (!fs::create_directory(current / name, ec) && ec) return std::nullopt;
      current /= name;
      continue;
    }
    fs::path candidate = current / entry->name;
    // `current` is canonical, so a plain entry keeps the path canonical and
    // inside the root; only a symbolic link needs resolving and checking.
    if (entry->type == EntryType::kLink) {
      if (!fs::exists(candidate, ec)) return std::nullopt;  // a dangling link
      std::optional<fs::path> inside = CanonicalInside(canonical_root_, candidate);
      if (!inside) return std::nullopt;
      WatchChain(*inside);
      if (!last && !fs::is_directory(*inside, ec)) return std::nullopt;
      current = *std::move(inside);
      continue;
    }
    if (!last && entry->type != EntryType::kFolder) return std::nullopt;
    current = std::move(candidate);
  }
  return current;
}

std::optional<fs::path> Drives::Resolve(std::string_view path, Lookup lookup) {
  std::optional<PhonePath> parsed = ParsePhonePath(path);
  if (!parsed) return std::nullopt;
  return Resolve(*parsed, lookup);
}

}  // namespace dorvel::sim
