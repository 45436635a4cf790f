// Phone paths and the phone folder. A phone path such as
// "4:\ZBin\etc\jmena.cfg" names the file DIR/4/ZBin/etc/jmena.cfg of the
// phone folder DIR. Names are matched without regard to ASCII letter case,
// as on the phone's memory card, and no path ever reaches outside DIR.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace dorvel::sim
