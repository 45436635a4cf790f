// `dorvel run`: loads the resident program on a simulated phone, plays a
// scenario script against it and writes the trace of what the program asked
// the firmware to do.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "host/output_file.h"
#include "service/resident.h"
#include "sim/drives.h"
#include "sim/host_io.h"
#include "sim/phone.h"
#include "tools/check/findings.h"
#include "tools/check/phone_check.h"
#include "tools/check/screen_watch.h"
#include "tools/command_line.h"
#include "tools/config/host_files.h"
#include "tools/image/image_choice.h"
#include "tools/phone/stray_temporaries.h"
#include "tools/run/animation.h"
#include "tools/run/heap_option.h"
#include "tools/run/script.h"
#include "tools/run/settings_editor.h"

namespace dorvel::tools {
namespace {

namespace fs = std::filesystem;
using run::Command;
using run::Op;

// The help text shown above the option list; kScriptHelp goes into the footer below it.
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
    "  announce [TEXT]              as the settings editor: the idle screen covered,\n"
    "                               reconfig TEXT (the settings file the program\n"
    "                               read), the idle screen on top and repainted\n"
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
    "Exit status: 0 good run, 1 the program misused the firmware, a step failed or\n"
    "the disk did not take a file the program wrote, 2 bad options or script.";

// Filled in by RunParser's options and read once by Run. The strings are kept as typed so that Run
// can check them and refuse bad ones with its own messages and status 2.
struct Options {
  fs::path root;
  std::string date;
  std::string script;
  std::string trace;
  std::string screenshot;
  std::string frames;     // folder for a PNG of the screen after every message
  std::string animation;  // animated WebP of the same frames; "-" for stdout
  double rate = run::kDefaultRate;
  std::string heap;       // as typed; empty: the default
  ImageChoice image;      // --image: the phone image instead of the built-in program
  std::string stats;      // the image's costs (JSON Lines); "-" for stdout
};

// The screens after every message, as numbered PNG files in a folder and/or
// one animated WebP.
class FrameRecorder {
 public:
  // The animation writer is made only when an animation output was opened. It is sized to the
  // phone's screen, so the frames Add passes it always match that size.
  FrameRecorder(fs::path folder, std::unique_ptr<host::OutputFile> animation, int frame_ms)
      : folder_(std::move(folder)), animation_out_(std::move(animation)) {
    if (animation_out_ != nullptr)
      animation_ = std::make_unique<run::AnimationWriter>(sim::kScreenWidth, sim::kScreenHeight,
                                                          frame_ms);
  }

  // When neither output was asked for, Runner::Deliver does not call Add at all, so no frame is
  // counted.
  bool active() const { return !folder_.empty() || animation_ != nullptr; }

  // The frame files of an earlier run in `folder` (frame-N.png), which this
  // run's would otherwise mix with.
  static bool RemoveOldFrames(const fs::path& folder, std::string* error) {
    // regex_match needs the whole name to match, so "frame-1.png.bak" and "notes.png" are left
    // alone, while names with any number of digits go.
    static const std::regex kFrameName("frame-[0-9]+\\.png");
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
      if (!std::regex_match(entry.path().filename().string(), kFrameName)) continue;
      // A file that vanished between the listing and the removal also makes remove return false,
      // and counts as a failure here.
      if (!fs::remove(entry.path(), ec) || ec) {
        *error = "cannot remove the old frame '" + entry.path().string() + "'";
        return false;
      }
    }
    // Only the folder listing can have set ec by now, since a failed removal has already returned.
    if (ec) *error = "cannot read the folder '" + folder.string() + "': " + ec.message();
    return !ec;
  }

