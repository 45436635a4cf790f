// Resolution of phone paths inside the phone folder. The memory card of the
// phone ignores letter case, the host's file system does not; the matching
// here bridges the two and is also the guard that keeps every file access
// of the program inside the phone folder.
#include "sim/drives.h"

#include <algorithm>

#include "sim/text.h"

namespace dorvel::sim {
namespace fs = std::filesystem;

namespace {

bool IsValidComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The entry of `folder` that `name` denotes: the exact name if present,
// else the first entry in byte order that equals it without regard to case.
std::optional<std::string> MatchEntry(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(folder / name, ec))) return name;
  const std::string wanted = AsciiLower(name);
  std::optional<std::string> best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (AsciiLower(entry) != wanted) continue;
    if (!best || entry < *best) best = std::move(entry);
  }
  return best;
}

// Canonical form of an existing path, if it stays inside root.
std::optional<fs::path> CanonicalInside(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec || !IsInside(root, canonical)) return std::nullopt;
  return canonical;
}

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
  if (root.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec || !fs::is_directory(canonical_root, ec)) return std::nullopt;

  std::vector<std::string> names;
  names.push_back(path.drive);
  names.insert(names.end(), path.components.begin(), path.components.end());

  fs::path current = canonical_root;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    std::optional<std::string> entry = MatchEntry(current, names[i]);
    if (!entry) {
      if (lookup == Lookup::kExisting) return std::nullopt;
      if (last) return current / names[i];
      if (lookup == Lookup::kCreateFile) return std::nullopt;
      // kCreateFolders: the host makes the folder, spelled as given.
      if (!fs::create_directory(current / names[i], ec) && ec) return std::nullopt;
      current /= names[i];
      continue;
    }
    fs::path candidate = current / *entry;
    // `current` is canonical, so a plain entry keeps the path canonical and
    // inside the root; only a symbolic link needs resolving and checking.
    // This keeps the lookup of a glyph file at a few system calls.
    const fs::file_status status = fs::symlink_status(candidate, ec);
    if (fs::is_symlink(status)) {
      if (!fs::exists(candidate, ec)) return std::nullopt;  // a dangling link
      std::optional<fs::path> inside = CanonicalInside(canonical_root, candidate);
      if (!inside) return std::nullopt;
      if (!last && !fs::is_directory(*inside, ec)) return std::nullopt;
      current = *std::move(inside);
      continue;
    }
    if (!fs::exists(status)) return std::nullopt;
    if (!last && !fs::is_directory(status)) return std::nullopt;
    current = std::move(candidate);
  }
  return current;
}

std::optional<fs::path> ResolvePhonePath(const fs::path& root, std::string_view path,
                                         Lookup lookup) {
  std::optional<PhonePath> parsed = ParsePhonePath(path);
  if (!parsed) return std::nullopt;
  return ResolvePhonePath(root, *parsed, lookup);
}

}  // namespace dorvel::sim
