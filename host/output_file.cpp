// The one way outputs are written (see output_file.h).
#include "host/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <streambuf>

namespace dorvel::host {

namespace fs = std::filesystem;

namespace {

// Bytes gathered before a write to the system: large enough that a 200 MB
// day file goes out in a few thousand calls.
constexpr std::size_t kPiece = 1 << 16;

std::string Reason(int error_number) { return std::strerror(error_number); }

// A write to a pipe whose reader has gone. The process ends as the signal
// ends it when it is not ignored: quietly, with the status a shell expects
// of `... | head`.
[[noreturn]] void EndOnBrokenPipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);
}

// Writes all of `bytes` to `fd`; the error number of the failure, or 0.
int WriteAll(int fd, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) EndOnBrokenPipe();
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// ------------------------------------------------------ standard output --

// std::cout's buffer once InstallStandardOutput ran: write(2) on
// descriptor 1, with the first failure kept.
class StandardOutputBuffer : public std::streambuf {
 public:
  StandardOutputBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
  int error() const { return error_; }
  bool said() const { return said_; }
  void MarkSaid() { said_ = true; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto size = static_cast<std::size_t>(n);
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
      std::memcpy(pptr(), s, size);
      pbump(static_cast<int>(n));
      return n;
    }
    if (!Drain()) return 0;
    if (size < sizeof buffer_) {
      std::memcpy(pptr(), s, size);
      pbump(static_cast<int>(n));
      return n;
    }
    if (!Send(s, size)) return 0;
    return n;
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
    return Send(buffer_, size);
  }
  bool Send(const char* bytes, std::size_t size) {
    if (error_ != 0) return false;
    error_ = WriteAll(STDOUT_FILENO, bytes, size);
    return error_ == 0;
  }

  char buffer_[kPiece];
  int error_ = 0;
  bool said_ = false;
};

StandardOutputBuffer* g_standard_output = nullptr;

// ------------------------------------------------------ temporary files --

constexpr std::string_view kTemporarySuffix = ".tmp";

// ".NAME.TAG.tmp": the temporary name of a write of NAME; TAG is digits.
std::string TemporaryName(const std::string& name, const std::string& tag) {
  return "." + name + "." + tag + std::string(kTemporarySuffix);
}

// The NAME of a temporary name ".NAME.TAG.tmp", or nothing.
std::optional<std::string> TemporaryOf(const std::string& entry) {
  if (entry.size() < 1 + 1 + 1 + 1 + kTemporarySuffix.size() || entry.front() != '.' ||
      !entry.ends_with(kTemporarySuffix))
    return std::nullopt;
  const std::string inner = entry.substr(1, entry.size() - 1 - kTemporarySuffix.size());
  const std::size_t dot = inner.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == inner.size()) return std::nullopt;
  if (inner.find_first_not_of("0123456789", dot + 1) != std::string::npos) return std::nullopt;
  return inner.substr(0, dot);
}

// Whether the file at `path` is a temporary file whose writer is gone: a
// regular file whose lock can be taken. With `remove`, such a file is
// removed while the lock is held (and only when the name still leads to
// the file that was locked).
bool Abandoned(const fs::path& path, bool remove) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat held {};
  bool abandoned = false;
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat named {};
    abandoned = ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
                named.st_dev == held.st_dev;
    if (abandoned && remove) ::unlink(path.c_str());
  }
  ::close(fd);
  return abandoned;
}

// The temporary names in each folder, by the name they were written for,
// as a listing of the folder found them. A process writing thousands of
// frames into one folder must not list it for each, yet one that lives on
// (a run with a script, a live view, many commands in one process) must
// see a temporary a killed write left there since: a listing holds while
// the folder is unchanged since it was made or since this process's own
// last write there (NoteOwnWrite).
struct FolderListing {
  struct stat seen {};
  std::map<std::string, std::vector<fs::path>> names;
};

std::map<fs::path, FolderListing>& Listings() {
  static std::map<fs::path, FolderListing> listings;
  return listings;
}

bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

