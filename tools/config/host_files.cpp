// Whole-file reading and atomic rewriting for the host tools (see host_files.h).
#include "tools/config/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace dorvel::tools {

namespace fs = std::filesystem;

std::optional<std::vector<unsigned char>> ReadWholeFile(const fs::path& path, std::string& error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    error = path.string() + ": is a folder, not a file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path.string() + ": cannot be read (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = path.string() + ": reading failed";
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> ReadInput(const std::string& file, std::string& error) {
  if (file == "-") {
    std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      error = "reading standard input failed";
      return std::nullopt;
    }
    return data;
  }
  auto bytes = ReadWholeFile(file, error);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::string InputLabel(const std::string& file) { return file == "-" ? "<stdin>" : file; }

bool WriteFileAtomically(const fs::path& requested, std::span<const unsigned char> bytes,
                         std::string& error) {
  std::error_code ec;
  fs::path path = requested;
  if (fs::is_symlink(path, ec)) {
    fs::path target = fs::read_symlink(path, ec);
    if (!ec) path = target.is_absolute() ? target : path.parent_path() / target;
  }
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

  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = folder.string() + ": cannot create a temporary file (" + std::strerror(errno) + ")";
    return false;
  }
  auto fail = [&](const std::string& what) {
    int saved = errno;
    ::close(fd);
    ::unlink(name.data());
    error = what + " (" + std::strerror(saved) + ")";
    return false;
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string(name.data()) + ": write failed");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, mode) != 0) return fail(std::string(name.data()) + ": cannot set permissions");
  if (::fsync(fd) != 0) return fail(std::string(name.data()) + ": cannot flush");
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(name.data());
    error = std::string(name.data()) + ": close failed (" + std::strerror(saved) + ")";
    return false;
  }
  if (::rename(name.data(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(name.data());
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
