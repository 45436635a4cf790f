// Test helpers around the simulated phone and the dorvel command.
#include "support/phone_folder.h"

#include <fcntl.h>
#include <png.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "launcher.h"
#include "tools/wrapped_output.h"

// The process's own environment; Spawn copies its entries into the child's environment, leaving
// out the names it is given in `unset`.
extern char** environ;

namespace dorvel::test {
namespace fs = std::filesystem;

namespace {

// Drops every ':' and turns each backslash into a slash, so "4:\ZBin\etc\a.cfg" becomes
// "4/ZBin/etc/a.cfg", a path relative to the phone folder. Case is kept as written.
std::string StripDrive(std::string_view phone_path) {
  std::string host;
  for (char c : phone_path) {
    if (c == ':') continue;
    host += c == '\\' ? '/' : c;
  }
  return host;
}

}  // namespace

// mkdtemp replaces the XXXXXX in place and creates the folder, so each object gets a folder of its
// own. The phone folder DIR is created inside it at once, so root() exists before any file is
// written.
PhoneFolder::PhoneFolder() {
  std::string templ = (fs::temp_directory_path() / "dorvel-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  root_ = dir_ / "phone";
  fs::create_directories(root_);
}

// Uses only the error_code overloads, so a failure while cleaning up is ignored rather than thrown
// from a destructor. Each directory gets its owner's permissions back first, because remove_all
// cannot delete the entries of a folder it may not write or search. Symlinks are skipped so that
// the permissions of their targets are not changed.
PhoneFolder::~PhoneFolder() {
  std::error_code ec;
  // A test may have made parts read-only; give them back before removing.
  for (auto it = fs::recursive_directory_iterator(dir_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(dir_, ec);
}

fs::path PhoneFolder::HostPath(std::string_view phone_path) const {
  return root_ / StripDrive(phone_path);
}

void PhoneFolder::Write(std::string_view phone_path, std::string_view bytes) const {
  WriteHostFile(HostPath(phone_path), bytes);
}

void PhoneFolder::MakeFolder(std::string_view phone_path) const {
  fs::create_directories(HostPath(phone_path));
}

// A folder at the path counts as absent, just like a missing file.
std::optional<std::string> PhoneFolder::Read(std::string_view phone_path) const {
  const fs::path file = HostPath(phone_path);
  if (!fs::is_regular_file(file)) return std::nullopt;
  return ReadHostFile(file);
}

bool PhoneFolder::Exists(std::string_view phone_path) const {
  return fs::exists(HostPath(phone_path));
}

// A file that cannot be opened reads as an empty string; callers that need to tell the cases apart
// check for existence first.
std::string ReadHostFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates any existing file and creates missing parent folders. A failed open or write throws,
// so a test never runs against a half-written fixture.
void WriteHostFile(const fs::path& file, std::string_view bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

namespace {

// Runs argv[0] with its arguments; standard input is the host path
// `stdin_path` when given, else a file holding `input`, opened with
// `stdin_flags`.
RunResult Spawn(const std::vector<std::string>& argv_strings, const fs::path& cwd,
                std::string_view input, const std::optional<fs::path>& stdin_path,
                int stdin_flags = O_RDONLY, const std::vector<std::string>& unset = {}) {
  // Standard streams go through files: no pipes to drain, no deadlock.
  char templ[] = "/tmp/dorvel-run-XXXXXX";
  // A scratch folder under /tmp holds the child's in, out and err files; it is removed once they
  // have been read.
  if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path io = templ;
  WriteHostFile(io / "in", input);
  // The in file is written even when `stdin_path` replaces it, which keeps the setup the same for
  // every caller.
  const std::string in = stdin_path ? stdin_path->string() : (io / "in").string(),
                    out = (io / "out").string(), err = (io / "err").string();

  // posix_spawn needs mutable char* pointers, so they point into a local copy that outlives the
  // call.
  std::vector<std::string> strings = argv_strings;
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With O_WRONLY the descriptor is open but every read from it fails;
  // RunDorvelWithUnreadableStdin relies on this.
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), stdin_flags, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A glibc extension: the child changes into `cwd` before exec, so the test's own current folder
  // is never changed.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> envp;
  // An entry's name is the text before its first '='. For example, "HOME=/x" has the name "HOME"
  // and is dropped only when "HOME" is in `unset`.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(unset.begin(), unset.end(), name) == unset.end()) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  pid_t pid = 0;
  // argv[0] is used as a path with no PATH search, so it has to name the file itself.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  // A child killed by a signal leaves status at -1, the RunResult default.
  if (spawned == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  } else {
    // The output files are still read afterwards, so the result's streams are empty rather than
    // stale.
    ADD_FAILURE() << "cannot start " << argv_strings.front();
  }
  result.out = ReadHostFile(out);
  result.raw_err = ReadHostFile(err);
  // The width check runs on the raw text, because joining continuation lines would make every long
  // message look too wide.
  result.err = Unwrapped(result.raw_err);
  const std::string wide = LineTooWide(result.raw_err);
  EXPECT_EQ(wide, "") << "a line of standard error is wider than 80 columns";
  std::error_code ec;
  fs::remove_all(io, ec);
  return result;
}


std::size_t Indentation(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

}  // namespace

// Each line is joined to the previous one when it is indented exactly two columns more than the
// line that started the message, and that earlier line was not empty. Because `base` stays
// unchanged while joining, every following line at base+2 also joins. For example, "error: a b\n
// c d\n" becomes "error: a b c d\n".
std::string Unwrapped(std::string_view text) {
  std::string out;
  std::size_t base = 0;
  bool first = true, joinable = false;
  for (std::string_view line : SplitLines(text)) {
    const std::size_t indent = Indentation(line);
    if (joinable && !line.empty() && indent == base + 2) {
      out += ' ';
      out += line.substr(indent);
      continue;
    }
    if (!first) out += '\n';
    out += line;
    base = indent;
    first = false;
    joinable = !line.empty();
  }
  // SplitLines drops the final newline, so it is added back here.
  if (!text.empty() && text.back() == '\n') out += '\n';
  return out;
}

// Only a line over `width` that could have been broken is reported: it needs a blank outside
// single quotes. A single quoted path such as 'a long name' has no such blank and passes, and so
// does a line whose body starts with "dorvel ".
std::string LineTooWide(std::string_view text, std::size_t width) {
  for (std::string_view line : SplitLines(text)) {
    if (tools::Columns(line) <= width) continue;
    const std::string_view body = line.substr(Indentation(line));
    if (body.rfind("dorvel ", 0) == 0) continue;  // a command is never broken
    bool quoted = false, blank = false;
    for (char c : body) {
      if (c == '\'') quoted = !quoted;
      blank |= c == ' ' && !quoted;
    }
    if (blank) return std::string(line);
  }
  return {};
}

RunResult RunProgram(const std::vector<std::string>& argv_strings, const fs::path& cwd,
                     std::string_view input) {
  return Spawn(argv_strings, cwd, input, std::nullopt);
}

std::vector<std::string> DorvelCommand() {
  // In a build for another processor, the emulator runs the command.
  return {DORVEL_LAUNCHER DORVEL_BINARY};
}

RunResult RunDorvel(const std::vector<std::string>& args, const fs::path& cwd,
                    std::string_view input) {
  std::vector<std::string> argv = DorvelCommand();
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, cwd, input);
}

// The width check runs on standard output as written, before Unwrapped joins its continuation
// lines.
RunResult RunDorvelForReport(const std::vector<std::string>& args, const fs::path& cwd) {
  RunResult result = RunDorvel(args, cwd);
  EXPECT_EQ(LineTooWide(result.out), "") << "a line of standard output is wider than 80 columns";
  result.out = Unwrapped(result.out);
  return result;
}

// Defines a shell function named dorvel that runs the built command, each of its words in single
// quotes, with "$@" passing the pasted arguments on. Then the pasted line runs in the same sh -c.
RunResult RunPasted(const std::string& line, const fs::path& cwd) {
  std::string dorvel;
  for (const std::string& word : DorvelCommand()) dorvel += "'" + word + "' ";
  return RunProgram({"/bin/sh", "-c", "dorvel() { " + dorvel + "\"$@\"; }; " + line}, cwd);
}

RunResult RunDorvelWithStdin(const std::vector<std::string>& args, const fs::path& cwd,
                             const fs::path& stdin_path) {
  std::vector<std::string> argv = DorvelCommand();
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, cwd, {}, stdin_path);
}

RunResult RunDorvelWithUnreadableStdin(const std::vector<std::string>& args,
                                       const fs::path& cwd) {
  std::vector<std::string> argv = DorvelCommand();
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, cwd, {}, std::nullopt, O_WRONLY);
}

RunResult RunDorvelWithout(const std::vector<std::string>& unset,
                           const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv = DorvelCommand();
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, cwd, {}, std::nullopt, O_RDONLY, unset);
}

// forkpty gives the child a pseudo-terminal of 50 rows and `columns` columns as standard input,
// output and error. If the child cannot change folder or exec, it exits with 127.
RunResult RunDorvelOnTerminal(const std::vector<std::string>& args, const fs::path& cwd,
                              int columns) {
  std::vector<std::string> strings = DorvelCommand();
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 50;
  size.ws_col = static_cast<unsigned short>(columns);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(cwd.c_str()) == 0) execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult result;
  if (pid < 0) {
    ADD_FAILURE() << "cannot open a pseudo-terminal";
    return result;
  }
  std::string shown;
  char buffer[4096];
  while (true) {
    // Reads until read fails. Once the child has gone, reading the terminal's master side returns
    // EIO; an interrupted read is retried.
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      shown.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // the command has gone: EIO
  }
  ::close(terminal);
  // The wait comes after draining the terminal, so a child writing more than the terminal buffers
  // never blocks forever.
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  // The terminal turns each "\n" into "\r\n". Only a '\r' directly before '\n' is dropped, so a
  // lone '\r' the command wrote stays.
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (!(shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n')) result.out += shown[i];
  return result;
}

// Any earlier trace is removed first, so a run that writes no trace leaves RunResult::trace empty
// instead of parsing the previous run's records.
RunResult RunScenario(const PhoneFolder& phone, std::string_view script,
                      const std::vector<std::string>& extra_args) {
  WriteHostFile(phone.dir() / "script.txt", script);
  const fs::path trace = phone.dir() / "trace.jsonl";
  std::error_code ec;
  fs::remove(trace, ec);
  std::vector<std::string> args{"run",      "--root",  phone.root().string(), "--script",
                                "script.txt", "--trace", trace.string()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  RunResult result = RunDorvel(args, phone.dir());
  if (fs::exists(trace)) result.trace = ParseTrace(ReadHostFile(trace));
  return result;
}

// Empty lines, including the one after a final newline, are skipped. A line that fails to parse
// fails the test, but parsing carries on with the next line.
std::vector<nlohmann::json> ParseTrace(std::string_view jsonl) {
  std::vector<nlohmann::json> records;
  std::size_t position = 0;
  while (position < jsonl.size()) {
    std::size_t end = jsonl.find('\n', position);
    if (end == std::string_view::npos) end = jsonl.size();
    std::string_view line = jsonl.substr(position, end - position);
    position = end + 1;
    if (line.empty()) continue;
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_discarded()) {
      ADD_FAILURE() << "trace line is not JSON: " << line;
      continue;
    }
    records.push_back(std::move(record));
  }
  return records;
}

// A record without "op" compares as the empty string.
std::vector<nlohmann::json> OpsNamed(const std::vector<nlohmann::json>& trace,
                                     std::string_view op) {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& record : trace)
    if (record.value("op", "") == op) found.push_back(record);
  return found;
}

std::vector<std::string> OpSequence(const std::vector<nlohmann::json>& trace) {
  std::vector<std::string> ops;
  for (const nlohmann::json& record : trace) ops.push_back(record.value("op", ""));
  return ops;
}

// A two-byte UTF-8 sequence is rebuilt into one byte. For example, "é" is C3 A9: (0x03 << 6) |
// 0x29 = 0xE9. Any longer sequence, or a lead byte at the very end, fails the test and returns the
// bytes decoded so far.
std::string TraceBytes(const nlohmann::json& text) {
  // Decode UTF-8 code points; each is below 0x100 by construction.
  const std::string utf8 = text.get<std::string>();
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      bytes += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      ++i;
    } else {
      ADD_FAILURE() << "not an 8-bit text of the trace: " << utf8;
      return bytes;
    }
  }
  return bytes;
}

// Two passes: the first libpng call, with a null buffer, only reports the encoded size; the second
// writes into a string of that size. The stride 0 means the RGBA rows are packed. The final resize
// keeps only the bytes actually written.
std::string SolidPngBytes(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                          std::uint8_t a) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = a;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr) == 0)
    throw std::runtime_error("cannot encode PNG");
  std::string bytes(size, '\0');
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr) == 0)
    throw std::runtime_error("cannot encode PNG");
  bytes.resize(size);
  return bytes;
}

void WriteSolidPng(const fs::path& file, int width, int height, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b, std::uint8_t a) {
  WriteHostFile(file, SolidPngBytes(width, height, r, g, b, a));
}

fs::path PngSuiteDir() { return fs::path(DORVEL_SOURCE_DIR) / "tests" / "data" / "pngsuite"; }

// Empty text gives no lines; "a\n" gives {"a"}; "a\n\nb" gives {"a", "", "b"}. The views point
// into `text`, so they must not outlive it.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace dorvel::test