  // Takes the screen after one message; false (with a message on stderr)
  // when it cannot be kept.
  bool Add(const sim::Phone& phone) {
    // Counted before anything is written, so the first frame is frame-000001.png; a frame that
    // fails to be written still uses up its number.
    ++count_;
    std::string error;
    if (!folder_.empty()) {
      char name[32];
      // Six digits keep the names in order up to 999999 frames; past that the number simply grows
      // wider.
      std::snprintf(name, sizeof name, "frame-%06ld.png", count_);
      const fs::path file = folder_ / name;
      if (!phone.SaveScreenshot(file, &error)) {
        std::cerr << "dorvel run: cannot write a frame: " << error << "\n";
        return false;
      }
    }
    // Each screen goes to both outputs; when the PNG fails, the animation never receives that
    // frame.
    if (animation_ != nullptr && !animation_->Add(phone.screen(), &error)) {
      std::cerr << "dorvel run: cannot add frame " << count_ << " to the animation: " << error
                << "\n";
      return false;
    }
    return true;
  }

  // Writes the animation. A run without messages gets its last screen as
  // its one frame.
  bool Finish(const sim::Phone& phone) {
    // Without an animation there is nothing left to do: the frame PNGs were written as each
    // message came.
    if (animation_ == nullptr) return true;
    std::string error;
    // No frames means the script delivered no message, for instance one with only start and close.
    if (animation_->frames() == 0 && !animation_->Add(phone.screen(), &error)) {
      std::cerr << "dorvel run: cannot make the animation: " << error << "\n";
      return false;
    }
    std::string bytes;
    if (!animation_->Finish(&bytes, &error)) {
      std::cerr << "dorvel run: cannot make the animation: " << error << "\n";
      return false;
    }
    // The whole WebP is handed over at once, and any write error is reported only by Finish.
    animation_out_->Write(bytes);
    if (!animation_out_->Finish(error)) {
      std::cerr << "dorvel run: cannot write the animation: " << error << "\n";
      return false;
    }
    return true;
  }

