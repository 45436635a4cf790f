// Whole-file reading through the system calls themselves (see host_io.h).
#include "sim/host_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorvel::sim {

std::optional<std::string> ReadDescriptor(int fd, std::string& error, std::uintmax_t max_bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = std::string("cannot be read (") + std::strerror(errno) + ")";
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "is a folder, not a file";
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::string("reading failed (") + std::strerror(errno) + ")";
      return std::nullopt;
    }
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
      error = "is larger than " + std::to_string(max_bytes) + " bytes";
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::optional<std::string> ReadHostFile(const std::filesystem::path& path, std::string& error,
                                        std::uintmax_t max_bytes) {
  // O_NONBLOCK: a FIFO without a writer must not hang the reader; it then
  // reads as empty, as a FIFO whose writer has gone does.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path.string() + ": cannot be read (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  // Back to blocking reads for everything else (a slow disk, a pipe that
  // has a writer).
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::optional<std::string> bytes = ReadDescriptor(fd, error, max_bytes);
  ::close(fd);
  if (!bytes) error = path.string() + ": " + error;
  return bytes;
}

}  // namespace dorvel::sim
