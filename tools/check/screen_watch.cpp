// What a redraw put on the screen, and the warnings of dorvel run built from
// it (see screen_watch.h).
#include "tools/check/screen_watch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "encoding/codepage.h"
#include "render/render.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/text.h"
#include "tools/check/findings.h"
#include "tools/days/drawn_chars.h"

namespace dorvel::tools::check {
namespace {

constexpr int kGlyphNumberBase = 2048;  // a glyph file is named by its code + 2048
constexpr char kBlank = 0x20;

bool IsBlankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
}

std::string Quoted(const std::string& text) {
  constexpr std::size_t kLongest = 40;
  if (text.size() <= kLongest) return "\"" + text + "\"";
  // Cut on a character boundary of the UTF-8 text.
  std::size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + text.substr(0, cut) + "...\"";
}

// Each drawing code's character in UTF-8, for both code pages, made once:
// a summary spells every glyph a redraw drew.
struct CharacterTable {
  struct Utf8 {
    char bytes[4];
    std::uint8_t size;
  };
  Utf8 of[2][256];
  CharacterTable() {
    for (FontCodePage page : {FontCodePage::kCzSk, FontCodePage::kRuInt}) {
      for (int code = 0; code < 256; ++code) {
        const char32_t ch = code >= 0x20 ? DrawingCodeCharacter(page, static_cast<unsigned>(code)) : 0;
        std::string utf8;
        days::AppendUtf8(utf8, ch != 0 ? ch : U'?');
        Utf8& entry = of[page == FontCodePage::kRuInt ? 1 : 0][code];
        entry.size = static_cast<std::uint8_t>(utf8.size());
        std::copy(utf8.begin(), utf8.end(), entry.bytes);
      }
    }
  }
};

void AppendCharacter(std::string& out, int code, FontCodePage page) {
  static const CharacterTable table;
  if (code < 0 || code > 0xFF) {
    out += '?';
    return;
  }
  const CharacterTable::Utf8& entry = table.of[page == FontCodePage::kRuInt ? 1 : 0][code];
  out.append(entry.bytes, entry.size);
}

std::string CharacterOf(int code, FontCodePage page) {
  std::string out;
  AppendCharacter(out, code, page);
  return out;
}

// The lines a break in the drawing text starts: CR, or LF not after CR, as
// the layout breaks them. Only characters from 0x20 are kept.
std::vector<std::string> SplitAtBreaks(std::string_view text) {
  std::vector<std::string> segments(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch == 0x0D || (ch == 0x0A && (i == 0 || text[i - 1] != '\r'))) {
      segments.emplace_back();
    } else if (ch >= 0x20) {
      segments.back().push_back(static_cast<char>(ch));
    }
  }
  return segments;
}

std::string Shown(std::string_view codes, FontCodePage page) {
  std::string out;
  for (char c : codes) AppendCharacter(out, static_cast<unsigned char>(c), page);
  return out;
}

// The text after its first `skip` characters, the lines of the text
// parted by " / ".
std::string Rest(const std::vector<std::string>& segments, std::size_t skip, FontCodePage page) {
  std::string out;
  for (const std::string& segment : segments) {
    if (skip >= segment.size()) {
      skip -= std::min(skip, segment.size());
      continue;
    }
    if (!out.empty()) out += " / ";
    out += Shown(std::string_view(segment).substr(skip), page);
    skip = 0;
  }
  return out;
}

