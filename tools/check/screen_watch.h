// What the program put on the idle screen, redraw by redraw, as the tools
// that warn about a blank or broken screen need it (dorvel run, dorvel
// check). It listens on the simulated phone (sim::ScreenObserver) while the
// program draws, and after each message reads what the program's own layout
// made of the text: how many lines it has and where each one begins, so that
// the lines the renderer never draws (they start below the screen) count
// too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/phone.h"
#include "tools/font/drawing_codes.h"

namespace dorvel::tools::check {

// One line of text as laid out by the program.
struct ScreenLine {
  int y = 0;          // its anchor: the top of the line
  bool drawn = false;  // false: the anchor lies off the screen and the renderer skipped it
  // Extent of the glyphs drawn, right and bottom exclusive (only when drawn
  // and some glyph had an image). 64 bits: a damaged settings file can put
  // glyphs near the ends of the 32-bit range.
  std::int64_t left = 0, right = 0, bottom = 0;
  bool has_extent = false;
  std::string text;  // what it shows, UTF-8 (the glyph codes in the drawing code page)
};

// What one message showed: a redraw that got as far as drawing, or why it
// did not.
struct RedrawSummary {
  bool redrawn = true;
  std::string not_drawn_because;  // when not redrawn: the first visibility rule that stopped it
  std::string display;     // the display text, UTF-8 (may be drawn or not)
  bool has_text = false;   // the display text holds more than blanks and line breaks
  bool drew_something = false;  // an image other than a blank's landed on the screen
  int glyphs = 0;               // ImageDraw calls
  // Glyph images the program asked for and did not get (missing, unreadable
  // or broken), by the folder prefix in front of the four digits.
  std::map<std::string, std::set<int>> missing;
  std::map<std::string, std::string> first_missing_path;
  std::vector<ScreenLine> lines;
  bool lines_known = false;  // the first line had a field record to count the lines with
  std::vector<std::string> messages;  // message boxes shown during the message
  // The settings the redraw used.
  int x1 = 0, y1 = 0, limit = 0, align = 0;
  std::int64_t pitch = 0;  // the line height and the line spacing
  bool marquee = false;
  FontCodePage page = FontCodePage::kCzSk;
};

// The parts of a glyph path: the folder prefix and the code, or none when
// the path does not end in four digits and ".png". The folder is a view of
// the path it was split from: a run splits every glyph it draws, and a copy
// would cost an allocation a glyph.
struct GlyphPath {
  std::string_view folder;
  int code = 0;
};
std::optional<GlyphPath> SplitGlyphPath(std::string_view path);

class ScreenWatch : public sim::ScreenObserver {
 public:
  // `done` receives what each message showed when it returns.
  explicit ScreenWatch(std::function<void(const RedrawSummary&)> done) : done_(std::move(done)) {}

  void CanvasFetched() override;
  void ImageDrawn(int x, int y, const char* path, const sim::RgbaImage* image) override;
  void MessageShown(const char* text) override;
  void CallbackReturned(Callback which) override;

 private:
  struct Draw {
    std::int64_t x, y, width, height;
    int code;
    bool found;
  };
  std::function<void(const RedrawSummary&)> done_;
  bool redrawing_ = false;
  std::vector<Draw> draws_;
  std::vector<std::string> messages_;
  RedrawSummary current_;
};

// Folds the redraws of a run into the warnings `dorvel run` prints on
// standard error: nothing drawn although there was text, glyph images
// missing, lines off the screen. Each kind is told once, with counts.
class RunWarnings {
 public:
  void Add(const RedrawSummary& redraw);
  // The warnings, one a line, each starting "COMMAND: warning: " (dorvel
  // view tells the same as dorvel run).
  std::vector<std::string> Lines(std::string_view command = "dorvel run") const;

 private:
  int redraws_ = 0;
  int undrawn_with_text_ = 0;  // messages that drew nothing while there was text
  std::string undrawn_cause_;
  int blank_ = 0;
  std::string blank_cause_;
  std::map<std::string, std::set<int>> missing_;
  std::map<std::string, std::string> first_missing_path_;
  FontCodePage page_ = FontCodePage::kCzSk;
  int off_screen_ = 0;
  std::string off_screen_example_;
  int lost_ = 0;
  std::string lost_example_;
};

// Why a redraw with text drew nothing, in a few words for a user; empty
// when something was drawn or there was no text.
std::string BlankCause(const RedrawSummary& redraw);
// The first way in which the redraw's lines leave the screen ("the line
// "Anna" at y 96 spans x 120 to 344, past the right edge"), or empty.
std::string OffScreenExample(const RedrawSummary& redraw);
// The lines laid out but not drawn because they start off the screen.
int LostLines(const RedrawSummary& redraw);
// A code and its character for messages: 2114.png ('B').
std::string GlyphName(int code, FontCodePage page);

}  // namespace dorvel::tools::check
