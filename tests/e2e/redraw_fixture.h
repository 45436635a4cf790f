// Shared set-up of the redraw end-to-end tests: a phone folder with two glyph
// folders of known glyph sizes and settings written by the test, and the
// trace of a `dorvel run` cut into frames, one per message, each holding the
// lines drawn and the boxes restored while the program handled it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/settings.h"
#include "support/phone_folder.h"
#include "support/settings_bytes.h"

namespace dorvel::test::redraw {

using nlohmann::json;

inline constexpr char kSettings[] = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";
inline constexpr char kJmena[] = "4:\\ZBin\\etc\\jmena.cfg";
inline constexpr char kNamedays[] = "4:\\ZBin\\etc\\namedays.cfg";
inline constexpr char kRemind[] = "4:\\ZBin\\etc\\remind.cfg";

// The normal and the reminder glyph folder. Every glyph of both is 6 x 10,
// so with a letter spacing s a character advances 6 + s pixels and a line of
// n characters draws 6n + s(n - 1) wide; the folders differ only by name,
// which every draw record carries.
inline constexpr char kNormalFont[] = "4:\\G\\";
inline constexpr char kReminderFont[] = "4:\\R\\";
inline constexpr int kGlyphWidth = 6;
inline constexpr int kGlyphHeight = 10;

// The settings every test starts from: the defaults with the two glyph
// folders, full fonts (a lower-case letter draws its own image) and the
// default position (5, 75, 130, 160), spacing 1 and line spacing 1.
inline SettingsBlock BaseSettings() {
  SettingsBlock s = kDefaultSettings;
  std::snprintf(s.fontpath, sizeof s.fontpath, "%s", kNormalFont);
  std::snprintf(s.fontpath_rmd, sizeof s.fontpath_rmd, "%s", kReminderFont);
  s.fullfont = 1;
  return s;
}

using SettingsChange = std::function<void(SettingsBlock&)>;

inline std::string SettingsBytes(const SettingsChange& change = {}) {
  SettingsBlock s = BaseSettings();
  if (change) change(s);
  return SettingsFileBytes(s);
}

// A phone folder with drive 4, its etc folder and both glyph folders.
class RedrawPhone : public PhoneFolder {
 public:
  RedrawPhone() {
    MakeFolder("4:\\ZBin\\etc");
    const std::string normal = SolidPngBytes(kGlyphWidth, kGlyphHeight, 255, 255, 255);
    const std::string reminder = SolidPngBytes(kGlyphWidth, kGlyphHeight, 255, 210, 74);
    for (int code = 0x20; code <= 0xFF; ++code) {
      const std::string name = std::to_string(code + 2048) + ".png";
      Write(std::string(kNormalFont) + name, normal);
      Write(std::string(kReminderFont) + name, reminder);
    }
  }

  void WriteSettings(const SettingsChange& change = {}) const {
    Write(kSettings, SettingsBytes(change));
  }
  // A host file beside the phone folder, for the script's `put`.
  void WriteBeside(const std::string& name, std::string_view bytes) const {
    WriteHostFile(dir() / name, bytes);
  }
};

// One line as drawn: the left edge and top of its first glyph, its
// characters (each draw's code, 8-bit) and the glyph folder.
struct Line {
  int x = 0;
  int y = 0;
  std::string text;
  std::string font = kNormalFont;

  bool operator==(const Line&) const = default;
  friend void PrintTo(const Line& l, std::ostream* os) {
    *os << "{" << l.x << ", " << l.y << ", \"" << l.text << "\", " << l.font << "}";
  }
};

// A restored box, corners inclusive, as CanvasRestore was called.
struct Box {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  bool operator==(const Box&) const = default;
  friend void PrintTo(const Box& b, std::ostream* os) {
    *os << "{" << b.x1 << ", " << b.y1 << ", " << b.x2 << ", " << b.y2 << "}";
  }
};

// What the program did while it handled one message.
struct Frame {
  long code = 0;
  std::vector<Line> lines;
  std::vector<Box> restores;
  // Draws and restores in order: "restore 5 75 38 84", "line 5 75 Anna ".
  std::vector<std::string> steps;
  std::vector<std::string> opened;  // paths of every file_open
  std::vector<std::string> messages;  // show_message texts

