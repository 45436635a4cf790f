// The SDL2 window of `dorvel view` (see window.h). Everything is drawn in
// software into one RGBA picture and copied to the window's surface, so the
// window holds exactly the pixels of the phone's screen, zoomed. Built
// without SDL2 (DORVEL_VIEW=OFF, as the build for the phone's processor
// is), no window opens and the command says why.
#include "tools/view/window.h"

#if DORVEL_WITH_VIEW
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "sim/phone.h"
#include "tools/font/font_face.h"
#include "tools/font/rgba_image.h"

namespace dorvel::tools::view {

#if DORVEL_WITH_VIEW

namespace {

constexpr Rgb kStatusBackground{0x16, 0x1a, 0x22};
constexpr Rgb kStatusText{0xd8, 0xde, 0xe8};
constexpr Rgb kKeysText{0xff, 0xff, 0xff};
constexpr Rgb kKeysName{0xff, 0xd2, 0x4a};
constexpr int kPad = 4;
constexpr char kSeparator[] = " \u00b7 ";
constexpr char kEllipsis[] = "\u2026";
constexpr char kNeedsDisplay[] =
    "a window needs an X11 display named by DISPLAY or a Wayland one named by WAYLAND_DISPLAY; "
    "SDL_VIDEODRIVER names any other video driver of SDL";
const std::string kNoDisplay =
    std::string("there is no display: DISPLAY and WAYLAND_DISPLAY are not set (") + kNeedsDisplay + ")";

// Status text: small at zoom 1, where the window is only 240 pixels wide
// and needs more lines.
int StatusPixels(int zoom) { return zoom == 1 ? 11 : 13; }
std::size_t StatusLines(int zoom) { return zoom == 1 ? 7 : 4; }

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : kSeparator) + item;
  return out;
}

// The longest start of `text` (whole UTF-8 characters) that, with "…",
// fits `width`.
std::string Cut(FontFace& face, const std::string& text, int width) {
  std::string out = text;
  while (!out.empty() && face.TextWidth(out + kEllipsis) > width) {
    out.pop_back();
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  }
  return out + kEllipsis;
}

// The items packed into lines of at most `width` pixels, parted by " · ",
// an item split only when it alone is too wide; at most `max_lines` lines,
// the last ending in "…" when items were left out.
std::vector<std::string> Pack(FontFace& face, const std::vector<std::string>& items, int width,
                              std::size_t max_lines) {
  std::vector<std::string> lines;
  std::string line;
  bool cut = false;
  for (const std::string& item : items) {
    const std::string joined = line.empty() ? item : line + kSeparator + item;
    if (face.TextWidth(joined) <= width) {
      line = joined;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line = face.TextWidth(item) <= width ? item : Cut(face, item, width);
    if (lines.size() == max_lines) {
      cut = true;
      break;
    }
  }
  if (!cut && !line.empty()) lines.push_back(line);
  if (lines.size() > max_lines) {
    lines.resize(max_lines);
    cut = true;
  }
  if (cut && !lines.empty()) lines.back() = Cut(face, lines.back(), width);
  return lines;
}

// SDL's X11 driver wakes its own wait for events by sending the window an
// event over a second connection to the X server. One sent as a key closes
// the window can reach the server after the window is gone; the error comes
// back when SDL closes that connection, and Xlib's default handler would
// end the process with status 1 after a clean quit. Such an error is
// dropped; every other one goes to the handler there was before.
XErrorHandler x_errors_before = nullptr;

int OnXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return x_errors_before != nullptr ? x_errors_before(display, error) : 0;
}

// Before SDL_Init: SDL keeps the handler it finds and puts it back before
// it closes its connections, which is when the error arrives.
void DropLateWakeUps() {
  if (x_errors_before == nullptr) x_errors_before = XSetErrorHandler(OnXError);
}

}  // namespace