const std::map<std::string, std::vector<fs::path>>& TemporariesIn(const fs::path& folder) {
  struct stat now {};
  if (::stat(folder.c_str(), &now) != 0) {
    Listings().erase(folder);
    static const std::map<std::string, std::vector<fs::path>> none;
    return none;
  }
  FolderListing& listing = Listings()[folder];
  if (SameState(listing.seen, now)) return listing.names;
  listing.seen = now;
  listing.names.clear();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto name = TemporaryOf(it->path().filename().string()))
      listing.names[*name].push_back(it->path());
  }
  return listing.names;
}

// This process has just put a file into `folder` by a rename, which changes
// the folder but none of the temporary names a listing holds: a listing
// made before holds on.
void NoteOwnWrite(const fs::path& folder) {
  auto found = Listings().find(folder);
  if (found == Listings().end()) return;
  struct stat now {};
  if (::stat(folder.c_str(), &now) == 0) found->second.seen = now;
}

// Removes the temporary files of writes of `name` in `folder` whose
// writers are gone.
void RemoveAbandoned(const fs::path& folder, const std::string& name) {
  const auto& names = TemporariesIn(folder);
  auto found = names.find(name);
  if (found == names.end()) return;
  for (const fs::path& path : found->second) Abandoned(path, true);
}

// Holds back every catchable signal while it lives: a Ctrl-C between
// naming the temporary file and renaming it would leave the name behind.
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

// The descriptor a name such as /dev/fd/3 stands for; none for other names.
std::optional<int> DescriptorNamed(std::string_view target) {
  if (target == "-" || target == "/dev/stdout") return STDOUT_FILENO;
  if (target == "/dev/stderr") return STDERR_FILENO;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!target.starts_with(prefix)) continue;
    const std::string_view digits = target.substr(prefix.size());
    int fd = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return {};
    return fd;
  }
  return {};
}

// Where a write through `path` lands: the end of its chain of symbolic
// links (relative links resolved from the folder of the link).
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

}  // namespace

// ------------------------------------------------------------ OutputFile --

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& target, std::string& error) {
  std::unique_ptr<OutputFile> out(
      new OutputFile(target == "-" ? std::string("standard output") : target));
  if (target.empty()) {
    error = "no file named";
    return nullptr;
  }
  if (std::optional<int> fd = DescriptorNamed(target)) {
    if (*fd == STDOUT_FILENO) {
      out->kind_ = Kind::kStandardOutput;
      return out;
    }
    const int flags = ::fcntl(*fd, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) {
      error = target + ": descriptor " + std::to_string(*fd) + " is not open for writing";
      return nullptr;
    }
    out->kind_ = Kind::kDescriptor;
    out->fd_ = *fd;
    if (*fd == STDERR_FILENO) std::cerr.flush();
    return out;
  }

  std::optional<fs::path> path = FinalLinkTarget(target, error);
  if (!path) return nullptr;
  struct stat old {};
  const bool exists = ::stat(path->c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    error = target + ": " + Reason(errno);
    return nullptr;
  }
  if (exists && S_ISDIR(old.st_mode)) {
    error = target + ": is a folder, not a file";
    return nullptr;
  }
  if (exists && !S_ISREG(old.st_mode)) {
    // A device, a FIFO: written as it is. A FIFO that nobody reads would
    // hold the command for ever; it is refused instead.
    const int fd = ::open(path->c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      error = target + ": cannot be written (" +
              (errno == ENXIO && S_ISFIFO(old.st_mode) ? std::string("a FIFO that nobody reads")
                                                       : Reason(errno)) +
              ")";
      return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    out->kind_ = Kind::kInPlace;
    out->fd_ = fd;
    out->own_fd_ = true;
    return out;
  }
  // A file the user may not write is refused, as the system answers for
  // that user: the rename below would otherwise go around its mode.
  if (exists && ::access(path->c_str(), W_OK) != 0) {
    error = target + ": may not be written (" + Reason(errno) + "); nothing was written";
    return nullptr;
  }

  out->kind_ = Kind::kAtomic;
  out->target_ = *path;
  fs::path folder = path->parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = path->filename().string();
  RemoveAbandoned(folder, name);

  // The new file takes the old one's permission bits; a new file gets the
  // usual 0666 less the umask, as a plain open() would give it.
  mode_t mode = 0;
  if (exists) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  auto fail = [&](const std::string& what, int error_number) {
    error = target + ": " + what + " (" + Reason(error_number) + ")";
    out->Discard();
    return nullptr;
  };
  const std::string pid = std::to_string(static_cast<long>(::getpid()));

  // The new bytes go into an unnamed file (O_TMPFILE), which the kernel
  // discards whatever ends the command, even SIGKILL; it gets a name only
  // for the moment of the rename. Where the file system has no unnamed
  // files, it is named at once.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    out->fd_ = fd;
    out->own_fd_ = true;
    if (::flock(fd, LOCK_EX) != 0) return fail("cannot lock the temporary file", errno);
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    for (int attempt = 0; fd < 0; ++attempt) {
      if (attempt == 100) return fail("cannot name a temporary file", EEXIST);
      const fs::path temporary =
          folder / TemporaryName(name, pid + (attempt == 0 ? "" : std::to_string(attempt)));
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return fail("cannot write in the folder '" + folder.string() + "'", errno);
      }
      out->fd_ = fd;
      out->own_fd_ = true;
      out->temporary_ = temporary;
      out->named_ = true;
      if (::flock(fd, LOCK_EX) != 0) return fail("cannot lock the temporary file", errno);
      // Another write's clean-up may have taken the name between its
      // creation and the lock: then it is no longer ours.
      struct stat held {}, named {};
      if (::fstat(fd, &held) != 0 || ::lstat(temporary.c_str(), &named) != 0 ||
          held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
        ::close(fd);
        out->fd_ = -1;
        out->named_ = false;
        fd = -1;
      }
    }
  } else {
    return fail("cannot write in the folder '" + folder.string() + "'", errno);
  }
  if (exists) {
    // Owner and group first: a change of owner clears the set-ID bits.
    struct stat now {};
    if (::fstat(out->fd_, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(out->fd_, old.st_uid, old.st_gid) != 0)
      return fail("the new file cannot keep the owner and group of the old one", errno);
  }
  if (::fchmod(out->fd_, mode) != 0) return fail("cannot set the permissions", errno);
  if (!out->named_) out->temporary_ = folder / TemporaryName(name, pid);
  return out;
}