  bool drew_nothing() const { return lines.empty() && restores.empty(); }
};

// The glyph folder and the character of a draw's path
// (folder + four digits of code + 2048 + ".png").
inline void SplitGlyphPath(const std::string& path, std::string* folder, char* ch) {
  if (path.size() < 8) {
    ADD_FAILURE() << "not a glyph path: " << path;
    return;
  }
  *folder = path.substr(0, path.size() - 8);
  *ch = static_cast<char>(std::stoi(path.substr(path.size() - 8, 4)) - 2048);
}

// The trace cut at every "message" record; records before the first
// message (start-up) belong to no frame.
inline std::vector<Frame> Frames(const std::vector<json>& trace) {
  std::vector<Frame> frames;
  Frame* frame = nullptr;
  for (const json& r : trace) {
    const std::string op = r.value("op", "");
    if (op == "message") {
      frames.emplace_back();
      frame = &frames.back();
      frame->code = r["code"].get<long>();
      continue;
    }
    if (op == "csm_close" || op == "exit") frame = nullptr;
    if (frame == nullptr) continue;
    if (op == "file_open") {
      frame->opened.push_back(TraceBytes(r["path"]));
    } else if (op == "show_message") {
      frame->messages.push_back(TraceBytes(r["text"]));
    } else if (op == "restore") {
      Box b{r["x1"], r["y1"], r["x2"], r["y2"]};
      frame->restores.push_back(b);
      frame->steps.push_back("restore " + std::to_string(b.x1) + " " + std::to_string(b.y1) +
                             " " + std::to_string(b.x2) + " " + std::to_string(b.y2));
    } else if (op == "draw") {
      std::string folder;
      char ch = 0;
      SplitGlyphPath(TraceBytes(r["path"]), &folder, &ch);
      const int x = r["x"], y = r["y"];
      // Glyphs drawn one after another on the same row form one line.
      const bool continues = !frame->steps.empty() && frame->steps.back().starts_with("line ") &&
                             frame->lines.back().y == y && frame->lines.back().font == folder;
      if (continues) {
        frame->lines.back().text += ch;
        frame->steps.back() += ch;
      } else {
        frame->lines.push_back({x, y, std::string(1, ch), folder});
        frame->steps.push_back("line " + std::to_string(x) + " " + std::to_string(y) + " " +
                               std::string(1, ch));
      }
    }
  }
  return frames;
}

// The texts of a frame's lines, top to bottom as drawn.
inline std::vector<std::string> Texts(const Frame& frame) {
  std::vector<std::string> texts;
  for (const Line& l : frame.lines) texts.push_back(l.text);
  return texts;
}

struct Played {
  RunResult result;
  std::vector<Frame> frames;
  std::vector<json> states;
};

// Runs a scenario that ends with `close` and checks what every scenario
// must end with: a good run that gave every block back.
inline Played Play(const PhoneFolder& phone, const std::string& script) {
  Played p;
  p.result = RunScenario(phone, script);
  EXPECT_EQ(p.result.status, 0) << p.result.err;
  const std::vector<json> exits = OpsNamed(p.result.trace, "exit");
  EXPECT_EQ(exits.size(), 1u);
  if (!exits.empty()) {
    EXPECT_EQ(exits.back().value("live_blocks", -1L), 0) << "blocks left at exit";
  }
  p.frames = Frames(p.result.trace);
  p.states = OpsNamed(p.result.trace, "state");
  return p;
}

// Width of n glyphs drawn with letter spacing s.
constexpr int Drawn(int n, int s) { return n == 0 ? 0 : n * kGlyphWidth + (n - 1) * s; }

// The box of a line of n glyphs drawn from left edge x at y.
constexpr Box BoxOf(int x, int y, int n, int s) {
  return {x, y, x + Drawn(n, s) - 1, y + kGlyphHeight - 1};
}

}  // namespace dorvel::test::redraw