 private:
  fs::path folder_;
  std::unique_ptr<host::OutputFile> animation_out_;
  std::unique_ptr<run::AnimationWriter> animation_;
  long count_ = 0;
};

// Plays script commands one by one against the phone. Every command that delivers a message goes
// through Deliver, which records a frame after each message that arrived.
class Runner {
 public:
  Runner(sim::Phone& phone, std::string label, FrameRecorder& frames)
      : phone_(phone), label_(std::move(label)), frames_(frames) {}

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
        // Kept here because the announce command hands the current idle state to
        // PlaySettingsEditor.
        idle_ = command.idle;
        return true;
      case Op::kRepaint:
        phone_.Repaint();
        return true;
      case Op::kGate:
        phone_.SetDrawGate(command.on);
        return true;
      case Op::kTick:
        // tick N delivers N messages, each with its own frame, and stops at the first one that
        // fails.
        for (long i = 0; i < command.number; ++i)
          if (!Deliver(1, nullptr)) return false;
        return true;
      case Op::kMessage:
        // The number goes through unsigned so that a code written in hex, up to 0xFFFFFFFF, keeps
        // its low 32 bits in the int (0xFFFFFFFF becomes -1 with a 32-bit int).
        return Deliver(static_cast<int>(static_cast<unsigned>(command.number)), nullptr);
      case Op::kToggle:
        return Deliver(ToggleMsg, nullptr);
      case Op::kReconfig:
        // A reconfig without text delivers a null text, not an empty string.
        return Deliver(ReconfigMsg, command.has_text ? command.text.c_str() : nullptr);
      case Op::kAnnounce: {
        // Without text, the name is the one that AnnouncedSettingsName finds for the phone.
        const std::string name = command.has_text ? command.text : run::AnnouncedSettingsName(phone_);
        bool ok = true;
        // PlaySettingsEditor returns nothing, so the result of the delivery comes back through ok;
        // it stays true if the callback never runs.
        run::PlaySettingsEditor(phone_, idle_, [&] { ok = Deliver(ReconfigMsg, name.c_str()); });
        return ok;
      }
      case Op::kPut:
        // The phone is told of the change before the file is written, and also when the put then
        // fails.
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
        // Without a trace the state is neither computed nor written.
        if (phone_.tracing()) phone_.Trace(phone_.StateRecord());
        return true;
      case Op::kScreenshot:
        return Screenshot(command.text, command.line);
      case Op::kClose:
        phone_.Close();
        return true;
    }
    // Every Op listed above returns inside the switch; a value outside those cases is taken as
    // success.
    return true;
  }

  bool Screenshot(const std::string& file, int line) {
    std::string error;
    if (phone_.SaveScreenshot(file, &error)) return true;
    return Fail(line, "cannot write the screenshot: " + error);
  }

 private:
  bool Deliver(int code, const char* text) {
    // The only failure the phone reports for a delivery is a text too long for its memory. A frame
    // is recorded only after a message that arrived.
    if (!phone_.Deliver(code, text)) return Fail(0, "the message's text does not fit the phone's memory");
    return !frames_.active() || frames_.Add(phone_);
  }

  // A positive line gives the FILE:LINE form that script errors use, so a failed step points at
  // its script line.
  bool Fail(int line, const std::string& what) {
    if (line > 0)
      std::cerr << label_ << ":" << line << ": " << what << "\n";
    else
      std::cerr << "dorvel run: " << what << "\n";
    return false;
  }

  bool Put(const Command& command) {
    // The host file is read whole first: a file that cannot be read lands
    // nowhere, not as an empty phone file.
    std::string error;
    // kPutLimit caps how much of the host file is read.
    std::optional<std::string> bytes = sim::ReadHostFile(command.host_file, error, kPutLimit);
    if (!bytes) return Fail(command.line, "cannot put '" + command.text + "': " + error);
    std::optional<fs::path> target =
        sim::ResolvePhonePath(phone_.root(), command.text, sim::Lookup::kCreateFolders);
    std::error_code ec;
    // Refused when the phone path cannot be placed under the phone folder, or when it names a
    // folder that already exists.
    if (!target || fs::is_directory(*target, ec))
      return Fail(command.line, "cannot put '" + command.text + "' inside the phone folder");
    if (!host::WriteOutput(target->string(), *bytes, error))
      return Fail(command.line, "cannot put '" + command.text + "': " + error);
    return true;
  }

  bool Delete(const Command& command) {
    // A phone path that resolves to nothing counts as already deleted, so deleting a missing file
    // succeeds.
    std::optional<fs::path> target = phone_.Resolve(command.text);
    if (!target) return true;  // nothing to remove
    std::error_code ec;
    if (fs::is_directory(*target, ec))
      return Fail(command.line,
                  "cannot delete '" + command.text + "': it is a folder; delete removes files");
    // Removing a file that is not there sets no error, so a file that is already gone is not a
    // failure.
    fs::remove(*target, ec);
    if (ec) return Fail(command.line, "cannot delete '" + command.text + "': " + ec.message());
    return true;
  }

  sim::Phone& phone_;
  std::string label_;
  FrameRecorder& frames_;
  // Starts as top, the idle state the script help names as the default.
  sim::IdleState idle_ = sim::IdleState::kTop;
};

// An output named on the command line, opened before anything runs; none
// when not asked for. False (said on standard error) when it cannot be
// written.
bool OpenOutput(const std::string& name, const char* what,
                std::unique_ptr<host::OutputFile>& out) {
  // An empty name means the output was not asked for; out stays null.
  if (name.empty()) return true;
  std::string error;
  out = host::OutputFile::Open(name, error);
  if (out == nullptr) std::cerr << "dorvel run: cannot write the " << what << ": " << error << "\n";
  return out != nullptr;
}

