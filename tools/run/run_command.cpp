// `dorvel run`: loads the resident program on a simulated phone, plays a
// scenario script against it and writes the trace of what the program asked
// the firmware to do.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "service/resident.h"
#include "sim/drives.h"
#include "sim/phone.h"
#include "tools/check/findings.h"
#include "tools/check/screen_watch.h"
#include "tools/command_line.h"
#include "tools/run/script.h"

namespace dorvel::tools {
namespace {

namespace fs = std::filesystem;
using run::Command;
using run::Op;

constexpr const char* kDescription =
    "Runs the resident program on a simulated phone whose drives are the\n"
    "sub-folders of the phone folder DIR (the phone path 4:\\ZBin\\etc\\jmena.cfg is\n"
    "DIR/4/ZBin/etc/jmena.cfg; DIR/wallpaper.png, if present, is the idle screen's\n"
    "background).\n";

constexpr const char* kScriptHelp =
    "Without --script the program is started, receives one message and is closed.\n"
    "A script holds one command a line ('#' starts a comment line):\n"
    "  date YYYY-MM-DD              set the phone's date\n"
    "  start                        load the program (run main); once\n"
    "  keypad locked|unlocked       keypad state (unlocked)\n"
    "  idle top|hidden|none         the idle screen is on top / covered / gone (top)\n"
    "  repaint                      the firmware repaints the idle screen\n"
    "  gate open|closed             what DrawGateQuery answers (open)\n"
    "  tick [N]                     N messages with code 1 (1)\n"
    "  message CODE                 a message with that code (decimal or 0x hex)\n"
    "  toggle                       the toggle message (0xAAAC)\n"
    "  reconfig [TEXT]              the reconfigure message (0xDEAF) naming TEXT\n"
    "  put PHONEPATH HOSTFILE       copy a host file onto the phone\n"
    "  delete PHONEPATH             remove a phone file\n"
    "  readonly DRIVE on|off        writing to the drive fails / works\n"
    "  unreadable PHONEPATH on|off  the file opens but cannot be read\n"
    "  fail alloc K                 the K-th allocation from now on fails, once\n"
    "  state                        write the program's state to the trace\n"
    "  screenshot FILE              save the screen as PNG\n"
    "  close                        close the program; once, after start\n"
    "\n"
    "The whole script is checked before it runs; errors read FILE:LINE: message\n"
    "and exit with status 2. The trace is JSON Lines, one event a line.\n"
    "Exit status: 0 good run, 1 the program misused the firmware or a step failed,\n"
    "2 bad options or script.";

struct Options {
  fs::path root;
  std::string date;
  std::string script;
  std::string trace;
  std::string screenshot;
};

class Runner {
 public:
  Runner(sim::Phone& phone, std::string label) : phone_(phone), label_(std::move(label)) {}

  // Runs one command; false (with a message on stderr) when a step of the
  // host failed.
  bool Execute(const Command& command) {
    switch (command.op) {
      case Op::kDate:
        phone_.SetDate(command.date.year, command.date.month, command.date.day);
        return true;
      case Op::kStart:
        phone_.LoadProgram();
        return true;
      case Op::kKeypad:
        phone_.SetKeypadLocked(command.on);
        return true;
      case Op::kIdle:
        phone_.SetIdleState(command.idle);
        return true;
      case Op::kRepaint:
        phone_.Repaint();
        return true;
      case Op::kGate:
        phone_.SetDrawGate(command.on);
        return true;
      case Op::kTick:
        for (long i = 0; i < command.number; ++i) phone_.Deliver(1, nullptr);
        return true;
      case Op::kMessage:
        phone_.Deliver(static_cast<int>(static_cast<unsigned>(command.number)), nullptr);
        return true;
      case Op::kToggle:
        phone_.Deliver(ToggleMsg, nullptr);
        return true;
      case Op::kReconfig:
        phone_.Deliver(ReconfigMsg, command.has_text ? command.text.c_str() : nullptr);
        return true;
      case Op::kPut:
        phone_.NoteFilesChanged();
        return Put(command);
      case Op::kDelete:
        phone_.NoteFilesChanged();
        return Delete(command);
      case Op::kReadOnly:
        phone_.SetReadOnly(command.text, command.on);
        return true;
      case Op::kUnreadable:
        phone_.SetUnreadable(command.text, command.on);
        return true;
      case Op::kFailAlloc:
        phone_.FailAllocation(command.number);
        return true;
      case Op::kState:
        if (phone_.tracing()) phone_.Trace(phone_.StateRecord());
        return true;
      case Op::kScreenshot:
        return Screenshot(command.text, command.line);
      case Op::kClose:
        phone_.Close();
        return true;
    }
    return true;
  }

  bool Screenshot(const std::string& file, int line) {
    std::string error;
    if (phone_.SaveScreenshot(file, &error)) return true;
    return Fail(line, "cannot write screenshot '" + file + "': " + error);
  }

 private:
  bool Fail(int line, const std::string& what) {
    if (line > 0)
      std::cerr << label_ << ":" << line << ": " << what << "\n";
    else
      std::cerr << "dorvel run: " << what << "\n";
    return false;
  }

