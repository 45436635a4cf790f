// dorvel view for real: each test starts an X server of its own (Xvfb),
// opens the window on it, sends keys with xdotool and reads the window back
// from the X server (XGetImage), not from the program. The screen area,
// scaled down by the zoom, must be pixel for pixel the screenshot that
// dorvel run takes of the same scenario; the status line is read from the
// window's title, which repeats it. Xvfb and xdotool come with scripts/setup:
// without them these tests fail, they never skip.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/png_codec.h"
#include "support/marquee_phone.h"

extern char** environ;

namespace dorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MarqueePhone;
using test::RunResult;

constexpr const char* kSettingsPath = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";

// The first of `name` on PATH, or empty.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Starts `args` with `env` changing the environment (NAME=VALUE set, NAME
// unset; WAYLAND_DISPLAY always unset); standard output and
// error to `output` (or /dev/null), standard input from /dev/null.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const fs::path& cwd, const fs::path& output = "/dev/null", int keep_fd = -1) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = name == "WAYLAND_DISPLAY";
    for (const std::string& mine : env) replaced |= mine.substr(0, mine.find('=')) == name;
    if (!replaced) environment.push_back(entry);
  }
  // NAME=VALUE sets a variable, NAME alone leaves it out.
  for (const std::string& mine : env)
    if (mine.find('=') != std::string::npos) environment.push_back(mine);
  std::vector<char*> argv, envp;
  std::vector<std::string> args_copy = args;
  for (std::string& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  (void)keep_fd;
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Waits for `pid` at most `limit`; its exit status, or -1.
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// An X server of this test's own, on the display number it picks itself.
class XServer {
 public:
  XServer() {
    const std::string xvfb = OnPath("Xvfb");
    if (xvfb.empty()) {
      ADD_FAILURE() << "Xvfb is missing: scripts/setup installs it (Debian package xvfb)";
      return;
    }
    int fds[2];
    if (::pipe(fds) != 0) return;
    // -displayfd: the server writes the number it took there once it is ready.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "2200x2800x24", "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, xvfb.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&p, 1, 20000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
      ADD_FAILURE() << "Xvfb did not start";
      return;
    }
    name_ = ":" + number;
    // Windows come and go while the tests look for theirs: an error about
    // one that is gone is no reason to end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) ADD_FAILURE() << "cannot open the display " << name_;
  }
  ~XServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Display* display() const { return display_; }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

// One dorvel view process and its window.
class ViewWindow {
 public:
  ViewWindow(XServer& x, const fs::path& cwd, const std::vector<std::string>& args, int zoom)
      : x_(x), cwd_(cwd), zoom_(zoom) {
    std::vector<std::string> all = {DORVEL_BINARY, "view", "--zoom", std::to_string(zoom)};
    all.insert(all.end(), args.begin(), args.end());
    pid_ = Spawn(all, {"DISPLAY=" + x.name(), "SDL_VIDEODRIVER=x11"}, cwd, cwd / "view.err");
    EXPECT_GT(pid_, 0);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (window_ == 0 && std::chrono::steady_clock::now() < end && Running()) {
      window_ = FindWindow();
      if (window_ == 0) std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(window_, 0u) << "no window; standard error:\n" << Errors();
  }
  ~ViewWindow() {
    if (pid_ > 0 && WaitFor(pid_, 0ms) == -1) {
      ::kill(pid_, SIGTERM);
      WaitFor(pid_, 5000ms);
    }
  }

  bool Running() const { return pid_ > 0 && ::kill(pid_, 0) == 0 && !exited_; }
  std::string Errors() const { return test::ReadHostFile(cwd_ / "view.err"); }

  // The window's title: "dorvel view: " and the status items.
  std::string Title() const { return TitleOf(window_); }

  std::string TitleOf(::Window window) const {
    Atom utf8 = XInternAtom(x_.display(), "UTF8_STRING", False);
    Atom name = XInternAtom(x_.display(), "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(x_.display(), window, name, 0, 4096, False, utf8, &type, &format,
                           &items, &after, &data) == Success && data != nullptr) {
      title.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    return title;
  }

  // Waits until the title holds every one of `parts`; the title then.
  std::string WaitForTitle(const std::vector<std::string>& parts,
                           std::chrono::milliseconds limit = 15000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string title;
    while (std::chrono::steady_clock::now() < end) {
      title = Title();
      bool all = true;
      for (const std::string& p : parts) all &= title.find(p) != std::string::npos;
      if (all) return title;
      std::this_thread::sleep_for(15ms);
    }
    std::string wanted;
    for (const std::string& p : parts) wanted += " '" + p + "'";
    ADD_FAILURE() << "the status never showed" << wanted << "; it shows:\n" << title
                  << "\nstandard error:\n" << Errors();
    return title;
  }

  // Presses a key (an X keysym name) in the window.
  void Key(const std::string& key) {
    const std::string xdotool = OnPath("xdotool");
    ASSERT_FALSE(xdotool.empty()) << "xdotool is missing: scripts/setup installs it";
    const pid_t pid = Spawn({xdotool, "key", "--window", std::to_string(window_), key},
                            {"DISPLAY=" + x_.name()}, cwd_);
    const int status = WaitFor(pid, 10000ms);
    // A key that closes the window may leave xdotool without a window for
    // the key's release.
    if (key != "q" && key != "Escape") {
      EXPECT_EQ(status, 0) << "xdotool key " << key;
    }
  }

  // The whole window as the X server has it.
  sim::RgbaImage Capture() const {
    XWindowAttributes attributes;
    XGetWindowAttributes(x_.display(), window_, &attributes);
    sim::RgbaImage out{attributes.width, attributes.height, {}};
    XImage* image = XGetImage(x_.display(), window_, 0, 0, attributes.width, attributes.height,
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
      ADD_FAILURE() << "XGetImage failed";
      return out;
    }
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    auto channel = [](unsigned long pixel, unsigned long mask) {
      int shift = 0;
      while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
      }
      return static_cast<std::uint8_t>((pixel >> shift) & mask);
    };
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        std::uint8_t* p = &out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 4];
        p[0] = channel(pixel, image->red_mask);
        p[1] = channel(pixel, image->green_mask);
        p[2] = channel(pixel, image->blue_mask);
        p[3] = 255;
      }
    XDestroyImage(image);
    return out;
  }

  // The screen area scaled down by the zoom; every zoom x zoom square must
  // be of one colour (crisp pixels).
  sim::RgbaImage Screen() const {
    const sim::RgbaImage window = Capture();
    sim::RgbaImage screen{240, 320, std::vector<std::uint8_t>(240 * 320 * 4)};
    EXPECT_EQ(window.width, 240 * zoom_);
    EXPECT_GT(window.height, 320 * zoom_);  // the status line below the screen
    if (window.width != 240 * zoom_ || window.height < 320 * zoom_) return screen;
    int blurred = 0;
    for (int y = 0; y < 320; ++y)
      for (int x = 0; x < 240; ++x) {
        const std::uint8_t* first =
            &window.pixels[(static_cast<std::size_t>(y * zoom_) * window.width + x * zoom_) * 4];
        for (int dy = 0; dy < zoom_; ++dy)
          for (int dx = 0; dx < zoom_; ++dx) {
            const std::uint8_t* p = &window.pixels[(static_cast<std::size_t>(y * zoom_ + dy) *
                                                        window.width + x * zoom_ + dx) * 4];
            if (std::memcmp(p, first, 3) != 0) ++blurred;
          }
        std::memcpy(&screen.pixels[(static_cast<std::size_t>(y) * 240 + x) * 4], first, 4);
      }
    EXPECT_EQ(blurred, 0) << "pixels of one phone pixel differ: not crisp";
    return screen;
  }

  // Waits for the process to end; its exit status, or -1.
  int WaitForExit(std::chrono::milliseconds limit = 10000ms) {
    const int status = WaitFor(pid_, limit);
    exited_ = status != -1;
    return status;
  }

 private:
  ::Window FindWindow() const {
    Atom pid_atom = XInternAtom(x_.display(), "_NET_WM_PID", False);
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(x_.display(), DefaultRootWindow(x_.display()), &root, &parent, &children, &count))
      return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(x_.display(), children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &data) == Success && data != nullptr) {
        if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid_) {
          XWindowAttributes attributes;
          XGetWindowAttributes(x_.display(), children[i], &attributes);
          // The view's window carries the status in its title from its
          // first picture on.
          if (attributes.map_state == IsViewable && TitleOf(children[i]).rfind("dorvel view: ", 0) == 0)
            found = children[i];
        }
        XFree(data);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  XServer& x_;
  fs::path cwd_;
  int zoom_;
  pid_t pid_ = -1;
  bool exited_ = false;
  ::Window window_ = 0;
};