// Everything that ends with status 2 (bad options, unreadable or bad script, clashing outputs) is
// checked before any output is opened. Failures of the disk or the run give kExitFindings or 1.
int Run(const Options& options) {
  // Check everything before the trace gets its first line.
  std::error_code ec;
  if (!fs::is_directory(options.root, ec)) {
    std::cerr << "dorvel run: --root '" << options.root.string() << "' is not a folder\n";
    return 2;
  }
  // Reported before any option is checked, so even a run refused for a bad option shows the stray
  // files.
  ReportPhoneStrayTemporaries("dorvel run", options.root);
  run::Date date;
  if (!options.date.empty() && !run::ParseDate(options.date, &date)) {
    std::cerr << "dorvel run: --date '" << options.date << "' is not a date YYYY-MM-DD\n";
    return 2;
  }
  // Without --script, the default script starts the program, delivers one message and closes it.
  run::Script script = run::DefaultScript();
  std::string label = "stdin";
  if (!options.script.empty()) {
    std::optional<std::string> text;
    std::string error;
    // Paths a script names are resolved against base: the script's own folder, or the current
    // folder for standard input and for a bare file name.
    fs::path base = ".";
    if (options.script == "-") {
      text = ReadStandardInput(error, kScriptLimit);
    } else {
      label = options.script;
      text = sim::ReadHostFile(options.script, error, kScriptLimit);
      base = fs::path(options.script).parent_path();
      if (base.empty()) base = ".";
    }
    if (!text) {
      std::cerr << "dorvel run: cannot read the script: " << error << "\n";
      return 2;
    }
    auto parsed = run::ParseScript(*text, label, base);
    if (auto* error = std::get_if<run::ScriptError>(&parsed)) {
      std::cerr << error->message << "\n";
      return 2;
    }
    script = std::get<run::Script>(std::move(parsed));
  }

  // One output at most on standard output; binary ones never to a terminal.
  std::vector<std::string> to_stdout;
  if (IsStandardOutput(options.trace)) to_stdout.push_back("--trace");
  if (IsStandardOutput(options.screenshot)) to_stdout.push_back("--screenshot");
  if (IsStandardOutput(options.animation)) to_stdout.push_back("--animation");
  if (IsStandardOutput(options.stats)) to_stdout.push_back("--stats");
  // The script's screenshots to standard output are such outputs too, each
  // one: two PNGs one after the other make no picture.
  const run::Command* script_screenshot = nullptr;
  std::string script_line;  // where the script first names it, "script.txt:3"
  for (const run::Command& c : script.commands) {
    if (c.op != run::Op::kScreenshot || !IsStandardOutput(c.text)) continue;
    const std::string line = label + ":" + std::to_string(c.line);
    // Only the first such screenshot is kept for the terminal check below, but each one joins
    // to_stdout, so two of them are refused as a clash.
    if (!script_screenshot) {
      script_screenshot = &c;
      script_line = line;
    }
    to_stdout.push_back("'screenshot " + c.text + "' (" + line + ")");
  }
  // Only the first two claimants are named: with --trace - and --stats - the message reads
  // "--trace and --stats cannot both go to standard output".
  if (to_stdout.size() > 1) {
    std::cerr << "dorvel run: " << to_stdout[0] << " and " << to_stdout[1]
              << " cannot both go to standard output\n";
    return 2;
  }
  if (RefusedOnTerminal("run", "--screenshot", options.screenshot, "the screenshot is PNG data") ||
      RefusedOnTerminal("run", "--animation", options.animation, "the animation is WebP data"))
    return 2;
  if (script_screenshot &&
      RefusedOnTerminal("run", script_line + ": screenshot", script_screenshot->text,
                        "the screenshot is PNG data"))
    return 2;
  // The animation is WebP whatever the name says: a regular file (or a new
  // one) must be named so; devices, FIFOs and standard output take it as
  // they are.
  if (!options.animation.empty() && !IsStandardOutput(options.animation)) {
    // A path whose status cannot be read is neither regular nor not_found, so its name goes
    // unchecked.
    const fs::file_status status = fs::status(options.animation, ec);
    const bool regular = status.type() == fs::file_type::regular ||
                         status.type() == fs::file_type::not_found;
    std::string extension = fs::path(options.animation).extension().string();
    // Lower-cased, so "run.WEBP" passes as well.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (regular && extension != ".webp") {
      std::cerr << "dorvel run: --animation '" << options.animation
                << "': the animation is WebP; name a file ending in .webp (or give - for "
                   "standard output)\n";
      return 2;
    }
  }
  if (!options.animation.empty() && !run::AnimationSupported()) {
    std::cerr << "dorvel run: --animation: this dorvel was built without WebP (DORVEL_WEBP=OFF)\n";
    return 2;
  }
  // Written as a negation so that a NaN rate, which fails every comparison, is refused too.
  if (!(options.rate > 0 && options.rate <= 1000)) {
    std::cerr << "dorvel run: --rate takes 0 < HZ <= 1000 messages a second, not " << options.rate
              << "\n";
    return 2;
  }
  sim::PhoneOptions phone_options;
  if (!options.heap.empty()) {
    const std::optional<std::size_t> heap = run::ParseHeapSize(options.heap);
    if (!heap) {
      std::cerr << run::HeapSizeError("dorvel run", options.heap) << "\n";
      return 2;
    }
    phone_options.heap_bytes = *heap;
  }
  // MakeProgram yields either the program or an exit status to return at once.
  auto program = MakeProgram(options.image, "dorvel run");
  if (const int* status = std::get_if<int>(&program)) return *status;
  // A frames folder that cannot be made or cleared is a disk failure, so the status is
  // kExitFindings, not the usage status 2.
  if (!options.frames.empty()) {
    std::string error;
    fs::create_directories(options.frames, ec);
    if (!fs::is_directory(options.frames, ec)) {
      std::cerr << "dorvel run: --frames '" << options.frames << "' is not a folder and cannot be made\n";
      return kExitFindings;
    }
    if (!FrameRecorder::RemoveOldFrames(options.frames, &error)) {
      std::cerr << "dorvel run: --frames: " << error << "\n";
      return kExitFindings;
    }
  }
  std::unique_ptr<host::OutputFile> animation;
  if (!OpenOutput(options.animation, "animation", animation)) return kExitFindings;
  // Rounded to whole milliseconds: rate 4 gives 250 ms, rate 3 gives 333 ms, rate 600 gives 2 ms
  // (1.667 rounded).
  const int frame_ms = std::max(1, static_cast<int>(std::lround(1000 / options.rate)));
  FrameRecorder frames(options.frames, std::move(animation), frame_ms);

  std::unique_ptr<host::OutputFile> trace_file;
  if (!OpenOutput(options.trace, "trace", trace_file)) return kExitFindings;
  std::unique_ptr<host::OutputStream> trace;
  // No trace stream is made without --trace, and the phone then gets a null pointer.
  if (trace_file != nullptr) trace = std::make_unique<host::OutputStream>(std::move(trace_file));
  std::unique_ptr<host::OutputFile> stats;
  if (!OpenOutput(options.stats, "stats", stats)) return kExitFindings;

  bool ok = true;
  // What the program drew, for the warnings about a blank or broken screen;
  // they go to standard error and change neither the trace nor the status.
  check::RunWarnings warnings(/*left_over=*/true);
  // The watch passes each redraw summary it sees to the warnings.
  check::ScreenWatch watch([&](const check::RedrawSummary& r) { warnings.Add(r); });
  {
    sim::Phone phone(options.root, phone_options,
                     std::move(std::get<std::unique_ptr<sim::Program>>(program)));
    phone.SetTrace(trace.get());
    phone.SetObserver(&watch);
    // --date sets the starting date; a date command in the script can change it later.
    if (!options.date.empty()) phone.SetDate(date.year, date.month, date.day);
    Runner runner(phone, label, frames);
    for (const Command& command : script.commands) {
      if (!runner.Execute(command)) {
        ok = false;
        break;
      }
      // A program that stopped (the phone image's faults, said in the
      // trace and on standard error) runs no further.
      if (phone.program_stopped()) {
        ok = false;
        break;
      }
    }
    // The final screenshot is taken only when every step before it succeeded.
    if (ok && !options.screenshot.empty()) ok = runner.Screenshot(options.screenshot, 0);
    // The frames of a run that stopped early are still worth seeing.
    if (!frames.Finish(phone)) ok = false;
    // The exit record is written even after an early stop, with the count of blocks still held.
    phone.Trace({{"op", "exit"}, {"live_blocks", phone.live_blocks()}});
    // Faults or failed writes give status 1 even when every command ran.
    if (!phone.faults().empty() || !phone.write_failures().empty()) ok = false;
    if (stats != nullptr) {
      std::ostringstream costs;
      // The stats are gathered in memory first and handed to the output in one piece.
      WriteImageStats(phone.program(), costs);
      stats->Write(costs.str());
      std::string error;
      if (!stats->Finish(error)) {
        std::cerr << "dorvel run: cannot write the stats: " << error << "\n";
        ok = false;
      }
    }
  }
  // The hint to run dorvel check is printed once, after both kinds of warning, and repeats --date
  // when it was given.
  std::vector<std::string> lines = warnings.Lines();
  for (std::string& line : check::DayFileEncodingWarnings(options.root, "dorvel run")) lines.push_back(std::move(line));
  for (const std::string& line : lines) std::cerr << line << "\n";
  if (!lines.empty()) {
    std::cerr << "dorvel run: to see why and how to fix it, run: dorvel check --root "
              << check::ShellWord(options.root.string())
              << (options.date.empty() ? "" : " --date " + options.date) << "\n";
  }
  // The trace of a run that stopped early is kept: it shows how far it got.
  std::string error;
  // The trace is finished last, after the frames, the animation and the stats.
  if (trace != nullptr && !trace->Finish(error)) {
    std::cerr << "dorvel run: writing the trace failed: " << error << "\n";
    ok = false;
  }
  // Only 0 or 1 here; the usage errors above return 2, and outputs that cannot be opened return
  // kExitFindings.
  return ok ? 0 : 1;
}