// The first of the redraw's visibility rules that stops a message from
// drawing, as a script would change it.
std::string NotDrawnBecause() {
  // The program's settings and state read from its memory, whichever
  // program runs.
  sim::Phone& phone = sim::Phone::Current();
  if (phone.idle_state() == sim::IdleState::kNone) return "there was no idle screen ('idle none')";
  if (phone.idle_state() == sim::IdleState::kHidden)
    return "the idle screen was not on top ('idle hidden')";
  const bool unlocked = phone.KeypadUnlocked() != 0;
  const std::uint32_t show_in =
      phone.ProgramWord("settings", offsetof(SettingsBlock, cfgShowIn)).value_or(2);
  if (show_in == 0 && unlocked)
    return "Show In is Locked and the keypad was unlocked ('keypad locked' locks it)";
  if (show_in == 1 && !unlocked)
    return "Show In is Unlocked and the keypad was locked ('keypad unlocked' unlocks it)";
  if (phone.ProgramWord("showAll").value_or(1) == 0)
    return "the text was toggled off ('toggle' shows it again)";
  if (phone.DrawGateQuery() == 0) return "the draw gate was closed ('gate open' opens it)";
  return "the program did not redraw";
}

}  // namespace

std::optional<GlyphPath> SplitGlyphPath(std::string_view path) {
  // Four digits and ".png": every glyph drawn is split so, while the run
  // watches, and none of it needs a bounds-checked substring.
  constexpr std::size_t kTail = 8;
  if (path.size() < kTail) return std::nullopt;
  const char* tail = path.data() + path.size() - kTail;
  if (std::memcmp(tail + 4, ".png", 4) != 0) return std::nullopt;
  int number = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned digit = static_cast<unsigned char>(tail[i]) - unsigned{'0'};
    if (digit > 9) return std::nullopt;
    number = number * 10 + static_cast<int>(digit);
  }
  return GlyphPath{std::string_view(path.data(), path.size() - kTail), number - kGlyphNumberBase};
}

std::string GlyphName(int code, FontCodePage page) {
  return std::to_string(code + kGlyphNumberBase) + ".png ('" + CharacterOf(code, page) + "')";
}

// Message boxes are kept from the start of the message: a failed UTF-8
// step shows its box before the redraw fetches the background.
void ScreenWatch::CanvasFetched() {
  redrawing_ = true;
  redraw_from_ = EventCount();
}

void ScreenWatch::OwnEvents() {
  if (!following_) return;
  events_.assign(last_events_.begin(), last_events_.begin() + static_cast<std::ptrdiff_t>(matched_));
  following_ = false;
}

void ScreenWatch::ImageDrawn(int x, int y, const char* path, const sim::RgbaImage* image) {
  // The same image drawn where the last message drew it next: its path
  // names the same file, so the same glyph, and need not be read again.
  if (following_ && matched_ < last_events_.size() && image != nullptr) {
    const Event& expected = last_events_[matched_];
    if (expected.image == image && expected.kind == Event::kDraw && expected.x == x &&
        expected.y == y && expected.a == image->width && expected.b == image->height &&
        image->width > 0 && image->height > 0) {
      ++matched_;
      return;
    }
  }
  DrawnAnew(x, y, path, image);
}

void ScreenWatch::DrawnAnew(int x, int y, const char* path, const sim::RgbaImage* image) {
  const std::string_view text = path != nullptr ? path : "";
  const std::optional<GlyphPath> glyph = SplitGlyphPath(text);
  const bool found = image != nullptr && image->width > 0 && image->height > 0;
  Event e;
  e.kind = Event::kDraw;
  e.code = glyph ? glyph->code : -1;
  e.x = x;
  e.y = y;
  if (found) {
    e.a = image->width;
    e.b = image->height;
    e.image = image;
  } else {
    // The program's path buffer is used again for the next glyph.
    unfound_paths_.emplace_back(text);
  }
  Record(e);
}

void ScreenWatch::Restored(int x1, int y1, int x2, int y2) {
  Event e;
  e.kind = Event::kRestore;
  e.x = x1;
  e.y = y1;
  e.a = x2;
  e.b = y2;
  Record(e);
}

void ScreenWatch::Repainted() { Restored(0, 0, sim::kScreenWidth - 1, sim::kScreenHeight - 1); }

void ScreenWatch::MessageShown(const char* text) { messages_.emplace_back(text); }