  bool Put(const Command& command) {
    std::optional<fs::path> target =
        sim::ResolvePhonePath(phone_.root(), command.text, sim::Lookup::kCreateFolders);
    std::error_code ec;
    if (!target || fs::is_directory(*target, ec))
      return Fail(command.line, "cannot put '" + command.text + "' inside the phone folder");
    fs::copy_file(command.host_file, *target, fs::copy_options::overwrite_existing, ec);
    if (ec) return Fail(command.line, "cannot put '" + command.text + "': " + ec.message());
    return true;
  }

  bool Delete(const Command& command) {
    std::optional<fs::path> target = phone_.Resolve(command.text);
    std::error_code ec;
    if (!target || !fs::is_regular_file(*target, ec)) return true;  // nothing to remove
    fs::remove(*target, ec);
    if (ec) return Fail(command.line, "cannot delete '" + command.text + "': " + ec.message());
    return true;
  }

  sim::Phone& phone_;
  std::string label_;
};

int Run(const Options& options) {
  // Check everything before the trace gets its first line.
  std::error_code ec;
  if (!fs::is_directory(options.root, ec)) {
    std::cerr << "dorvel run: --root '" << options.root.string() << "' is not a folder\n";
    return 2;
  }
  run::Date date;
  if (!options.date.empty() && !run::ParseDate(options.date, &date)) {
    std::cerr << "dorvel run: --date '" << options.date << "' is not a date YYYY-MM-DD\n";
    return 2;
  }
  run::Script script = run::DefaultScript();
  std::string label = "stdin";
  if (!options.script.empty()) {
    std::string text;
    fs::path base = ".";
    if (options.script == "-") {
      text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
      label = options.script;
      std::ifstream in(options.script, std::ios::binary);
      if (!in) {
        std::cerr << "dorvel run: cannot read script '" << options.script << "'\n";
        return 2;
      }
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      base = fs::path(options.script).parent_path();
      if (base.empty()) base = ".";
    }
    auto parsed = run::ParseScript(text, label, base);
    if (auto* error = std::get_if<run::ScriptError>(&parsed)) {
      std::cerr << error->message << "\n";
      return 2;
    }
    script = std::get<run::Script>(std::move(parsed));
  }

  std::ofstream trace_file;
  std::ostream* trace = nullptr;
  if (options.trace == "-") {
    trace = &std::cout;
  } else if (!options.trace.empty()) {
    trace_file.open(options.trace, std::ios::binary | std::ios::trunc);
    if (!trace_file) {
      std::cerr << "dorvel run: cannot write trace '" << options.trace << "'\n";
      return 2;
    }
    trace = &trace_file;
  }

  bool ok = true;
  // What the program drew, for the warnings about a blank or broken screen;
  // they go to standard error and change neither the trace nor the status.
  check::RunWarnings warnings;
  check::ScreenWatch watch([&](const check::RedrawSummary& r) { warnings.Add(r); });
  {
    sim::Phone phone(options.root);
    phone.SetTrace(trace);
    phone.SetObserver(&watch);
    if (!options.date.empty()) phone.SetDate(date.year, date.month, date.day);
    Runner runner(phone, label);
    for (const Command& command : script.commands) {
      if (!runner.Execute(command)) {
        ok = false;
        break;
      }
    }
    if (ok && !options.screenshot.empty()) ok = runner.Screenshot(options.screenshot, 0);
    phone.Trace({{"op", "exit"}, {"live_blocks", phone.live_blocks()}});
    if (!phone.faults().empty()) ok = false;
  }
  const std::vector<std::string> lines = warnings.Lines();
  for (const std::string& line : lines) std::cerr << line << "\n";
  if (!lines.empty()) {
    std::cerr << "dorvel run: 'dorvel check --root " << check::ShellWord(options.root.string())
              << (options.date.empty() ? "" : " --date " + options.date)
              << "' tells why and how to fix it\n";
  }
  if (trace != nullptr) trace->flush();
  if (trace != nullptr && !*trace) {
    std::cerr << "dorvel run: writing the trace failed\n";
    ok = false;
  }
  return ok ? 0 : 1;
}

}  // namespace

int RunCommand(int argc, char** argv) {
  CLI::App app(kDescription, "dorvel run");
  app.footer(kScriptHelp);
  Options options;
  app.add_option("--root", options.root, "phone folder: one sub-folder per drive")
      ->required()
      ->type_name("DIR");
  app.add_option("--date", options.date, "the phone's date (default: today on the host)")
      ->type_name("YYYY-MM-DD");
  app.add_option("--script", options.script, "scenario script, - for standard input")
      ->type_name("FILE|-");
  app.add_option("--trace", options.trace, "write the trace (JSON Lines) here, - for stdout")
      ->type_name("FILE|-");
  app.add_option("--screenshot", options.screenshot, "save the screen as PNG at the end")
      ->type_name("FILE");
  if (auto status = ParseCommandLine(app, argc, argv)) return *status;
  return Run(options);
}

}  // namespace dorvel::tools
