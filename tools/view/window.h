// The window of `dorvel view`, through SDL2: the phone's 240 x 320 screen
// zoomed by a whole factor with crisp pixels (each phone pixel a square of
// the window's), the status line below it, outside the phone's screen, and
// the list of keys over the screen while it is asked for. The window's
// title repeats the status line, so that it can be read from outside (a
// window list, a test).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/png_codec.h"
#include "tools/view/view_session.h"

namespace dorvel::tools::view {

class Window {
 public:
  // Opens the window; throws std::runtime_error with SDL's reason when there
  // is no display to open it on.
  Window(int zoom, const std::string& status_font);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Draws the screen, the status items and, when `keys` is set, the list of
  // keys over the screen.
  void Show(const sim::RgbaImage& screen, const std::vector<std::string>& status, bool keys);
  // Waits for the window's events until `until` at the latest; returns the
  // actions of the keys pressed (kQuit when the window is closed). Sets
  // *exposed when the window must be drawn again.
  std::vector<Action> Wait(std::chrono::steady_clock::time_point until, bool* exposed);

 private:
  struct Sdl;
  std::unique_ptr<Sdl> sdl_;
  int zoom_;
  int width_, height_;
  int status_top_;
};

}  // namespace dorvel::tools::view