ScreenWatch::LiveInputs ScreenWatch::ReadInputs() const {
  LiveInputs in;
  if (ws_vsechno != nullptr && ws_vsechno->body != nullptr) {
    const std::size_t length = std::min<std::size_t>(ws_vsechno->body[0], ws_vsechno->maxlen);
    in.display = {ws_vsechno->body + 1, length};
  }
  in.drawing = png_jmeno != nullptr ? png_jmeno : "";
  const CfgRect& pos = settings.position;
  in.layout.x1 = pos.x1;
  in.layout.y1 = pos.y1;
  in.layout.limit = std::int64_t{pos.x1} + pos.x2;
  in.layout.align = static_cast<int>(settings.fontalign);
  in.layout.marquee = settings.enaScroll != 0;
  in.layout.pitch = std::int64_t{FontH(font)} + static_cast<std::int32_t>(settings.linespace);
  in.layout.page = CodePageInUse() == kCodePageRuInt ? FontCodePage::kRuInt : FontCodePage::kCzSk;
  return in;
}

bool ScreenWatch::Unchanged(const LiveInputs& in) const {
  return redrawing_ && last_.redrawn && last_.serial != 0 && screen_steady_ &&
         messages_.empty() && unfound_paths_.empty() && redraw_from_ == last_redraw_from_ &&
         following_ && matched_ == last_events_.size() && in.layout == last_layout_ && std::ranges::equal(in.display, last_display_) &&
         in.drawing == last_drawing_;
}

void ScreenWatch::ApplyEvents(RedrawSummary* r) {
  OwnEvents();
  screen_before_ = screen_;
  draws_.clear();
  std::size_t unfound = 0;
  std::map<std::string, bool> there;  // the unfound paths looked up in this message
  for (std::size_t i = 0; i < events_.size(); ++i) {
    const Event& e = events_[i];
    if (e.kind == Event::kRestore) {
      std::erase_if(screen_, [&](const OnScreen& s) {
        return s.x >= e.x && s.y >= e.y && s.x + s.width - 1 <= e.a && s.y + s.height - 1 <= e.b;
      });
      continue;
    }
    const bool in_redraw = r != nullptr && redrawing_ && i >= redraw_from_;
    if (e.image == nullptr) {
      const std::string& path = unfound_paths_[unfound++];
      if (in_redraw) NoteUnfound(*r, e, path, there);
    }
    if (in_redraw) draws_.push_back(e);
    if (e.image == nullptr || e.x >= sim::kScreenWidth || e.x + e.a <= 0 ||
        e.y >= sim::kScreenHeight || e.y + e.b <= 0)
      continue;
    screen_.push_back({e.x, e.y, e.a, e.b, e.code, e.image, serial_});
  }
  StartFollowing();
  unfound_paths_.clear();
  // An earlier draw of the same image at the same place is this one: it is
  // not left over. A screen holds few draws; the cap keeps a program that
  // never restores from growing the list without end.
  if (std::any_of(screen_.begin(), screen_.end(), [&](const OnScreen& s) { return s.serial != serial_; })) {
    std::vector<OnScreen> fresh;
    std::copy_if(screen_.begin(), screen_.end(), std::back_inserter(fresh),
                 [&](const OnScreen& s) { return s.serial == serial_; });
    std::erase_if(screen_, [&](const OnScreen& old) {
      return old.serial != serial_ && std::any_of(fresh.begin(), fresh.end(), [&](const OnScreen& s) {
               return s.SameLook(old);
             });
    });
  }
  constexpr std::size_t kMostShown = 4096;
  if (screen_.size() > kMostShown)
    screen_.erase(screen_.begin(), screen_.begin() + static_cast<std::ptrdiff_t>(screen_.size() - kMostShown));
  const bool nothing_left_over =
      std::all_of(screen_.begin(), screen_.end(), [&](const OnScreen& s) { return s.serial == serial_; });
  screen_steady_ = nothing_left_over && screen_.size() == screen_before_.size() &&
                   std::equal(screen_.begin(), screen_.end(), screen_before_.begin(),
                              [](const OnScreen& a, const OnScreen& b) { return a.SameLook(b) && a.code == b.code; });
}

