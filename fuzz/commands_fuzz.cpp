// The dorvel command itself on a made-up folder: `run`, `config`, `days` and
// `check` with any arguments, over files, folders, chains of symbolic links, odd
// standard input and a disk that fills up. Whatever happens, a command
// ends with a status of its table and never with an exception, it keeps
// every link a link, leaves no temporary file, reads standard input that
// is a folder as an error, says so when a file the program wrote was cut
// short, and `config show` agrees with `config check` on whether a file is
// well-formed. The faults these found each have their input in the corpus.
//
// Input: the first line is the command line (words separated by blanks,
// without "dorvel"). Then parts, each beginning with a line "@@ WHAT":
//   @@ file NAME        the rest of the part is the file's bytes
//   @@ dir NAME         a folder
//   @@ link NAME TARGET a symbolic link (TARGET relative, no "..")
//   @@ stdin            the rest of the part is standard input
//   @@ stdin-dir        standard input is a folder
//   @@ fsize N          no file may grow beyond N bytes while the command
//                       runs, as on a full disk
// Names are relative paths inside the folder; nothing reaches outside it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "fuzz/fuzz_support.h"
#include "sim/host_io.h"

#if defined(__SANITIZE_ADDRESS__)
#define DORVEL_FUZZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DORVEL_FUZZ_SANITIZED 1
#endif
#endif
#ifdef DORVEL_FUZZ_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace dorvel;

struct Setup {
  std::vector<std::string> args;
  struct Entry {
    std::string kind, name, target, bytes;
  };
  std::vector<Entry> entries;
  enum class In { kNone, kBytes, kFolder } in = In::kNone;
  std::string stdin_bytes;
  long fsize = -1;
};

// A relative name that stays inside the folder.
bool SafeName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '/') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::optional<Setup> Parse(std::string_view input) {
  Setup setup;
  constexpr std::string_view kMark = "\n@@ ";
  std::size_t end = input.find(kMark);
  setup.args = Words(input.substr(0, end));
  if (setup.args.empty() || setup.args.size() > 16) return std::nullopt;
  for (const std::string& a : setup.args) {
    // Arguments name files inside the folder (a phone path with its drive
    // is one name), or are options and values.
    if (a.front() == '/' || a.find("..") != std::string::npos) return std::nullopt;
  }
  while (end != std::string_view::npos && setup.entries.size() < 24) {
    input.remove_prefix(end + kMark.size());
    end = input.find(kMark);
    std::string_view part = input.substr(0, end);
    const std::size_t newline = part.find('\n');
    const std::vector<std::string> head = Words(part.substr(0, newline));
    const std::string_view body =
        newline == std::string_view::npos ? std::string_view() : part.substr(newline + 1);
    if (head.empty()) continue;
    const std::string& kind = head[0];
    if (kind == "stdin") {
      setup.in = Setup::In::kBytes;
      setup.stdin_bytes = std::string(body);
    } else if (kind == "stdin-dir") {
      setup.in = Setup::In::kFolder;
    } else if (kind == "fsize" && head.size() == 2) {
      setup.fsize = std::strtol(head[1].c_str(), nullptr, 10) % 100000;
    } else if ((kind == "file" || kind == "dir") && head.size() == 2 && SafeName(head[1])) {
      setup.entries.push_back({kind, head[1], "", std::string(body)});
    } else if (kind == "link" && head.size() == 3 && SafeName(head[1]) && SafeName(head[2])) {
      setup.entries.push_back({kind, head[1], head[2], ""});
    }
  }
  return setup;
}

// Inputs that would only make the run slow: long tick counts, and calendar
// includes of files outside the folder.
bool TooSlowOrOutside(std::string_view input) {
  if (input.find("</") != std::string_view::npos || input.find("\"/") != std::string_view::npos)
    return true;
  for (std::size_t at = input.find("tick"); at != std::string_view::npos;
       at = input.find("tick", at + 1)) {
    std::size_t i = at + 4;
    while (i < input.size() && (input[i] == ' ' || input[i] == '\t')) ++i;
    std::size_t digits = 0;
    while (i < input.size() && input[i] >= '0' && input[i] <= '9') ++i, ++digits;
    if (digits > 2) return true;
  }
  return false;
}

// Where a sanitizer writes its report: a fault inside the command must
// reach the fuzzer's own standard error, not the file that stands in for
// the command's.
void ReportTo(int fd) {
#ifdef DORVEL_FUZZ_SANITIZED
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
#else
  (void)fd;
#endif
}

// Standard input, output and error of the process pointed elsewhere while
// it lives; output and error go to files whose text is read at the end.
class Redirected {
 public:
  Redirected(const fs::path& in, const fs::path& out, const fs::path& err) {
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = ::dup(fd);
    ReportTo(saved_[2]);
    const int in_fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::close(in_fd);
    ::close(out_fd);
    ::close(err_fd);
    std::cin.clear();
  }
  ~Redirected() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::cout.clear();
    std::cerr.clear();
    for (int fd = 0; fd < 3; ++fd) {
      ::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
    }
    ReportTo(2);
  }

 private:
  int saved_[3];
};