OutputFile::~OutputFile() {
  if (!finished_) Discard();
}

void OutputFile::Discard() {
  if (kind_ == Kind::kAtomic) {
    if (named_) ::unlink(temporary_.c_str());
    named_ = false;
  }
  if (own_fd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  own_fd_ = false;
}

bool OutputFile::Fail(const std::string& what, int error_number) {
  if (error_.empty()) error_ = name_ + ": " + what + " (" + Reason(error_number) + ")";
  return false;
}

bool OutputFile::Write(std::string_view bytes) {
  if (!error_.empty()) return false;
  if (kind_ == Kind::kStandardOutput) {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(std::cout);
  }
  if (buffer_.size() + bytes.size() < kPiece) {
    buffer_.append(bytes);
    return true;
  }
  if (!Flush()) return false;
  if (bytes.size() < kPiece) {
    buffer_.append(bytes);
    return true;
  }
  if (const int failed = WriteAll(fd_, bytes.data(), bytes.size()))
    return Fail("writing failed", failed);
  return true;
}

bool OutputFile::Flush() {
  if (buffer_.empty()) return true;
  const int failed = WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  if (failed != 0) return Fail("writing failed", failed);
  return true;
}

bool OutputFile::Finish(std::string& error) {
  if (finished_) return error_.empty();
  finished_ = true;
  if (kind_ == Kind::kStandardOutput) {
    std::string why;
    if (!FlushStandardOutput(why)) {
      error = why.empty() ? "standard output: writing failed" : why;
      return false;
    }
    return true;
  }
  if (!Flush()) {
    error = error_;
    Discard();
    return false;
  }
  if (kind_ == Kind::kDescriptor || kind_ == Kind::kInPlace) {
    if (own_fd_ && ::close(fd_) != 0) {
      Fail("writing failed", errno);
      fd_ = -1;
      error = error_;
      return false;
    }
    fd_ = -1;
    return true;
  }
  if (::fsync(fd_) != 0) {
    Fail("cannot flush the new file to the disk", errno);
    error = error_;
    Discard();
    return false;
  }
  {
    SignalsHeld held;
    if (!named_) {
      // linkat(AT_EMPTY_PATH) needs a privilege; the descriptor's entry in
      // /proc does not. A name of ours left by an earlier process with
      // this number was removed above if its writer is gone; one that is
      // still held makes the next name be tried.
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      const std::string name = target_.filename().string();
      fs::path folder = temporary_.parent_path();
      const std::string pid = std::to_string(static_cast<long>(::getpid()));
      for (int attempt = 0;; ++attempt) {
        temporary_ = folder / TemporaryName(name, pid + (attempt == 0 ? "" : std::to_string(attempt)));
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd_, "", AT_FDCWD, temporary_.c_str(), AT_EMPTY_PATH) == 0) {
          named_ = true;
          break;
        }
        if (errno != EEXIST || attempt == 100) {
          Fail("cannot name the new file", errno);
          error = error_;
          Discard();
          return false;
        }
        Abandoned(temporary_, true);
      }
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      Fail("cannot replace the file", errno);
      error = error_;
      Discard();
      return false;
    }
    named_ = false;
  }
  if (kind_ == Kind::kAtomic) {
    const fs::path folder = target_.parent_path();
    NoteOwnWrite(folder.empty() ? fs::path(".") : folder);
  }
  // The lock goes with the descriptor, after the rename: until then the
  // temporary name was never without its writer.
  ::close(fd_);
  fd_ = -1;
  own_fd_ = false;
  return true;
}

