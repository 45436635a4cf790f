// Phone paths and the phone folder. A phone path such as
// "4:\ZBin\etc\jmena.cfg" names the file DIR/4/ZBin/etc/jmena.cfg of the
// phone folder DIR. Names are matched without regard to ASCII letter case,
// as on the phone's memory card, and no path ever reaches outside DIR.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct inotify_event;

namespace dorvel::sim {

// A phone path split into its drive name and the names below it.
struct PhonePath {
  std::string drive;                    // "4"
  std::vector<std::string> components;  // {"ZBin", "etc", "jmena.cfg"}
};

// Splits "DRIVE:\name\name...". Fails (nullopt) without a drive prefix, and
// for an empty, "." or ".." component or a component holding '/' or a NUL.
std::optional<PhonePath> ParsePhonePath(std::string_view path);

// A drive name: not empty, not "." or "..", and free of ':', '\', '/', NUL.
bool IsValidDriveName(std::string_view drive);

enum class Lookup {
  kExisting,       // every name must exist; the result exists
  kCreateFile,     // folders must exist; the last name may be new
  kCreateFolders,  // missing folders are created (the host's own act)
};

// Where a phone path lives in the phone folder `root`, or nullopt when it
// names nothing there. Each name matches a folder entry exactly or, failing
// that, the first entry in byte order that equals it without regard to
// ASCII case; a new last name keeps the spelling given. Results are
// canonical and inside the canonical root, so symbolic links that lead out
// of the phone folder resolve to nothing; so does a dangling link as the
// last name of kCreateFile (creating through it could write anywhere).
std::optional<std::filesystem::path> ResolvePhonePath(const std::filesystem::path& root,
                                                      const PhonePath& path, Lookup lookup);
std::optional<std::filesystem::path> ResolvePhonePath(const std::filesystem::path& root,
                                                      std::string_view path, Lookup lookup);

// Whether `path` is `root` or lies below it (both canonical).
bool IsInside(const std::filesystem::path& root, const std::filesystem::path& path);

// The phone folder of a running phone. Resolve gives the same answers as
// ResolvePhonePath, but each folder it passes is listed once into an index
// of its names (so a lookup costs the same whatever the spelling and the
// folder's size) and watched for changes with inotify. Refresh takes in what
// changed on the host since the last call: the folders whose names changed
// are listed again at their next use, and the files that changed are
// reported, so the phone can keep decoded images until their file changes.
//
// Where a folder cannot be watched (no inotify, or the host's limit of
// watches reached), nothing about it is kept: each Refresh counts as a
// change of everything, and its names are looked up on the disk.
//
// A change is seen when it happens inside a watched folder: a file added,
// removed, renamed, written, closed after writing, or its attributes
// changed. Not seen: a write through another hard link outside the phone
// folder, and a symbolic link inside the folder whose text passes through
// a link outside it that is changed (the target is taken as it was when
// first resolved).
class Drives {
 public:
  enum class EntryType : unsigned char { kFile, kFolder, kLink, kOther };

  // What Refresh found.
  struct Changes {
    bool any = false;         // something changed: resolutions may differ
    bool everything = false;  // any file may have changed: changes were lost
    std::vector<std::string> files;  // host paths of files that changed
  };

  // `watch` false: a one-shot lookup (nothing is watched or kept).
  explicit Drives(std::filesystem::path root, bool watch = true);
  ~Drives();
  Drives(const Drives&) = delete;
  Drives& operator=(const Drives&) = delete;

  const std::filesystem::path& root() const { return root_; }

  std::optional<std::filesystem::path> Resolve(const PhonePath& path, Lookup lookup);
  std::optional<std::filesystem::path> Resolve(std::string_view path, Lookup lookup);

  // Reads the changes reported since the last call; without any, one system
  // call. The result stays valid until the next call.
  const Changes& Refresh();

  // Grows with every change Refresh finds: a resolution made at one
  // generation holds for as long as the generation stays the same.
  unsigned long generation() const { return generation_; }
  // Counts as a change of everything: for changes the watches cannot see
  // (the phone's own settings, such as unreadable files).
  void Invalidate() { ++generation_; }

 private:
  struct Entry {
    std::string name;  // as on the disk
    EntryType type;
  };
  struct Folder {
    int watch = -1;        // inotify watch descriptor; -1: not watched
    bool indexed = false;  // names below are current
    std::unordered_map<std::string, EntryType> names;
    std::unordered_map<std::string, std::string> folded;  // lower case -> first in byte order
  };

  std::optional<Entry> Match(const std::filesystem::path& folder, const std::string& name);
  Folder* Watched(const std::filesystem::path& folder);
  void Index(const std::filesystem::path& folder, Folder& entry);
  void WatchChain(const std::filesystem::path& canonical);
  void Forget(const std::string& folder);  // the folder and every folder below it
  void TakeEvent(const inotify_event& event);

  std::filesystem::path root_;
  std::filesystem::path canonical_root_;  // empty until the root exists
  int inotify_ = -1;
  int unwatched_ = 0;  // folders in folders_ without a watch
  unsigned long generation_ = 1;
  std::unordered_map<std::string, Folder> folders_;  // by canonical host path
  std::unordered_map<int, std::string> watches_;     // descriptor -> folder
  Changes changes_;
};

}  // namespace dorvel::sim