// While it lives no file may grow beyond `limit` bytes; a write past it
// fails (EFBIG) as a write to a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(long limit) : on_(limit >= 0) {
    if (!on_) return;
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_;
    small.rlim_cur = static_cast<rlim_t>(limit);
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    if (!on_) return;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  bool on_;
  struct rlimit saved_ {};
  void (*handler_)(int) = nullptr;
};

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome Invoke(const fs::path& folder, const fs::path& io, std::vector<std::string> args,
                   const fs::path& in, long fsize) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  Outcome outcome;
  const fs::path here = fs::current_path();
  fs::current_path(folder);
  {
    Redirected redirected(in, io / "out", io / "err");
    FileSizeLimit limit(fsize);
    try {
      const std::string& name = args[0];
      if (name == "run")
        outcome.status = tools::RunCommand(argc, argv.data());
      else if (name == "config")
        outcome.status = tools::ConfigCommand(argc, argv.data());
      else if (name == "days")
        outcome.status = tools::DaysCommand(argc, argv.data());
      else if (name == "check")
        outcome.status = tools::CheckCommand(argc, argv.data());
    } catch (const std::exception& e) {
      outcome.status = -2;
      outcome.err = e.what();
    } catch (...) {
      outcome.status = -2;
    }
  }
  fs::current_path(here);
  if (outcome.status == -2) {
    std::fprintf(stderr, "fuzz: the command threw: %s\n", outcome.err.c_str());
    fuzz::Broken("an exception left the command", __FILE__, __LINE__);
  }
  const sim::ReadLimit kCaptured{64u << 20, "a captured output"};
  std::string error;
  outcome.out = sim::ReadHostFile(io / "out", error, kCaptured).value_or("");
  outcome.err = sim::ReadHostFile(io / "err", error, kCaptured).value_or("");
  return outcome;
}

// Kind and bytes of every entry below `folder`.
std::map<std::string, std::string> Listing(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  std::string error;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().lexically_relative(folder).string();
    if (it->is_symlink(ec))
      entries[name] = "link";
    else if (it->is_directory(ec))
      entries[name] = "folder";
    else
      entries[name] = "file " + std::to_string(it->file_size(ec)) + " " +
                      std::to_string(std::hash<std::string>{}(
                          sim::ReadHostFile(it->path(), error, {64u << 20, "a file the command left"}).value_or("")));
  }
  return entries;
}