bool SamePixels(const sim::RgbaImage& a, const sim::RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return false;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4)
    if (std::memcmp(&a.pixels[i], &b.pixels[i], 3) != 0) return false;
  return true;
}

class ViewWindowTest : public ::testing::Test {
 protected:
  fs::path Dir() const { return phone_.phone.dir(); }
  std::string Root() const { return phone_.phone.root().string(); }

  // The arguments of a view, after a copy of the phone folder as the view
  // starts on it is kept for the reference runs: they must not write into
  // the folder the view watches.
  std::vector<std::string> Starting(std::vector<std::string> args) {
    fs::remove_all(Dir() / "pristine");
    fs::copy(phone_.phone.root(), Dir() / "pristine", fs::copy_options::recursive);
    return args;
  }

  // The screen dorvel run leaves after `script` on a copy of the phone
  // folder as the view started on it.
  sim::RgbaImage RunScreen(const std::string& script) {
    test::WriteHostFile(Dir() / "reference.txt", script);
    fs::remove_all(Dir() / "reference-phone");
    fs::copy(Dir() / "pristine", Dir() / "reference-phone", fs::copy_options::recursive);
    const RunResult run = test::RunDorvel(
        {"run", "--root", "reference-phone", "--date", test::kDay, "--script", "reference.txt",
         "--screenshot", "reference.png"},
        Dir());
    EXPECT_EQ(run.status, 0) << run.err;
    std::optional<sim::RgbaImage> image = sim::LoadPngFile(Dir() / "reference.png");
    EXPECT_TRUE(image);
    return image.value_or(sim::RgbaImage{});
  }