void ScreenWatch::NoteUnfound(RedrawSummary& r, const Event& draw, const std::string& path,
                              std::map<std::string, bool>& there) {
  const std::optional<GlyphPath> glyph = SplitGlyphPath(path);
  const std::string folder(glyph ? glyph->folder : std::string_view(path));
  r.missing[folder].insert(draw.code);
  // A file the phone finds but cannot draw is broken: what mends it is
  // another file, not the missing one made.
  auto known = there.find(path);
  if (known == there.end()) {
    std::optional<std::filesystem::path> host;
    host = sim::Phone::Current().Resolve(path);
    known = there.emplace(path, host.has_value()).first;
    if (host && !r.broken_fix.count(folder))
      r.broken_fix[folder] =
          "dorvel font --ttf FONT.ttf --codepage " +
          std::string(r.page == FontCodePage::kRuInt ? "ru" : "cz") +
          (settings.fullfont == 0 ? " --capitals" : "") + " --out " +
          ShellWord(host->parent_path().string()) + " --force";
  }
  if (known->second) {
    r.broken[folder].insert(draw.code);
    r.first_broken_path.emplace(folder, path);
  } else {
    r.first_missing_path.emplace(folder, path);
  }
}

void ScreenWatch::Display(RedrawSummary& r, const LiveInputs& in) const {
  // The display text changes on a new day or a reload, not with the
  // marquee's step: the last summary has it in UTF-8 already.
  if (std::ranges::equal(in.display, last_display_)) {
    r.display = last_.display;
    r.has_text = last_.has_text;
    return;
  }
  r.display = sim::Utf16ToUtf8(in.display);
  r.has_text = !IsBlankText(r.display);
}

void ScreenWatch::Summarize(RedrawSummary& r, const LiveInputs& in) {
  Display(r, in);
  r.x1 = static_cast<int>(in.layout.x1);
  r.y1 = static_cast<int>(in.layout.y1);
  r.limit = static_cast<int>(in.layout.limit);
  r.align = in.layout.align;
  r.marquee = in.layout.marquee;
  r.pitch = in.layout.pitch;
  r.page = in.layout.page;
  r.glyphs = static_cast<int>(draws_.size());

  for (const Event& d : draws_) {
    if (d.image != nullptr && d.code != kBlank && d.x < sim::kScreenWidth && d.x + d.a > 0 &&
        d.y < sim::kScreenHeight && d.y + d.b > 0)
      r.drew_something = true;
  }
  // What the screen shows after the message, whichever redraw drew it.
  int left_over_rows = 0;
  std::int64_t left_over_y = 0;
  for (const OnScreen& s : screen_) {
    if (s.code == kBlank) continue;
    r.screen_shows_something = true;
    if (s.serial == serial_) continue;
    if (left_over_rows == 0 || s.y < left_over_y) left_over_y = s.y;
    ++left_over_rows;
  }
  if (left_over_rows > 0) {
    std::vector<const OnScreen*> row;
    std::set<std::int64_t> rows;
    for (const OnScreen& s : screen_) {
      if (s.serial == serial_) continue;
      if (s.code != kBlank) rows.insert(s.y);
      if (s.y == left_over_y) row.push_back(&s);  // with its blanks
    }
    std::sort(row.begin(), row.end(), [](const OnScreen* a, const OnScreen* b) { return a->x < b->x; });
    for (const OnScreen* s : row) AppendCharacter(r.left_over, s->code, r.page);
    r.left_over_y = left_over_y;
    r.left_over_lines = static_cast<int>(rows.size());
  }

  // The program's own count of the lines it laid out: the break count the
  // first line's field record keeps.
  Dim* first = nullptr;
  GetDim(static_cast<std::int16_t>(r.x1), static_cast<std::int16_t>(r.y1), &first);
  r.lines_known = first != nullptr;
  const int count = first != nullptr ? first->lines + 1 : 0;
  // The text's lines as the layout breaks them, for the lines not drawn
  // (only then: most redraws draw every line).
  std::vector<std::string> segments;
  bool segments_split = false;
  std::size_t printable = 0;  // characters of the text drawn so far, in wrap mode
  for (int k = 0; k < count; ++k) {
    ScreenLine line;
    // The layout's y wraps like the phone's 32-bit registers, and the
    // record table looks at its low 16 bits.
    line.y = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.y1 + k * r.pitch));
    const auto key = static_cast<std::int16_t>(line.y);
    line.drawn = key >= 0 && key < kScreenRows;
    // Lines that share an anchor (a line height of 0) share its draws.
    const bool first_at_anchor =
        std::none_of(r.lines.begin(), r.lines.end(), [&](const ScreenLine& l) { return l.y == line.y; });
    if (line.drawn && first_at_anchor) {
      for (const Event& d : draws_) {
        if (d.y != line.y) continue;
        AppendCharacter(line.text, d.code, r.page);
        ++printable;
        if (d.image == nullptr) continue;
        if (!line.has_extent) {
          line.left = d.x;
          line.right = d.x + d.a;
          line.bottom = d.y + d.b;
          line.has_extent = true;
        } else {
          line.left = std::min(line.left, d.x);
          line.right = std::max(line.right, d.x + d.a);
          line.bottom = std::max(line.bottom, d.y + d.b);
        }
      }
    } else if (!line.drawn) {
      if (!segments_split) {
        segments = SplitAtBreaks(in.drawing);
        segments_split = true;
      }
      if (r.marquee) {
        if (static_cast<std::size_t>(k) < segments.size()) line.text = Shown(segments[k], r.page);
      } else {
        // Wrapped lines hold the text's characters in order: what the
        // drawn lines did not show is what the lost lines hold.
        line.text = Rest(segments, printable, r.page);
        printable = SIZE_MAX;
      }
    }
    r.lines.push_back(std::move(line));
  }
}

