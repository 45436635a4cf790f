// `dorvel view`: the program running on a simulated phone, live in a
// window, receiving messages at a steady rate, so that a marquee scrolls as
// on the phone; keys for the phone's states, and the phone folder watched
// for changes on the host.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "cli/commands.h"
#include "tools/command_line.h"
#include "tools/image/image_choice.h"
#include "tools/phone/stray_temporaries.h"
#include "tools/run/heap_option.h"
#include "tools/view/view_session.h"
#include "tools/view/window.h"

#ifndef DORVEL_VIEW_FONT
#error "the build names the status line's font file in DORVEL_VIEW_FONT"
#endif

namespace dorvel::tools {
namespace {

namespace fs = std::filesystem;

// The --help description; CLI11 shows the footer's key list below the options.
constexpr const char* kDescription =
    "Runs the resident program on a simulated phone of the phone folder DIR (as\n"
    "dorvel run does) and shows its 240 x 320 screen live in a window, zoomed, with\n"
    "a status line below it. The program receives a message at a steady rate, so a\n"
    "marquee scrolls as on the phone. When the settings file or a day file changes\n"
    "on the host (say, through 'dorvel config set' in another terminal), the change\n"
    "is announced to the program as the phone's settings editor does: the idle\n"
    "screen covered, the reconfigure message naming the settings file, the idle\n"
    "screen back on top and repainted. Glyph images replaced on the host are drawn\n"
    "at the next message.\n";

// Built from the same KeyList the window draws for ?, so --help and the overlay list the same
// keys.
std::string Footer() {
  std::ostringstream out;
  out << "Keys (also shown by ? in the window):\n";
  for (const view::KeyHelp& k : view::KeyList()) {
    std::string keys = k.keys;
    // Pads the keys to a 10-character column, or one space when they fill it: "q, Esc" gets 4
    // spaces, "Right, n" gets 2.
    out << "  " << keys << std::string(keys.size() < 10 ? 10 - keys.size() : 1, ' ') << k.what
        << "\n";
  }
  out << "\n"
         "The status line shows the phone's date, the keypad lock, whether the idle\n"
         "screen is on top or covered, whether the text is shown or toggled off, the\n"
         "glyph folder in use, the blocks the program holds, and what happened last.\n"
         "Warnings about the screen (as dorvel run gives them) and the findings of\n"
         "dorvel check on the phone folder, run at the start and after every change,\n"
         "are shown there and written to standard error; the window goes on.\n"
         "\n"
         "The window needs a display: the X11 display named by DISPLAY or the Wayland\n"
         "display named by WAYLAND_DISPLAY (SDL_VIDEODRIVER names any other video\n"
         "driver of SDL). Without one, dorvel view says so and exits with status 1.\n"
         "\n" +
         ExitStatusHelp("no window could be opened, or the program misused the firmware");
  return out.str();
}

// The values as CLI11 parsed them; View checks their ranges, and zoom and rate keep the session's
// defaults when not given.
struct Options {
  std::string root;
  std::string date;
  int zoom = view::kDefaultZoom;
  double rate = view::kDefaultRate;
  bool paused = false;
  std::string heap;  // as typed; empty: the default
  ImageChoice image;  // --image: the phone image instead of the built-in program
};

// Refuses the first bad option with the usage status, then opens the window and loops until a
// quit.
int View(const Options& options) {
  std::error_code ec;
  // With an error_code no exception is thrown; the message then tells a missing path from one that
  // is not a folder.
  if (!fs::is_directory(options.root, ec)) {
    std::cerr << "dorvel view: --root '" << options.root << "' is not a folder"
              << (fs::exists(options.root, ec) ? "" : " (it does not exist)") << "\n";
    return kExitUsage;
  }
  ReportPhoneStrayTemporaries("dorvel view", options.root);
  view::ViewOptions session_options;
  session_options.root = options.root;
  // An empty --date leaves the date unset, so the session follows the host's today, day by day.
  if (!options.date.empty()) {
    run::Date date;
    if (!run::ParseDate(options.date, &date)) {
      std::cerr << "dorvel view: --date '" << options.date << "' is not a date YYYY-MM-DD\n";
      return kExitUsage;
    }
    session_options.date = date;
  }
  if (options.zoom < 1 || options.zoom > view::kMaxZoom) {
    std::cerr << "dorvel view: --zoom takes 1 to " << view::kMaxZoom << ", not " << options.zoom
              << "\n";
    return kExitUsage;
  }
  // Written as a negation so that a NaN, for which both comparisons are false, is refused too.
  if (!(options.rate > 0 && options.rate <= 1000)) {
    std::cerr << "dorvel view: --rate takes 0 < HZ <= 1000 messages a second, not "
              << options.rate << "\n";
    return kExitUsage;
  }
  session_options.rate = options.rate;
  session_options.paused = options.paused;
  // An empty --heap keeps the default heap size that ViewOptions starts with.
  if (!options.heap.empty()) {
    const std::optional<std::size_t> heap = run::ParseHeapSize(options.heap);
    if (!heap) {
      std::cerr << run::HeapSizeError("dorvel view", options.heap) << "\n";
      return kExitUsage;
    }
    session_options.heap_bytes = *heap;
  }
  auto program = MakeProgram(options.image, "dorvel view");
  // MakeProgram yields either an exit status, returned as it is, or the program to run.
  if (const int* status = std::get_if<int>(&program)) return *status;

  // The window is opened before the session exists, so without a display no program is loaded on
  // the phone.
  std::unique_ptr<view::Window> window;
  try {
    window = std::make_unique<view::Window>(options.zoom, DORVEL_VIEW_FONT);
  } catch (const std::exception& e) {
    std::cerr << "dorvel view: cannot open a window: " << e.what() << "\n";
    // The status the footer's exit-status help gives when no window could be opened.
    return kExitFindings;
  }
  view::ViewSession session(session_options,
                            std::move(std::get<std::unique_ptr<sim::Program>>(program)));
  // shown holds the generation last drawn; draw forces a drawing on the first pass and after Wait
  // reports the window exposed.
  unsigned long shown = 0;
  bool draw = true;
  while (!session.quit()) {
    // Advance delivers what is due and returns when it next needs to run; Wait sleeps until then
    // (at most a second) or until keys arrive, whose actions run before the next Advance.
    const auto wake = session.Advance(view::ViewSession::Clock::now());
    if (draw || session.generation() != shown) {
      shown = session.generation();
      window->Show(session.screen(), session.Status(), session.keys_shown());
      draw = false;
    }
    for (view::Action action : window->Wait(wake, &draw)) session.Do(action);
  }
  // 1 when the program misused the firmware, else 0.
  return session.ExitStatus();
}

}  // namespace

// Registers the options and parses argv; a status from ParseCommandLine is returned unchanged,
// otherwise View runs.
int ViewCommand(int argc, char** argv) {
  CLI::App app(kDescription, "dorvel view");
  app.footer(Footer());
  Options options;
  app.add_option("--root", options.root, "phone folder: one sub-folder per drive")
      ->required()
      ->type_name("DIR");
  app.add_option("--date", options.date,
                 "the phone's date (default: today on the host, following its clock)")
      ->type_name("YYYY-MM-DD");
  app.add_option("--zoom", options.zoom, "window pixels per phone pixel, 1 to 8 (default 2)")
      ->type_name("N");
  app.add_option("--rate", options.rate, "messages a second (default 4)")->type_name("HZ");
  app.add_flag("--paused", options.paused, "start paused: messages only by the '.' key");
  run::AddHeapOption(&app, options.heap);
  AddImageOptions(app, options.image, false);
  if (auto status = ParseCommandLine(app, argc, argv)) return *status;
  return View(options);
}

}  // namespace dorvel::tools