  void ExpectScreenOf(ViewWindow& view, const std::string& script, const std::string& what) {
    const sim::RgbaImage shown = view.Screen();
    const bool same = SamePixels(shown, RunScreen(script));
    EXPECT_TRUE(same) << what << ": the window differs from dorvel run's screenshot of\n" << script;
    if (!same) {
      std::string error;
      sim::WritePngFile(Dir() / "window.png", view.Capture(), &error);
      std::cerr << "the window is in " << (Dir() / "window.png") << "\n";
    }
  }

  XServer x_;
  MarqueePhone phone_;
};

TEST_F(ViewWindowTest, ScreenIsDorvelRunsMessageForMessage) {
  ASSERT_NE(x_.display(), nullptr);
  ViewWindow view(x_, Dir(), Starting({"--root", Root(), "--date", test::kDay, "--paused"}), 3);
  view.WaitForTitle({"paused", "message 0", "2026-03-05 Thu"});
  ExpectScreenOf(view, "start\n", "after start");
  for (int n = 1; n <= 3; ++n) {
    view.Key("period");
    view.WaitForTitle({"message " + std::to_string(n) + " "});
    ExpectScreenOf(view, "start\ntick " + std::to_string(n) + "\n", "after step " + std::to_string(n));
  }
  view.Key("q");
  EXPECT_EQ(view.WaitForExit(), 0) << view.Errors();
}