void ScreenWatch::CallbackReturned(Callback which) {
  if (which != Callback::kMessage) {  // start-up and close draw nothing worth a summary
    ApplyEvents(nullptr);
    screen_steady_ = false;
    messages_.clear();
    redrawing_ = false;
    current_ = {};
    return;
  }
  const LiveInputs in = ReadInputs();
  if (Unchanged(in)) {
    // The screen is as the last message left it, and so is its summary.
    StartFollowing();
    redrawing_ = false;
    if (done_) done_(last_);
    return;
  }
  ++serial_;
  RedrawSummary& r = current_;
  r.serial = serial_;
  r.page = in.layout.page;
  for (std::string& m : messages_) r.messages.push_back(sim::BytesAsUtf8(m));
  messages_.clear();
  OwnEvents();
  last_events_ = events_;
  last_redraw_from_ = redraw_from_;
  ApplyEvents(&r);
  if (!redrawing_) {
    r.redrawn = false;
    Display(r, in);
    r.not_drawn_because = NotDrawnBecause();
  } else {
    Summarize(r, in);
  }
  redrawing_ = false;
  last_layout_ = in.layout;
  last_display_.assign(in.display.begin(), in.display.end());
  last_drawing_.assign(in.drawing);
  last_ = std::move(current_);
  current_ = {};
  if (done_) done_(last_);
}

std::string BlankCause(const RedrawSummary& r) {
  if (!r.has_text || r.drew_something) return {};
  for (const std::string& m : r.messages)
    if (m.rfind("Bad UTF-8", 0) == 0) return "the program showed \"" + m + "\" and had no text to draw";
  if (!r.lines_known)
    return "the first line's anchor (" + std::to_string(r.x1) + ", " + std::to_string(r.y1) +
           ") lies off the screen";
  if (r.glyphs == 0) return "every line starts off the screen";
  if (!r.missing.empty()) {
    const auto& [folder, codes] = *r.missing.begin();
    const auto broken = r.broken.find(folder);
    if (broken != r.broken.end() && broken->second == codes)
      return "the glyph images in the folder '" + folder + "' cannot be decoded";
    return "the glyph images are missing from the folder '" + folder + "'";
  }
  return "every glyph lands off the screen";
}

