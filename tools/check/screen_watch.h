// What the program put on the idle screen, redraw by redraw, as the tools
// that warn about a blank or broken screen need it (dorvel run, dorvel
// check). It listens on the simulated phone (sim::ScreenObserver) while the
// program draws, and after each message reads what the program's own layout
// made of the text: how many lines it has and where each one begins, so that
// the lines the renderer never draws (they start below the screen) count
// too. It also follows what the screen shows after each message: the
// background with the draws that no restore or repaint has cleared since,
// whichever redraw made them.
//
// A message whose draws, restores, text and settings are those of the
// message before, on a screen that message left as it found it, shows what
// that message showed: its summary is handed on again, unchanged and with
// the same serial, without being built anew. Steady redraws (wrap mode) cost
// the watch a comparison of their draws and nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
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
  bool drew_something = false;  // this redraw's draws: an image other than a blank's landed on the screen
  // The screen after the message (the background and every draw since the
  // last restore or repaint that covered it) shows an image other than a
  // blank's.
  bool screen_shows_something = false;
  // Text that earlier redraws drew and that is still on the screen (no
  // restore or repaint covered it, and this redraw did not draw the same
  // image at the same place): the first such line, and where it is.
  std::string left_over;
  std::int64_t left_over_y = 0;
  int left_over_lines = 0;
  int glyphs = 0;               // ImageDraw calls
  // Glyph images the program asked for and did not get (missing, unreadable
  // or broken), by the folder prefix in front of the four digits.
  std::map<std::string, std::set<int>> missing;
  std::map<std::string, std::string> first_missing_path;
  // Of those, the ones whose file is there but is no image the phone can
  // decode (or read): broken, not missing. first_missing_path names a
  // missing one only; each folder with broken images has the command that
  // makes it again.
  std::map<std::string, std::set<int>> broken;
  std::map<std::string, std::string> first_broken_path;
  std::map<std::string, std::string> broken_fix;
  std::vector<ScreenLine> lines;
  bool lines_known = false;  // the first line had a field record to count the lines with
  std::vector<std::string> messages;  // message boxes shown during the message
  // The settings the redraw used.
  int x1 = 0, y1 = 0, limit = 0, align = 0;
  std::int64_t pitch = 0;  // the line height and the line spacing
  bool marquee = false;
  FontCodePage page = FontCodePage::kCzSk;
  // Which message's summary this is: the summary of an unchanged message is
  // the one before, passed again with its serial (never 0).
  long serial = 0;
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
  void Restored(int x1, int y1, int x2, int y2) override;
  void Repainted() override;
  void MessageShown(const char* text) override;
  void CallbackReturned(Callback which) override;

 private:
  // One thing that happened to the idle screen, as it came. Kept plain, so
  // that a message's events compare with the last message's at the cost of
  // a few instructions each.
  struct Event {
    enum Kind : std::int32_t { kDraw, kRestore };
    Kind kind = kDraw;
    std::int32_t code = -1;  // a draw's glyph code; -1: the path names none
    std::int64_t x = 0, y = 0;  // a draw's top left, a restore's top left
    std::int64_t a = 0, b = 0;  // a draw's width and height (0: nothing drawn), a restore's bottom right
    const void* image = nullptr;  // the pixels drawn (none: missing or broken)
    bool operator==(const Event&) const = default;
  };
  // A draw still on the screen.
  struct OnScreen {
    std::int64_t x, y, width, height;
    int code;
    const void* image;
    long serial;  // the message that drew it
    bool SameLook(const OnScreen& o) const {
      return x == o.x && y == o.y && width == o.width && height == o.height && image == o.image;
    }
  };
  // The settings a summary is made of, besides the draws and the texts.
  struct Layout {
    std::int64_t x1 = 0, y1 = 0, limit = 0, pitch = 0;
    int align = 0;
    bool marquee = false;
    FontCodePage page = FontCodePage::kCzSk;
    bool operator==(const Layout&) const = default;
  };
  // What the program holds after a message, read in place.
  struct LiveInputs {
    std::span<const std::uint16_t> display;  // the display text
    std::string_view drawing;     // the text in the drawing code page
    Layout layout;
  };
  LiveInputs ReadInputs() const;
  // The message did what the last one did, on the screen that one left.
  bool Unchanged(const LiveInputs& in) const;
  // Applies the message's events to the screen; with a summary, the draws
  // of the redraw go to draws_ and its unfound images to the summary.
  void ApplyEvents(RedrawSummary* r);
  void NoteUnfound(RedrawSummary& r, const Event& draw, const std::string& path,
                   std::map<std::string, bool>& there);
  void Summarize(RedrawSummary& r, const LiveInputs& in);
  // The summary's display text and whether it has text.
  void Display(RedrawSummary& r, const LiveInputs& in) const;

  // Takes an event of the message. While the message does what the last one
  // did, event for event, nothing is stored: the events so far are the
  // first `matched_` of last_events_. The first event that differs makes
  // them a list of their own.
  void Record(const Event& e) {
    if (following_) {
      if (matched_ < last_events_.size() && last_events_[matched_] == e) {
        ++matched_;
        return;
      }
      OwnEvents();
    }
    events_.push_back(e);
  }
  void OwnEvents();
  // A draw that is not the last message's next one.
  [[gnu::noinline]] void DrawnAnew(int x, int y, const char* path, const sim::RgbaImage* image);
  std::size_t EventCount() const { return following_ ? matched_ : events_.size(); }
  // The next call starts with no events, following the last message's.
  void StartFollowing() {
    events_.clear();
    following_ = true;
    matched_ = 0;
  }

  std::function<void(const RedrawSummary&)> done_;
  bool redrawing_ = false;
  std::size_t redraw_from_ = 0;  // the first event of the redraw
  std::vector<Event> events_;    // the events, unless following_
  bool following_ = true;
  std::size_t matched_ = 0;
  std::vector<std::string> unfound_paths_;  // the path of each draw without an image, in order
  std::vector<Event> draws_;                // the redraw's draws
  std::vector<OnScreen> screen_, screen_before_;
  bool screen_steady_ = false;  // the last message left the screen as it found it
  std::vector<std::string> messages_;
  // The last message as it came, and its summary.
  std::vector<Event> last_events_;
  std::size_t last_redraw_from_ = 0;
  Layout last_layout_;
  std::vector<std::uint16_t> last_display_;
  std::string last_drawing_;
  RedrawSummary current_, last_;
  long serial_ = 0;
};