TEST_F(ViewWindowTest, EachKeyActsAsTheScenarioItStandsFor) {
  ASSERT_NE(x_.display(), nullptr);
  // Shown only while the keypad is unlocked, so that locking shows.
  phone_.settings.cfgShowIn = 1;
  phone_.SaveSettings();
  ViewWindow view(x_, Dir(), Starting({"--root", Root(), "--date", test::kDay, "--paused"}), 2);
  view.WaitForTitle({"paused", "message 0", "keypad unlocked", "idle screen on top", "text shown",
                     "glyphs 4:\\font\\"});
  std::string script = "start\n";
  long messages = 0;
  // One key, the scenario it stands for, and what the status must show.
  auto press = [&](const std::string& key, const std::string& scenario, bool message,
                   const std::vector<std::string>& status) {
    view.Key(key);
    script += scenario;
    if (message) ++messages;
    std::vector<std::string> parts = status;
    parts.push_back("message " + std::to_string(messages) + " ");
    view.WaitForTitle(parts);
    ExpectScreenOf(view, script, "key " + key);
  };
  press("period", "tick\n", true, {});
  press("t", "toggle\n", true, {"text toggled off"});
  press("period", "tick\n", true, {"text toggled off"});
  press("t", "toggle\n", true, {"text shown"});
  press("l", "keypad locked\n", false, {"keypad locked"});
  press("period", "tick\n", true, {"keypad locked"});
  press("l", "keypad unlocked\n", false, {"keypad unlocked"});
  press("i", "idle hidden\n", false, {"idle screen covered"});
  press("period", "tick\n", true, {"idle screen covered"});
  press("i", "idle top\n", false, {"idle screen on top"});  // the firmware repaints
  press("Right", "date 2026-03-06\n", false, {"2026-03-06 Fri"});
  press("period", "tick\n", true, {"2026-03-06 Fri"});
  press("n", "date 2026-03-07\n", false, {"2026-03-07 Sat"});
  press("Left", "date 2026-03-06\n", false, {"2026-03-06 Fri"});
  press("p", "date 2026-03-05\n", false, {"2026-03-05 Thu"});
  press("r", std::string("announce ") + kSettingsPath + "\n", true,
        {"message box: Dorvel config updated!"});

  // s saves what the window shows.
  view.Key("s");
  view.WaitForTitle({"saved dorvel-view-001.png"});
  std::optional<sim::RgbaImage> saved = sim::LoadPngFile(Dir() / "dorvel-view-001.png");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(SamePixels(*saved, view.Screen()));

  // ? lays the keys over the screen, and takes them away again.
  const sim::RgbaImage before = view.Capture();
  view.Key("question");
  for (int i = 0; i < 500 && SamePixels(view.Capture(), before); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(SamePixels(view.Capture(), before));
  view.Key("F1");
  for (int i = 0; i < 500 && !SamePixels(view.Capture(), before); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(SamePixels(view.Capture(), before));

  // Space runs the messages at the rate and pauses them again.
  view.Key("space");
  view.WaitForTitle({"running at 4/s"});
  view.WaitForTitle({"message " + std::to_string(messages + 2) + " "});
  view.Key("space");
  const std::string paused = view.WaitForTitle({"paused"});
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(view.Title(), paused) << "messages went on while paused";

  view.Key("Escape");
  EXPECT_EQ(view.WaitForExit(), 0) << view.Errors();
}

TEST_F(ViewWindowTest, ChangesOnTheHostAreAnnouncedAndGlyphsRedrawn) {
  ASSERT_NE(x_.display(), nullptr);
  ViewWindow view(x_, Dir(), Starting({"--root", Root(), "--date", test::kDay, "--paused"}), 2);
  view.WaitForTitle({"paused", "message 0"});
  view.Key("period");
  view.WaitForTitle({"message 1 "});
  std::string script = "start\ntick\n";

  // dorvel config set in another process: announced at once.
  const RunResult set = test::RunDorvel(
      {"config", "set", "--root", Root(), kSettingsPath, "Align=Right"}, Dir());
  ASSERT_EQ(set.status, 0) << set.err;
  view.WaitForTitle({"message 2 ", "Dorvel_ex.bcfg changed on the host", "Dorvel config updated!"});
  fs::copy_file(phone_.phone.HostPath(kSettingsPath), Dir() / "set.bcfg");
  script += std::string("put ") + kSettingsPath + " set.bcfg\nannounce " + kSettingsPath + "\n";
  ExpectScreenOf(view, script, "after config set");

  // A day file written on the host.
  phone_.phone.Write(test::kNames, "5.3:Zuzana\n");
  view.WaitForTitle({"message 3 ", "jmena.cfg changed on the host"});
  test::WriteHostFile(Dir() / "names.cfg", "5.3:Zuzana\n");
  script += std::string("put ") + test::kNames + " names.cfg\nannounce " + kSettingsPath + "\n";
  ExpectScreenOf(view, script, "after a new names file");

  // A glyph replaced: no announcement, drawn at the next message.
  const std::string glyph = std::string(test::kFont) + std::to_string('Z' + 2048) + ".png";
  test::WriteSolidPng(Dir() / "z.png", 6, 10, 255, 0, 255);
  fs::copy_file(Dir() / "z.png", phone_.phone.HostPath(glyph), fs::copy_options::overwrite_existing);
  std::this_thread::sleep_for(500ms);
  EXPECT_NE(view.Title().find("message 3 "), std::string::npos) << view.Title();
  view.Key("period");
  view.WaitForTitle({"message 4 "});
  script += "put " + glyph + " z.png\ntick\n";
  ExpectScreenOf(view, script, "after a glyph replaced");

  view.Key("q");
  EXPECT_EQ(view.WaitForExit(), 0) << view.Errors();
}

TEST_F(ViewWindowTest, WhatTheProgramWritesItselfIsNotAnnounced) {
  ASSERT_NE(x_.display(), nullptr);
  fs::remove(phone_.phone.HostPath(kSettingsPath));
  ViewWindow view(x_, Dir(), Starting({"--root", Root(), "--date", test::kDay, "--paused"}), 1);
  view.WaitForTitle({"paused", "message 0"});
  EXPECT_TRUE(phone_.phone.Exists(kSettingsPath));  // the program's default settings
  std::this_thread::sleep_for(600ms);  // several looks at the folder
  EXPECT_EQ(view.Title().find("changed on the host"), std::string::npos) << view.Title();
  EXPECT_NE(view.Title().find("message 0 "), std::string::npos) << view.Title();
  view.Key("q");
  EXPECT_EQ(view.WaitForExit(), 0) << view.Errors();
}

TEST_F(ViewWindowTest, BadFilesAreToldAsCheckAndRunTellThemAndTheWindowGoesOn) {
  ASSERT_NE(x_.display(), nullptr);
  // Glyphs missing for some letters of the name.
  for (unsigned char c : std::string("abc")) phone_.RemoveGlyph(test::kFont, c);
  const RunResult check = phone_.Check();
  ASSERT_EQ(check.status, 1) << check.out;
  const std::string findings = test::Unwrapped(check.out);
  const std::string first_finding = findings.substr(0, findings.find('\n'));

  ViewWindow view(x_, Dir(), Starting({"--root", Root(), "--date", test::kDay, "--paused"}), 2);
  view.WaitForTitle({"check: " + first_finding});
  view.Key("period");
  view.WaitForTitle({"message 1 ", "glyph images are missing from the folder '4:\\font\\'"});
  const std::string errors = view.Errors();
  EXPECT_NE(errors.find(check.out), std::string::npos) << errors;  // dorvel check's report
  EXPECT_NE(errors.find("dorvel view: warning: 3 glyph images are missing from the folder"),
            std::string::npos)
      << errors;

  // A settings file cut short, then a names file that is a folder: told,
  // and the window goes on.
  phone_.phone.Write(kSettingsPath, "short");
  view.WaitForTitle({"Dorvel_ex.bcfg changed on the host"});
  fs::remove(phone_.phone.HostPath(test::kNames));
  fs::create_directories(phone_.phone.HostPath(test::kNames));
  view.WaitForTitle({"jmena.cfg"});
  view.Key("period");
  view.WaitForTitle({"message 4 "});
  EXPECT_TRUE(view.Running());

  // Mended: the findings go.
  fs::remove(phone_.phone.HostPath(test::kNames));
  phone_.phone.Write(test::kNames, test::kMarqueeNames);
  for (unsigned char c : std::string("abc")) {
    std::uint8_t rgb[3];
    test::GlyphColour(c, rgb);
    test::WriteSolidPng(phone_.phone.HostPath(std::string(test::kFont) + std::to_string(c + 2048) + ".png"),
                        6, 10, rgb[0], rgb[1], rgb[2]);
  }
  phone_.SaveSettings();
  view.Key("period");
  for (int i = 0; i < 1000 && view.Title().find("check:") != std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(view.Title().find("check:"), std::string::npos) << view.Title();
  EXPECT_EQ(view.Title().find("warning"), std::string::npos) << view.Title();
  view.Key("q");
  EXPECT_EQ(view.WaitForExit(), 0) << view.Errors();
}

TEST(ViewCommandTest, BadOptionsAndNoDisplay) {
  test::PhoneFolder phone;
  phone.MakeFolder("4:\\ZBin\\etc");
  const std::string root = phone.root().string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"view", "--root", root, "--zoom", "9"}, "--zoom"},
      {{"view", "--root", root, "--zoom", "0"}, "--zoom"},
      {{"view", "--root", root, "--rate", "0"}, "--rate"},
      {{"view", "--root", root, "--date", "2026-02-30"}, "--date"},
      {{"view", "--root", (phone.dir() / "nowhere").string()}, "does not exist"},
  };
  for (const Case& c : cases) {
    const RunResult run = test::RunDorvel(c.args, phone.dir());
    EXPECT_EQ(run.status, 2) << c.args.back();
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // No display to open a window on: status 1 and why, before the program
  // runs. With no video driver named, SDL must not take one that shows
  // nothing (a console, offscreen), as it may as root.
  struct NoDisplay {
    std::vector<std::string> env;
    std::string says;
  };
  const NoDisplay no_display[] = {
      {{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
       "dorvel view: cannot open a window: there is no display: DISPLAY and WAYLAND_DISPLAY are "
       "not set"},
      {{"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}, "there is no display"},
      {{"DISPLAY=", "SDL_VIDEODRIVER=x11"}, "dorvel view: cannot open a window"},
      {{"DISPLAY=:nothing", "SDL_VIDEODRIVER"}, "a window needs an X11 display named by DISPLAY"},
  };
  for (const NoDisplay& c : no_display) {
    SCOPED_TRACE(c.env.front());
    const pid_t pid = Spawn({DORVEL_BINARY, "view", "--root", root}, c.env, phone.dir(),
                            phone.dir() / "err.txt");
    const int status = WaitFor(pid, 20000ms);
    if (status == -1) {  // it ran on: stop it
      ::kill(pid, SIGKILL);
      WaitFor(pid, 5000ms);
    }
    EXPECT_EQ(status, 1);
    const std::string err = test::Unwrapped(test::ReadHostFile(phone.dir() / "err.txt"));
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_FALSE(phone.Exists(kSettingsPath));  // the program never started
  }
}

}  // namespace
}  // namespace dorvel