std::string ScreenBlankCause(const RedrawSummary& r) {
  if (!r.has_text || r.screen_shows_something) return {};
  if (r.drew_something) return "what the redraw drew was restored before the message ended";
  return BlankCause(r);
}

std::string OffScreenExample(const RedrawSummary& r) {
  for (const ScreenLine& line : r.lines) {
    if (!line.drawn || !line.has_extent) continue;
    // Told only for a line that leaves the screen: the words are made for
    // that one alone.
    if (line.right <= sim::kScreenWidth && line.left >= 0 && line.bottom <= sim::kScreenHeight &&
        line.y >= 0)
      continue;
    if (IsBlankText(line.text)) continue;
    const std::string head = "the line " + Quoted(line.text) + " at y " + std::to_string(line.y);
    const std::string span =
        " spans x " + std::to_string(line.left) + " to " + std::to_string(line.right - 1);
    if (line.right > sim::kScreenWidth)
      return head + span + ", past the right edge (" + std::to_string(sim::kScreenWidth - 1) + ")";
    if (line.left < 0) return head + span + ", past the left edge (0)";
    if (line.bottom > sim::kScreenHeight)
      return head + " reaches y " + std::to_string(line.bottom - 1) + ", below the last row (" +
             std::to_string(sim::kScreenHeight - 1) + ")";
    if (line.y < 0) return head + " starts above the top row";
  }
  return {};
}

int LostLines(const RedrawSummary& r) {
  // A marquee line is a line of the text; wrapped lost lines share the rest
  // of the text, which the first of them holds.
  int lost = 0, lost_with_text = 0;
  for (const ScreenLine& line : r.lines) {
    if (line.drawn) continue;
    ++lost;
    if (!IsBlankText(line.text)) ++lost_with_text;
  }
  if (r.marquee) return lost_with_text;
  return lost_with_text > 0 ? lost : 0;
}

void RunWarnings::Add(const RedrawSummary& r) {
  if (!r.redrawn) {
    if (r.has_text && undrawn_with_text_++ == 0) undrawn_cause_ = r.not_drawn_because;
    return;
  }
  ++redraws_;
  if (r.serial != 0 && r.serial == last_serial_) {
    // The same summary again: what it adds is what it added.
    blank_ += last_blank_ ? 1 : 0;
    off_screen_ += last_off_ ? 1 : 0;
    lost_ += last_lost_ ? 1 : 0;
    stale_ += last_stale_ ? 1 : 0;
    beside_ += last_beside_ ? 1 : 0;
    return;
  }
  last_serial_ = r.serial;
  page_ = r.page;
  // What was shown is judged on the screen after the message: the
  // background and whatever no restore has cleared, not only this
  // redraw's draws.
  const std::string cause = ScreenBlankCause(r);
  last_blank_ = !cause.empty();
  if (last_blank_ && blank_++ == 0) blank_cause_ = cause;
  for (const auto& [folder, codes] : r.missing) {
    const auto broken = r.broken.find(folder);
    for (int code : codes) {
      if (broken != r.broken.end() && broken->second.count(code) != 0) {
        broken_[folder].insert(code);
      } else {
        missing_[folder].insert(code);
      }
    }
    if (const auto path = r.first_missing_path.find(folder); path != r.first_missing_path.end())
      first_missing_path_.emplace(folder, path->second);
    if (const auto path = r.first_broken_path.find(folder); path != r.first_broken_path.end())
      first_broken_path_.emplace(folder, path->second);
    if (const auto fix = r.broken_fix.find(folder); fix != r.broken_fix.end())
      broken_fix_.emplace(folder, fix->second);
  }
  if (tell_left_over_ && !r.left_over.empty()) {
    std::string example = Quoted(r.left_over) + " at y " + std::to_string(r.left_over_y);
    if (r.left_over_lines > 1)
      example += " (and " + std::to_string(r.left_over_lines - 1) +
                 (r.left_over_lines == 2 ? " more line)" : " more lines)");
    last_stale_ = r.has_text && !r.drew_something;
    last_beside_ = !last_stale_;
    if (last_stale_ && stale_++ == 0) {
      stale_cause_ = BlankCause(r);
      stale_example_ = std::move(example);
    } else if (last_beside_ && beside_++ == 0) {
      beside_example_ = std::move(example);
    }
  } else {
    last_stale_ = last_beside_ = false;
  }
  const std::string off = OffScreenExample(r);
  last_off_ = !off.empty();
  if (last_off_ && off_screen_++ == 0) off_screen_example_ = off;
  const int lost = LostLines(r);
  last_lost_ = lost > 0;
  if (lost > 0 && lost_++ == 0) {
    for (const ScreenLine& line : r.lines) {
      if (line.drawn || IsBlankText(line.text)) continue;
      lost_example_ = std::to_string(lost) + (lost == 1 ? " line starts" : " lines start") +
                      " below the screen (the first at y " + std::to_string(line.y) +
                      ") and " + (lost == 1 ? "is" : "are") + " not drawn: " + Quoted(line.text);
      break;
    }
  }
}