// dorvel run's command line, made once (see ReusedParser).
struct RunParser {
  Options values;
  // Made once and reused on later calls through ReusedParser.
  CLI::App app{kDescription, "dorvel run"};

  RunParser() {
    app.footer(kScriptHelp);
    app.add_option("--root", values.root, "phone folder: one sub-folder per drive")
        ->required()
        ->type_name("DIR");
    app.add_option("--date", values.date, "the phone's date (default: today on the host)")
        ->type_name("YYYY-MM-DD");
    app.add_option("--script", values.script, "scenario script, - for standard input")
        ->type_name("FILE|-");
    app.add_option("--trace", values.trace, "write the trace (JSON Lines) here, - for stdout")
        ->type_name("FILE|-");
    app.add_option("--screenshot", values.screenshot,
                   "save the screen as PNG at the end, - for stdout (not a terminal)")
        ->type_name("FILE|-");
    app.add_option("--frames", values.frames,
                   "save the screen after every message as DIR/frame-000001.png, ... (frames of "
                   "an earlier run there are removed)")
        ->type_name("DIR");
    CLI::Option* animation =
        app.add_option("--animation", values.animation,
                       "save the screens after every message as one lossless animated WebP in a "
                       "FILE.webp, - for stdout (not a terminal)")
            ->type_name("FILE|-");
    // needs makes CLI11 refuse --rate given without --animation.
    app.add_option("--rate", values.rate, "messages a second in the animation (default 4)")
        ->type_name("HZ")
        ->needs(animation);
    run::AddHeapOption(&app, values.heap);
    // The option AddImageOptions returns lets --stats require an image, as only an image has costs
    // to report.
    CLI::Option* image = AddImageOptions(app, values.image, true);
    app.add_option("--stats", values.stats,
                   "write what each callback cost the image (instructions, services, stack, heap) "
                   "and each of its functions, as JSON Lines; - for stdout")
        ->type_name("FILE|-")
        ->needs(image);
  }
};

}  // namespace

int RunCommand(int argc, char** argv) {
  RunParser& parser = ReusedParser<RunParser>();
  // ParseCommandLine returns a status when parsing ends the command, for a help request or an
  // error; otherwise the values are filled in and the run goes ahead.
  if (auto status = ParseCommandLine(parser.app, argc, argv)) return *status;
  return Run(parser.values);
}

}  // namespace dorvel::tools
