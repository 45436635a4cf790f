// Whole-file reading and atomic rewriting for the host tools (see host_files.h).
#include "tools/config/host_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "sim/host_io.h"

namespace dorvel::tools {

namespace fs = std::filesystem;

std::optional<std::vector<unsigned char>> ReadWholeFile(const fs::path& path, std::string& error) {
  std::optional<std::string> bytes = sim::ReadHostFile(path, error);
  if (!bytes) return std::nullopt;
  return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

std::optional<std::string> ReadStandardInput(std::string& error) {
  std::optional<std::string> bytes = sim::ReadDescriptor(STDIN_FILENO, error);
  if (!bytes) error = "standard input: " + error;
  return bytes;
}

std::optional<std::string> ReadInput(const std::string& file, std::string& error) {
  if (file == "-") return ReadStandardInput(error);
  return sim::ReadHostFile(file, error);
}

std::string InputLabel(const std::string& file) { return file == "-" ? "<stdin>" : file; }

std::optional<fs::path> FinalLinkTarget(const fs::path& requested, std::string& error) {
  // The kernel's own limit on links followed while resolving one path.
  constexpr int kMaxLinks = 40;
  fs::path path = requested;
  std::error_code ec;
  for (int followed = 0; fs::is_symlink(fs::symlink_status(path, ec)); ++followed) {
    if (followed == kMaxLinks) {
      error = requested.string() + ": too many levels of symbolic links";
      return std::nullopt;
    }
    fs::path target = fs::read_symlink(path, ec);
    if (ec) {
      error = path.string() + ": cannot read the link (" + ec.message() + ")";
      return std::nullopt;
    }
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";

// ".NAME.PID.tmp": the temporary name of a write of NAME by process PID.
std::string TemporaryName(const std::string& name, long pid) {
  return "." + name + "." + std::to_string(pid) + std::string(kTemporarySuffix);
}

// Removes the temporary names of writes of `name` in `folder` whose process
// is gone: such a write was killed between linking its file and renaming it.
void RemoveStaleTemporaries(const fs::path& folder, const std::string& name) {
  const std::string prefix = "." + name + ".";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() <= prefix.size() + kTemporarySuffix.size() || !entry.starts_with(prefix) ||
        !entry.ends_with(kTemporarySuffix))
      continue;
    const std::string digits = entry.substr(
        prefix.size(), entry.size() - prefix.size() - kTemporarySuffix.size());
    if (digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const long pid = std::stol(digits);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      ::unlink(it->path().c_str());
  }
}

// Holds back every catchable signal while it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

bool WriteAll(int fd, std::span<const unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const fs::path& requested, std::span<const unsigned char> bytes,
                         std::string& error) {
  std::optional<fs::path> target = FinalLinkTarget(requested, error);
  if (!target) return false;
  const fs::path path = *target;
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";

  // The new file takes the old one's permission bits; a new file gets the
  // usual 0666 less the umask, as a plain open() would give it.
  mode_t mode = 0;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  const std::string name = path.filename().string();
  RemoveStaleTemporaries(folder, name);
  const fs::path temporary = folder / TemporaryName(name, static_cast<long>(::getpid()));
  // A name of ours left by an earlier process with this same number.
  ::unlink(temporary.c_str());

  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      error = folder.string() + ": cannot create a temporary file (" + std::strerror(errno) + ")";
      return false;
    }
  }
  auto fail = [&](const std::string& what) {
    const int saved = errno;
    if (fd >= 0) ::close(fd);
    if (!unnamed) ::unlink(temporary.c_str());
    error = what + " (" + std::strerror(saved) + ")";
    return false;
  };
  if (!WriteAll(fd, bytes)) return fail(path.string() + ": writing the new file failed");
  if (::fchmod(fd, mode) != 0) return fail(path.string() + ": cannot set permissions");
  if (::fsync(fd) != 0) return fail(path.string() + ": cannot flush the new file");

  SignalsHeld held;
  if (unnamed) {
    // linkat(AT_EMPTY_PATH) needs a privilege; the descriptor's entry in
    // /proc does not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
        ::linkat(fd, "", AT_FDCWD, temporary.c_str(), AT_EMPTY_PATH) != 0)
      return fail(folder.string() + ": cannot name the new file");
  }
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    error = path.string() + ": closing the new file failed (" + std::strerror(saved) + ")";
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    error = path.string() + ": cannot replace the file (" + std::strerror(saved) + ")";
    return false;
  }
  return true;
}

std::optional<fs::path> LocateFile(const std::string& root, const std::string& file,
                                   sim::Lookup lookup, std::string& error) {
  if (root.empty()) return fs::path(file);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    error = root + ": no such phone folder";
    return std::nullopt;
  }
  if (!sim::ParsePhonePath(file)) {
    error = "\"" + file + "\" is not a phone path such as 4:\\ZBin\\etc\\Dorvel_ex.bcfg";
    return std::nullopt;
  }
  auto found = sim::ResolvePhonePath(root, file, lookup);
  if (!found) {
    error = file + ": " +
            (lookup == sim::Lookup::kExisting ? "no such file in the phone folder "
                                              : "cannot be placed in the phone folder ") +
            root;
    return std::nullopt;
  }
  return found;
}

}  // namespace dorvel::tools