std::vector<std::string> RunWarnings::Lines(std::string_view command) const {
  std::vector<std::string> out;
  const std::string prefix = std::string(command) + ": warning: ";
  auto of_redraws = [&](int n) {
    return redraws_ == 1 ? std::string() : " in " + std::to_string(n) + " of " +
                                               std::to_string(redraws_) + " redraws";
  };
  if (redraws_ == 0 && undrawn_with_text_ > 0)
    out.push_back(prefix + "the display text is not empty, but nothing was drawn: no message got "
                  "as far as drawing, since " + undrawn_cause_);
  if (blank_ > 0)
    out.push_back(prefix + "the display text is not empty, but nothing was drawn" +
                  of_redraws(blank_) + ": " + blank_cause_);
  auto listed = [&](const std::set<int>& codes) {
    std::string list;
    int shown = 0;
    for (int code : codes) {
      if (shown++ == 6) {
        list += ", ...";
        break;
      }
      list += (list.empty() ? "" : ", ") + GlyphName(code, page_);
    }
    return list;
  };
  for (const auto& [folder, codes] : missing_) {
    const std::size_t n = codes.size();
    out.push_back(prefix + std::to_string(n) + (n == 1 ? " glyph image is" : " glyph images are") +
                  " missing from the folder '" + folder + "': " + listed(codes) +
                  " (the first path asked for: " + first_missing_path_.at(folder) + ")");
  }
  for (const auto& [folder, codes] : broken_) {
    const std::size_t n = codes.size();
    std::string line = prefix + std::to_string(n) +
                       (n == 1 ? " glyph image in the folder '" : " glyph images in the folder '") +
                       folder + "' cannot be decoded and " + (n == 1 ? "draws" : "draw") +
                       " nothing: " + listed(codes) + " (the first path asked for: " +
                       first_broken_path_.at(folder) + ")";
    if (const auto fix = broken_fix_.find(folder); fix != broken_fix_.end())
      line += "; make the folder again from a font that has them: " + fix->second;
    out.push_back(std::move(line));
  }
  if (off_screen_ > 0)
    out.push_back(prefix + "lines run off the screen" + of_redraws(off_screen_) + ": " +
                  off_screen_example_);
  if (lost_ > 0) out.push_back(prefix + lost_example_ + of_redraws(lost_));
  if (stale_ > 0)
    out.push_back(prefix + "the display text was not drawn" + of_redraws(stale_) + ": " +
                  stale_cause_ + "; the screen shows text drawn before it and never cleared: " +
                  stale_example_);
  if (beside_ > 0)
    out.push_back(prefix + "text drawn before and never cleared is still on the screen beside "
                  "the display text" + of_redraws(beside_) + ": " + beside_example_);
  return out;
}

}  // namespace dorvel::tools::check