bool Has(const std::vector<std::string>& args, std::size_t from, std::string_view a,
         std::string_view b) {
  for (std::size_t i = from; i + 1 < args.size(); ++i)
    if (args[i] == a && args[i + 1] == b) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (TooSlowOrOutside(input)) return 0;
  std::optional<Setup> setup = Parse(input);
  if (!setup) return 0;
  const std::string& command = setup->args[0];
  if (command != "run" && command != "config" && command != "days" && command != "check")
    return 0;

  static const fs::path base = fuzz::ScratchFolder() / "commands";
  const fs::path folder = base / "folder";
  const fs::path io = base / "io";
  fuzz::ClearFolder(base);
  fs::create_directories(folder);
  fs::create_directories(io);
  std::error_code ec;
  for (const Setup::Entry& e : setup->entries) {
    const fs::path path = folder / e.name;
    fs::create_directories(path.parent_path(), ec);
    if (e.kind == "file")
      fuzz::WriteFile(path, e.bytes);
    else if (e.kind == "dir")
      fs::create_directories(path, ec);
    else
      fs::create_symlink(e.target, path, ec);
  }
  fs::path in = io / "in";
  fuzz::WriteFile(in, setup->stdin_bytes);
  if (setup->in == Setup::In::kFolder) in = io;

  const std::map<std::string, std::string> before = Listing(folder);
  const Outcome outcome = Invoke(folder, io, setup->args, in, setup->fsize);
  FUZZ_CHECK(outcome.status >= 0 && outcome.status <= 2);
  const std::map<std::string, std::string> after = Listing(folder);

  // Links stay links; no temporary file is left beside a file (".NAME.*").
  for (const auto& [name, kind] : before)
    if (kind == "link") FUZZ_CHECK(after.count(name) != 0 && after.at(name) == "link");
  for (const auto& [name, kind] : after) {
    if (before.count(name)) continue;
    const fs::path path(name);
    const std::string leaf = path.filename().string();
    if (leaf.size() < 2 || leaf[0] != '.') continue;
    for (const auto& [other, other_kind] : before) {
      const fs::path o(other);
      if (o.parent_path() != path.parent_path()) continue;
      const std::string prefix = "." + o.filename().string() + ".";
      FUZZ_CHECK(leaf.rfind(prefix, 0) != 0);
    }
  }

  // Standard input that is a folder is no empty input.
  const std::vector<std::string>& args = setup->args;
  const bool reads_stdin =
      (command == "run" && Has(args, 1, "--script", "-")) ||
      (command == "days" && args.size() == 6 && (args[1] == "decode" || args[1] == "encode") &&
       args[2] == "--codepage" && args[4] == "-");
  if (setup->in == Setup::In::kFolder && reads_stdin) FUZZ_CHECK(outcome.status == 2);

  if (command == "run") {
    // The phone reports only its disk's failures here, never a misuse by
    // the program, and a run that lost a write does not pass as good.
    for (std::size_t at = outcome.err.find("simulated phone: "); at != std::string::npos;
         at = outcome.err.find("simulated phone: ", at + 1))
      FUZZ_CHECK(outcome.err.compare(at + 17, 8, "writing ") == 0);
    if (outcome.err.find("simulated phone: writing ") != std::string::npos)
      FUZZ_CHECK(outcome.status == 1);
    // A settings file the program wrote is whole, or the run says it is
    // not. (A script's put may leave one short on purpose.)
    if (outcome.status == 0 && input.find("put") == std::string_view::npos) {
      for (const auto& [name, kind] : after) {
        if (fs::path(name).filename() != "Dorvel_ex.bcfg" || kind.rfind("file", 0) != 0) continue;
        const auto was = before.find(name);
        if (was != before.end() && was->second == kind) continue;  // untouched
        FUZZ_CHECK(kind.rfind("file 1460 ", 0) == 0);
      }
    }
    // A host file that is there is not "no such host file".
    const std::size_t said = outcome.err.find("no such host file '");
    if (said != std::string::npos) {
      const std::size_t from = said + 19;
      const std::string named = outcome.err.substr(from, outcome.err.find('\'', from) - from);
      // Relative to the script's folder; the scripts here lie in `folder`.
      if (SafeName(named)) FUZZ_CHECK(!fs::exists(folder / named, ec));
    }
  }

  // A write that went through leaves no temporary name of its file
  // behind, not even one a killed write left before it.
  if (command == "config" && args.size() >= 3 && (args[1] == "set" || args[1] == "init") &&
      outcome.status == 0) {
    for (const auto& [name, kind] : after) {
      // ".NAME.PID.tmp" beside a file NAME.
      const std::string leaf = fs::path(name).filename().string();
      if (leaf.size() < 7 || leaf[0] != '.' || !leaf.ends_with(".tmp")) continue;
      const std::string middle = leaf.substr(1, leaf.size() - 5);
      const std::size_t dot = middle.rfind('.');
      if (dot == std::string::npos || dot + 1 == middle.size() ||
          middle.find_first_not_of("0123456789", dot + 1) != std::string::npos)
        continue;
      // Of a process that is gone, beside the file this command wrote.
      const long pid = std::strtol(middle.c_str() + dot + 1, nullptr, 10);
      if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      const std::string file = (fs::path(name).parent_path() / middle.substr(0, dot)).string();
      const auto was = before.find(file);
      const auto now = after.find(file);
      const bool written = now != after.end() && (was == before.end() || was->second != now->second);
      FUZZ_CHECK(!written);
    }
  }

  // delete removes files and refuses folders: a run that passed did not
  // meet a folder it was told to delete. (A script's put may make the
  // folder after the delete.)
  if (command == "run" && outcome.status == 0 && input.find("put") == std::string_view::npos) {
    for (const Setup::Entry& e : setup->entries) {
      if (e.kind != "file" || !Has(args, 1, "--script", e.name)) continue;
      std::string_view script = e.bytes;
      for (std::size_t at = script.find("delete "); at != std::string_view::npos;
           at = script.find("delete ", at + 1)) {
        std::string_view path = script.substr(at + 7, script.find('\n', at) - at - 7);
        while (!path.empty() && (path.back() == ' ' || path.back() == '\r')) path.remove_suffix(1);
        const std::size_t colon = path.find(":\\");
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string host(path.substr(0, colon));
        for (char c : path.substr(colon + 1)) host += c == '\\' ? '/' : c;
        if (!SafeName(host)) continue;
        for (std::size_t i = 1; i + 1 < args.size(); ++i) {
          if (args[i] != "--root" || !SafeName(args[i + 1])) continue;
          const fs::path target = folder / args[i + 1] / host;
          FUZZ_CHECK(!(fs::is_directory(target, ec) && !fs::is_symlink(target, ec)));
        }
      }
    }
  }

  // config show says of a file what config check says: status 2 for one
  // that is not well-formed (or cannot be read).
  if (command == "config" && args.size() >= 3 && args[1] == "show") {
    std::vector<std::string> check = args;
    check[1] = "check";
    check.erase(std::remove(check.begin(), check.end(), "--json"), check.end());
    const Outcome checked = Invoke(folder, io, check, io / "in", -1);
    if (checked.status == 2 || outcome.status == 2) FUZZ_CHECK(checked.status == outcome.status);
  }
  return 0;
}
