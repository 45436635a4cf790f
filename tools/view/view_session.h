// What `dorvel view` does, apart from the window: the program running on a
// simulated phone, a message at a steady rate, the keys' effects, the phone
// folder watched for changes on the host, the warnings of dorvel run and
// the findings of dorvel check, and the status line that tells it all. The
// window (window.h) only shows the screen and the status and hands keys in.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/phone.h"
#include "tools/check/screen_watch.h"
#include "tools/run/animation.h"
#include "tools/run/script.h"
#include "tools/view/check_runner.h"
#include "tools/view/file_watch.h"

namespace dorvel::tools::view {

inline constexpr double kDefaultRate = run::kDefaultRate;  // messages a second
inline constexpr int kDefaultZoom = 2;
inline constexpr int kMaxZoom = 8;

struct ViewOptions {
  std::filesystem::path root;
  std::optional<run::Date> date;  // none: the host's today, day by day
  double rate = kDefaultRate;
  bool paused = false;
  std::size_t heap_bytes = sim::Heap::kDefaultBytes;  // the program's heap
};

// What the keys do; the window maps its keys to these.
enum class Action {
  kToggle,       // the toggle message: the text shown or hidden
  kKeypad,       // keypad locked / unlocked
  kIdle,         // the idle screen covered by another screen / on top
  kNextDay,
  kPreviousDay,
  kAnnounce,     // announce a settings change, as the settings editor does
  kScreenshot,   // save the screen as PNG in the current folder
  kPause,        // pause / go on
  kStep,         // one message while paused
  kKeys,         // show / hide the list of keys
  kQuit,
};

// One key of the window and what it does, for `?` and --help.
struct KeyHelp {
  const char* keys;
  const char* what;
};
const std::vector<KeyHelp>& KeyList();

class ViewSession {
 public:
  using Clock = std::chrono::steady_clock;

  // Loads the program on a phone of `options.root`.
  // `program`: what the phone runs (none: the program built into dorvel).
  explicit ViewSession(const ViewOptions& options,
                       std::unique_ptr<sim::Program> program = nullptr);
  // Closes the program.
  ~ViewSession();

  void Do(Action action);
  // Delivers the message that is due, takes in changes on the host and the
  // check's report. Returns when to be called again at the latest.
  Clock::time_point Advance(Clock::time_point now);

  const sim::RgbaImage& screen() const { return phone_->screen(); }
  // The status line's items, in order ("2026-03-05 Thu", "keypad unlocked", ...).
  std::vector<std::string> Status() const;
  // Changes whenever the screen or the status may have changed.
  unsigned long generation() const { return generation_; }
  bool keys_shown() const { return keys_shown_; }
  bool quit() const { return quit_; }
  // 0, or 1 when the program misused the firmware.
  int ExitStatus() const;

 private:
  void Deliver(int code, const char* text);
  void Announce(const std::string& why);
  void SetDate();
  void RequestCheck();
  void TakeCheckReport(const CheckReport& report);
  void TakeRedraw(const check::RedrawSummary& redraw);
  void Say(std::string event, bool to_stderr);
  std::string DateText() const;
  void SaveScreenshot();

  ViewOptions options_;
  std::unique_ptr<check::ScreenWatch> watch_;
  std::unique_ptr<sim::Phone> phone_;
  FileWatch files_;
  CheckRunner check_;

  int day_offset_ = 0;
  int year_ = 0, month_ = 0, day_ = 0;  // the phone's date
  bool keypad_locked_ = false;
  bool idle_covered_ = false;
  bool paused_ = false;
  bool keys_shown_ = false;
  bool quit_ = false;
  long messages_ = 0;
  Clock::duration period_;
  Clock::time_point next_message_;
  Clock::time_point next_look_;

  std::vector<std::string> events_;   // the latest events, for the status line
  std::vector<std::string> warnings_;  // of the latest redraw
  std::set<std::string> warning_kinds_;
  std::string check_line_;            // the check's first finding, when not clean
  std::string last_check_text_;
  std::size_t faults_seen_ = 0;
  unsigned long generation_ = 0;
};

}  // namespace dorvel::tools::view
