// Whole-file reading through the system calls themselves (see host_io.h).
#include "sim/host_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dorvel::sim {

namespace {

std::string TooLarge(ReadLimit limit) {
  return "larger than " + SizeText(limit.bytes) + ", the limit for " + limit.what;
}

// Opens a host file for reading. O_NONBLOCK: a FIFO without a writer must
// not hang the reader; it then reads as empty, as a FIFO whose writer has
// gone does. Back to blocking reads for everything else (a slow disk, a
// pipe that has a writer).
int OpenForReading(const std::filesystem::path& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path.string() + ": cannot be read (" + std::strerror(errno) + ")";
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Reads into `bytes` from `done` on, up to `until` bytes in all; the number
// read, or -1 (errno set).
ssize_t ReadSome(int fd, std::string& bytes, std::size_t done, std::size_t until) {
  while (true) {
    const ssize_t got = ::read(fd, bytes.data() + done, until - done);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

}  // namespace

std::string SizeText(std::uintmax_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::optional<std::string> ReadDescriptor(int fd, std::string& error, ReadLimit limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = std::string("cannot be read (") + std::strerror(errno) + ")";
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "is a folder, not a file";
    return std::nullopt;
  }
  // A regular file says its size: one buffer of that size (and one byte to
  // see the end, or that the file grew), refused at once when too large,
  // however sparse. Anything else grows as it comes.
  const bool sized = S_ISREG(info.st_mode);
  if (sized && static_cast<std::uintmax_t>(info.st_size) > limit.bytes) {
    error = TooLarge(limit);
    return std::nullopt;
  }
  std::string bytes;
  std::size_t done = 0;
  std::size_t room = static_cast<std::size_t>(std::min<std::uintmax_t>(
      sized ? static_cast<std::uintmax_t>(info.st_size) + 1 : 64u << 10, limit.bytes + 1));
  while (true) {
    // Growing by doubling, but never past the one byte that shows the
    // limit passed.
    if (done == room)
      room = static_cast<std::size_t>(
          std::min<std::uintmax_t>(std::max<std::size_t>(room * 2, 64u << 10), limit.bytes + 1));
    if (bytes.size() < room) bytes.resize(room);
    const ssize_t got = ReadSome(fd, bytes, done, room);
    if (got == 0) break;
    if (got < 0) {
      error = std::string("reading failed (") + std::strerror(errno) + ")";
      return std::nullopt;
    }
    done += static_cast<std::size_t>(got);
    if (done > limit.bytes) {
      error = TooLarge(limit);
      return std::nullopt;
    }
  }
  bytes.resize(done);
  return bytes;
}

std::optional<std::string> ReadHostFile(const std::filesystem::path& path, std::string& error,
                                        ReadLimit limit) {
  const int fd = OpenForReading(path, error);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes = ReadDescriptor(fd, error, limit);
  ::close(fd);
  if (!bytes) error = path.string() + ": " + error;
  return bytes;
}

std::optional<std::string> ReadHostFilePrefix(const std::filesystem::path& path,
                                              std::string& error, std::size_t count) {
  const int fd = OpenForReading(path, error);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::string bytes;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    error = path.string() + ": is a folder, not a file";
    ::close(fd);
    return std::nullopt;
  }
  bytes.resize(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ReadSome(fd, bytes, done, count);
    if (got == 0) break;
    if (got < 0) {
      error = path.string() + ": reading failed (" + std::strerror(errno) + ")";
      ::close(fd);
      return std::nullopt;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

}  // namespace dorvel::sim
