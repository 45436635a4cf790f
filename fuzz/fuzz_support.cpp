// Scratch folders and input splitting for the fuzz targets (fuzz_support.h).
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace dorvel::fuzz {

namespace fs = std::filesystem;

namespace {

// Made once, by the static in ScratchFolder; its destructor removes the folder and everything in
// it when the process ends normally.
struct Scratch {
  fs::path path;
  Scratch() {
    std::error_code ec;
    fs::path base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) base = fs::temp_directory_path(ec);
    std::string templ = (base / "dorvel-fuzz-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer;
    // the result is a new folder no other process shares.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = templ;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

const fs::path& ScratchFolder() {
  // A function-local static, so the folder is created on the first call and every later call
  // returns the same path.
  static Scratch scratch;
  return scratch.path;
}

void ClearFolder(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A test may have taken permissions away; removal needs them back.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add |
                                                          fs::perm_options::nofollow, ec);
    fs::remove_all(it->path(), ec);
  }
}

void WriteFile(const fs::path& file, std::string_view bytes) {
  // Straight to the system: targets write their files for every input.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Only a missing folder leads to creating the parents and one retry; any other open failure
  // returns with nothing written.
  if (fd == -1 && errno == ENOENT && file.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (fd == -1) return;
  for (std::size_t put = 0; put < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    // An interrupted write is retried; a zero or failed write stops the loop, leaving the file
    // short.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::vector<std::string_view> SplitParts(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  // The loop stops one part early, so the last part keeps the rest, separators included: with
  // count 2, "a\n@@\nb\n@@\nc" gives "a" and "b\n@@\nc".
  while (parts.size() + 1 < count) {
    const std::size_t at = input.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(input);
  // Pads with empty views when the input had fewer separators.
  parts.resize(count);
  return parts;
}

}  // namespace dorvel::fuzz