struct Window::Sdl {
  SDL_Window* window = nullptr;
  std::unique_ptr<FontFace> face;
  RgbaImage canvas;
  ~Sdl() {
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

Window::Window(int zoom, const std::string& status_font) : zoom_(zoom) {
  // Without a video driver named, SDL would take any it has: without a
  // display (and as root) a console or an offscreen one, and the program
  // would run on with no window anyone sees. Only the displays a user sees
  // are tried, and only those the environment names.
  if (const char* named = std::getenv("SDL_VIDEODRIVER"); named == nullptr || *named == '\0') {
    std::string drivers;
    if (const char* x11 = std::getenv("DISPLAY"); x11 != nullptr && *x11 != '\0') drivers = "x11";
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && *wayland != '\0')
      drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) throw std::runtime_error(kNoDisplay);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  sdl_ = std::make_unique<Sdl>();
  SDL_SetMainReady();
  // The window surface straight from the display's own framebuffer (X11
  // shared memory), not through a renderer: SDL would otherwise recreate the
  // window for OpenGL, and the copy would go through a driver.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  DropLateWakeUps();
  if (SDL_Init(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error(std::string(SDL_GetError()) + " (" + kNeedsDisplay + ")");
  try {
    sdl_->face = std::make_unique<FontFace>(status_font, StatusPixels(zoom));
  } catch (const std::exception& e) {
    std::cerr << "dorvel view: the status line stays empty (it is in the window's title): "
              << e.what() << "\n";
  }
  const int line = sdl_->face ? sdl_->face->height() + 2 : 0;
  width_ = sim::kScreenWidth * zoom;
  status_top_ = sim::kScreenHeight * zoom;
  height_ = status_top_ + 2 * kPad + line * static_cast<int>(StatusLines(zoom));
  sdl_->window = SDL_CreateWindow("dorvel view", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  width_, height_, SDL_WINDOW_SHOWN);
  if (sdl_->window == nullptr) throw std::runtime_error(SDL_GetError());
  sdl_->canvas = RgbaImage(width_, height_);
}

Window::~Window() = default;

void Window::Show(const sim::RgbaImage& screen, const std::vector<std::string>& status, bool keys) {
  RgbaImage& canvas = sdl_->canvas;
  // The screen, each pixel a zoom x zoom square.
  for (int y = 0; y < sim::kScreenHeight && y < screen.height; ++y) {
    for (int x = 0; x < sim::kScreenWidth && x < screen.width; ++x) {
      const std::uint8_t* p = &screen.pixels[(static_cast<std::size_t>(y) * screen.width + x) * 4];
      for (int dy = 0; dy < zoom_; ++dy) {
        std::uint8_t* row = canvas.At(x * zoom_, y * zoom_ + dy);
        for (int dx = 0; dx < zoom_; ++dx) {
          row[dx * 4 + 0] = p[0];
          row[dx * 4 + 1] = p[1];
          row[dx * 4 + 2] = p[2];
          row[dx * 4 + 3] = 255;
        }
      }
    }
  }
  // The status line below it.
  for (int y = status_top_; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      std::uint8_t* p = canvas.At(x, y);
      p[0] = kStatusBackground.r;
      p[1] = kStatusBackground.g;
      p[2] = kStatusBackground.b;
      p[3] = 255;
    }
  FontFace* face = sdl_->face.get();
  if (face != nullptr) {
    const int line = face->height() + 2;
    int y = status_top_ + kPad;
    for (const std::string& text : Pack(*face, status, width_ - 2 * kPad, StatusLines(zoom_))) {
      face->DrawText(canvas, kPad, y, text, kStatusText);
      y += line;
    }
    if (keys) {
      // Over the screen, darkened: the keys and what they do.
      for (int y2 = 0; y2 < status_top_; ++y2)
        for (int x = 0; x < width_; ++x) canvas.Blend(x, y2, Rgb{0, 0, 0}, 210);
      int ky = kPad * 2;
      face->DrawText(canvas, kPad * 2, ky, "dorvel view: keys", kKeysName);
      ky += line * 3 / 2;
      int column = 0;
      for (const KeyHelp& k : KeyList()) column = std::max(column, face->TextWidth(k.keys));
      for (const KeyHelp& k : KeyList()) {
        face->DrawText(canvas, kPad * 2, ky, k.keys, kKeysName);
        const int left = kPad * 3 + column;
        for (const std::string& part : Pack(*face, {k.what}, width_ - left - kPad * 2, 2)) {
          face->DrawText(canvas, left, ky, part, kKeysText);
          ky += line;
        }
      }
    }
  }
  SDL_Surface* target = SDL_GetWindowSurface(sdl_->window);
  if (target == nullptr) {
    SDL_SetWindowTitle(sdl_->window, ("dorvel view: " + Join(status)).c_str());
    return;
  }
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
      canvas.pixels.data(), width_, height_, 32, width_ * 4, SDL_PIXELFORMAT_RGBA32);
  if (source == nullptr) return;
  // A copy, not a blend: the window gets the pixels as they are.
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
  SDL_BlitSurface(source, nullptr, target, nullptr);
  SDL_FreeSurface(source);
  SDL_UpdateWindowSurface(sdl_->window);
  // The title last: whoever reads it from the X server then finds the
  // pixels of the same state there (one client's requests are taken in
  // order).
  SDL_SetWindowTitle(sdl_->window, ("dorvel view: " + Join(status)).c_str());
}

std::vector<Action> Window::Wait(std::chrono::steady_clock::time_point until, bool* exposed) {
  std::vector<Action> actions;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  SDL_Event event;
  int timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
  while (SDL_WaitEventTimeout(&event, timeout) != 0) {
    timeout = 0;  // then only what is already there
    if (event.type == SDL_QUIT) actions.push_back(Action::kQuit);
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
      *exposed = true;
    if (event.type != SDL_KEYDOWN) continue;
    const SDL_Keycode key = event.key.keysym.sym;
    switch (key) {
      case SDLK_t: actions.push_back(Action::kToggle); break;
      case SDLK_l: actions.push_back(Action::kKeypad); break;
      case SDLK_i: actions.push_back(Action::kIdle); break;
      case SDLK_RIGHT: case SDLK_n: actions.push_back(Action::kNextDay); break;
      case SDLK_LEFT: case SDLK_p: actions.push_back(Action::kPreviousDay); break;
      case SDLK_r: actions.push_back(Action::kAnnounce); break;
      case SDLK_s: actions.push_back(Action::kScreenshot); break;
      case SDLK_SPACE: actions.push_back(Action::kPause); break;
      case SDLK_PERIOD: actions.push_back(Action::kStep); break;
      case SDLK_SLASH: case SDLK_QUESTION: case SDLK_F1: actions.push_back(Action::kKeys); break;
      case SDLK_q: case SDLK_ESCAPE: actions.push_back(Action::kQuit); break;
      default: break;
    }
  }
  return actions;
}

#else  // no SDL2 in this build

struct Window::Sdl {};

Window::Window(int, const std::string&) {
  throw std::runtime_error("this dorvel was built without the window (DORVEL_VIEW=OFF)");
}
Window::~Window() = default;
void Window::Show(const sim::RgbaImage&, const std::vector<std::string>&, bool) {}
std::vector<Action> Window::Wait(std::chrono::steady_clock::time_point, bool*) { return {}; }

#endif

}  // namespace dorvel::tools::view