bool WriteOutput(const std::string& target, std::string_view bytes, std::string& error) {
  std::unique_ptr<OutputFile> out = OutputFile::Open(target, error);
  if (!out) return false;
  out->Write(bytes);
  return out->Finish(error);
}

// ---------------------------------------------------------- OutputStream --

class OutputStream::Buffer : public std::streambuf {
 public:
  explicit Buffer(OutputFile& file) : file_(file) { setp(bytes_, bytes_ + sizeof bytes_); }
  int sync() override { return Drain() ? 0 : -1; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

 private:
  bool Drain() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    setp(bytes_, bytes_ + sizeof bytes_);
    return file_.Write(std::string_view(bytes_, size));
  }

  OutputFile& file_;
  char bytes_[kPiece];
};

OutputStream::OutputStream(std::unique_ptr<OutputFile> file)
    : std::ostream(nullptr), buffer_(std::make_unique<Buffer>(*file)), file_(std::move(file)) {
  rdbuf(buffer_.get());
}

OutputStream::~OutputStream() { rdbuf(nullptr); }

bool OutputStream::Finish(std::string& error) {
  flush();
  return file_->Finish(error);
}

// ------------------------------------------------------- standard output --

void InstallStandardOutput() {
  // The buffer outlives every static object: the library flushes std::cout
  // once more while the program ends, after a function's static would have
  // been destroyed.
  alignas(StandardOutputBuffer) static unsigned char storage[sizeof(StandardOutputBuffer)];
  if (g_standard_output == nullptr) g_standard_output = ::new (storage) StandardOutputBuffer;
  std::cout.rdbuf(g_standard_output);
}

bool FlushStandardOutput(std::string& error) {
  std::cout.flush();
  const bool failed = !std::cout || (g_standard_output != nullptr && g_standard_output->error() != 0);
  if (!failed) return true;
  const bool said = g_standard_output != nullptr ? g_standard_output->said() : false;
  if (!said) {
    error = "standard output: writing failed";
    if (g_standard_output != nullptr && g_standard_output->error() != 0)
      error += " (" + Reason(g_standard_output->error()) + ")";
    if (g_standard_output != nullptr) g_standard_output->MarkSaid();
  }
  return false;
}

// ------------------------------------------------------ stray temporaries --

std::vector<fs::path> StrayTemporaries(const fs::path& folder) {
  std::vector<fs::path> stray;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (TemporaryOf(it->path().filename().string()) && Abandoned(it->path(), false))
      stray.push_back(it->path());
  }
  std::sort(stray.begin(), stray.end());
  return stray;
}

}  // namespace dorvel::host
