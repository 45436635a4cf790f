// Helpers for tests that drive the simulated phone: a temporary phone
// folder, running the real `dorvel` command on it, reading its trace, and
// making small PNG files.
//
//   dorvel::test::PhoneFolder phone;               // temp dir with DIR inside
//   phone.Write("4:\\ZBin\\etc\\jmena.cfg", "1.1:Nový rok\n");
//   auto run = dorvel::test::RunScenario(phone, "start\nstate\nclose\n");
//   EXPECT_EQ(run.status, 0);
//   auto states = dorvel::test::OpsNamed(run.trace, "state");
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dorvel::test {

// A temporary folder holding a phone folder DIR (`root()`) and room for the
// host's own files beside it (`dir()`: scripts, traces, screenshots). The
// whole folder is removed when the object goes.
class PhoneFolder {
 public:
  PhoneFolder();
  ~PhoneFolder();
  PhoneFolder(const PhoneFolder&) = delete;
  PhoneFolder& operator=(const PhoneFolder&) = delete;

  // The phone folder DIR, with no drives yet.
  const std::filesystem::path& root() const { return root_; }
  // The scratch folder that holds DIR; scripts run with it as current folder.
  const std::filesystem::path& dir() const { return dir_; }

  // The host file of a phone path, spelled as given ("4:\a\b" -> DIR/4/a/b),
  // without the phone's case-insensitive matching.
  std::filesystem::path HostPath(std::string_view phone_path) const;
  // Writes a file at a phone path, creating its folders.
  void Write(std::string_view phone_path, std::string_view bytes) const;
  // Creates a folder (and its parents) at a phone path, e.g. "4:\ZBin\etc".
  void MakeFolder(std::string_view phone_path) const;
  // The bytes of a phone file, or nullopt when it does not exist.
  std::optional<std::string> Read(std::string_view phone_path) const;
  bool Exists(std::string_view phone_path) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path root_;
};

// The outcome of one run of the dorvel command.
struct RunResult {
  int status = -1;          // exit status; -1 when it did not exit normally
  std::string out;          // standard output
  // Standard error, each message on one line as it was said: the lines
  // that continue a message laid out for the terminal joined to it (see
  // Unwrapped). Every line as written is checked to fit 80 columns.
  std::string err;
  std::string raw_err;      // standard error as written
  std::vector<nlohmann::json> trace;  // parsed trace (RunScenario only)
};

// The words that start the dorvel command: DORVEL_BINARY, behind the
// emulator in a build for another processor.
std::vector<std::string> DorvelCommand();

// Messages laid out for a terminal (tools/wrapped_output.h) back on one
// line each: a line indented two columns further than the line that
// started its message continues it and is joined to it with one blank.
std::string Unwrapped(std::string_view text);

// Whether every line of `text` fits `width` columns, but for a line that
// is a command or a single word; the first that does not, else empty.
std::string LineTooWide(std::string_view text, std::size_t width = 80);

// Runs the program argv[0] (a path) with its arguments in folder `cwd`,
// standard input from `input`.
RunResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                     std::string_view input = {});

// Runs DORVEL_BINARY with `args` in folder `cwd`, standard input from
// `input` (empty by default); through the emulator (DORVEL_LAUNCHER) in a
// build for the phone's processor.
RunResult RunDorvel(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    std::string_view input = {});
// The same with standard input opened (read-only) from a host path: a
// folder, or a file whose reading fails, tries the command's error path.
RunResult RunDorvelWithStdin(const std::vector<std::string>& args,
                             const std::filesystem::path& cwd,
                             const std::filesystem::path& stdin_path);
// The same with a standard input that is open but cannot be read (opened for
// writing only), the same on every processor and under the emulator.
RunResult RunDorvelWithUnreadableStdin(const std::vector<std::string>& args,
                                       const std::filesystem::path& cwd);

// Runs DORVEL_BINARY for a report a person reads on standard output (days
// lint): every line of it as written fits 80 columns, and `out` holds each
// message on one line, as RunResult::err does.
RunResult RunDorvelForReport(const std::vector<std::string>& args,
                             const std::filesystem::path& cwd);

// Runs a command line as a user pastes it into a shell in folder `cwd`
// (a fix dorvel offers), the word dorvel standing for the command built.
RunResult RunPasted(const std::string& line, const std::filesystem::path& cwd);

// The same with the environment variables `unset` left out.
RunResult RunDorvelWithout(const std::vector<std::string>& unset,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& cwd);

// The same on a terminal `columns` wide (a pseudo-terminal): standard
// output and error both go to it, and `out` holds what it showed, its
// line ends as "\n"; `err` stays empty.
RunResult RunDorvelOnTerminal(const std::vector<std::string>& args,
                              const std::filesystem::path& cwd, int columns);

// Writes `script` to dir()/script.txt and runs
//   dorvel run --root DIR --script script.txt --trace trace.jsonl EXTRA...
// in dir(); the trace file is parsed into RunResult::trace (empty when the
// run wrote none).
RunResult RunScenario(const PhoneFolder& phone, std::string_view script,
                      const std::vector<std::string>& extra_args = {});

// Parses JSON Lines; a line that is not JSON fails the current test.
std::vector<nlohmann::json> ParseTrace(std::string_view jsonl);
// The records of the trace with the given "op", in order.
std::vector<nlohmann::json> OpsNamed(const std::vector<nlohmann::json>& trace,
                                     std::string_view op);
// The "op" of each record, in order: handy for EXPECT_EQ on a sequence.
std::vector<std::string> OpSequence(const std::vector<nlohmann::json>& trace);

// The bytes behind an 8-bit text of the trace (each U+00HH is byte 0xHH).
std::string TraceBytes(const nlohmann::json& text);

// Writes a W x H PNG of one RGBA colour (a stand-in glyph or wallpaper).
void WriteSolidPng(const std::filesystem::path& file, int width, int height, std::uint8_t r,
                   std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);
// The same as the bytes of a PNG file.
std::string SolidPngBytes(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                          std::uint8_t a = 255);

std::string ReadHostFile(const std::filesystem::path& file);
void WriteHostFile(const std::filesystem::path& file, std::string_view bytes);

// The PNG test suite (Willem van Schaik's PngSuite) kept with the tests in
// tests/data/pngsuite: valid files of every colour type and bit depth,
// broken ones, and ref_results.csv with the valid files' sizes.
std::filesystem::path PngSuiteDir();

// The lines of `text`, without their ends; a last line without one counts.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace dorvel::test