// Folds the redraws of a run into the warnings `dorvel run` prints on
// standard error: nothing drawn although there was text, glyph images
// missing, lines off the screen. Each kind is told once, with counts.
class RunWarnings {
 public:
  // `left_over`: also tell text that earlier redraws left on the screen.
  // dorvel run does; dorvel view, whose window is the screen itself, does
  // not.
  explicit RunWarnings(bool left_over = false) : tell_left_over_(left_over) {}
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
  // The screen showed text that earlier redraws drew and nothing cleared:
  // instead of this redraw's text (it drew none), or beside it.
  bool tell_left_over_ = false;
  int stale_ = 0;
  std::string stale_cause_, stale_example_;
  int beside_ = 0;
  std::string beside_example_;
  std::map<std::string, std::set<int>> broken_;
  std::map<std::string, std::string> first_broken_path_, broken_fix_;
  // What the last summary added, for the same summary passed again.
  long last_serial_ = 0;
  bool last_blank_ = false, last_off_ = false, last_lost_ = false, last_stale_ = false,
       last_beside_ = false;
};

// Why a redraw with text drew nothing, in a few words for a user; empty
// when something was drawn or there was no text.
std::string BlankCause(const RedrawSummary& redraw);
// The same, judged on the screen after the message: empty when the screen
// shows something (drawn by this redraw or left by an earlier one).
std::string ScreenBlankCause(const RedrawSummary& redraw);
// The first way in which the redraw's lines leave the screen ("the line
// "Anna" at y 96 spans x 120 to 344, past the right edge"), or empty.
std::string OffScreenExample(const RedrawSummary& redraw);
// The lines laid out but not drawn because they start off the screen.
int LostLines(const RedrawSummary& redraw);
// A code and its character for messages: 2114.png ('B').
std::string GlyphName(int code, FontCodePage page);

}  // namespace dorvel::tools::check
