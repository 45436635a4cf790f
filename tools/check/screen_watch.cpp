// What a redraw put on the screen, and the warnings of dorvel run built from
// it (see screen_watch.h).
#include "tools/check/screen_watch.h"

#include <algorithm>
#include <cstdint>

#include "encoding/codepage.h"
#include "render/render.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/text.h"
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

std::string CharacterOf(int code, FontCodePage page) {
  const char32_t ch = code >= 0x20 && code <= 0xFF ? DrawingCodeCharacter(page, code) : 0;
  std::string out;
  days::AppendUtf8(out, ch != 0 ? ch : U'?');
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
  for (char c : codes) out += CharacterOf(static_cast<unsigned char>(c), page);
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
  sim::Phone& phone = sim::Phone::Current();
  const CsmRecord* idle = phone.CsmFind(phone.CsmRoot()->idle_id);
  if (idle == nullptr) return "there was no idle screen ('idle none')";
  if (phone.GuiOnTop(idle->gui_id) == 0) return "the idle screen was not on top ('idle hidden')";
  const bool unlocked = phone.KeypadUnlocked() != 0;
  if (settings.cfgShowIn == 0 && unlocked)
    return "Show In is Locked and the keypad was unlocked ('keypad locked' locks it)";
  if (settings.cfgShowIn == 1 && !unlocked)
    return "Show In is Unlocked and the keypad was locked ('keypad unlocked' unlocks it)";
  if (showAll == 0) return "the text was toggled off ('toggle' shows it again)";
  if (phone.DrawGateQuery() == 0) return "the draw gate was closed ('gate open' opens it)";
  return "the program did not redraw";
}

}  // namespace

std::optional<GlyphPath> SplitGlyphPath(std::string_view path) {
  constexpr std::string_view kTail = ".png";
  if (path.size() < 4 + kTail.size() || path.substr(path.size() - kTail.size()) != kTail)
    return std::nullopt;
  const std::string_view digits = path.substr(path.size() - kTail.size() - 4, 4);
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return GlyphPath{path.substr(0, path.size() - kTail.size() - 4), number - kGlyphNumberBase};
}

std::string GlyphName(int code, FontCodePage page) {
  return std::to_string(code + kGlyphNumberBase) + ".png ('" + CharacterOf(code, page) + "')";
}

// Message boxes are kept from the start of the message: a failed UTF-8
// step shows its box before the redraw fetches the background.
void ScreenWatch::CanvasFetched() {
  redrawing_ = true;
  draws_.clear();
}

void ScreenWatch::ImageDrawn(int x, int y, const char* path, const sim::RgbaImage* image) {
  const std::string_view text = path != nullptr ? path : "";
  const std::optional<GlyphPath> glyph = SplitGlyphPath(text);
  const bool found = image != nullptr && image->width > 0 && image->height > 0;
  draws_.push_back({x, y, found ? image->width : 0, found ? image->height : 0,
                    glyph ? glyph->code : -1, found});
  if (!found) {
    const std::string folder(glyph ? glyph->folder : text);
    current_.missing[folder].insert(glyph ? glyph->code : -1);
    current_.first_missing_path.emplace(folder, std::string(text));
  }
}

void ScreenWatch::MessageShown(const char* text) { messages_.emplace_back(text); }

void ScreenWatch::CallbackReturned(Callback which) {
  RedrawSummary& r = current_;
  for (std::string& m : messages_) r.messages.push_back(sim::BytesAsUtf8(m));
  messages_.clear();
  if (which != Callback::kMessage) {  // start-up and close draw nothing
    current_ = {};
    return;
  }
  if (ws_vsechno != nullptr && ws_vsechno->body != nullptr) {
    const std::size_t length = std::min<std::size_t>(ws_vsechno->body[0], ws_vsechno->maxlen);
    r.display = sim::Utf16ToUtf8({ws_vsechno->body + 1, length});
  }
  r.has_text = !IsBlankText(r.display);
  if (!redrawing_) {
    r.redrawn = false;
    r.not_drawn_because = NotDrawnBecause();
    if (done_) done_(r);
    current_ = {};
    return;
  }
  redrawing_ = false;
  const std::string drawing = png_jmeno != nullptr ? png_jmeno : "";
  const CfgRect& pos = settings.position;
  r.x1 = pos.x1;
  r.y1 = pos.y1;
  r.limit = pos.x1 + pos.x2;
  r.align = static_cast<int>(settings.fontalign);
  r.marquee = settings.enaScroll != 0;
  r.pitch = std::int64_t{FontH(font)} + static_cast<std::int32_t>(settings.linespace);
  r.page = CodePageInUse() == kCodePageRuInt ? FontCodePage::kRuInt : FontCodePage::kCzSk;
  r.glyphs = static_cast<int>(draws_.size());

  for (const Draw& d : draws_) {
    if (d.found && d.code != kBlank && d.x < sim::kScreenWidth && d.x + d.width > 0 &&
        d.y < sim::kScreenHeight && d.y + d.height > 0)
      r.drew_something = true;
  }

  // The program's own count of the lines it laid out: the break count the
  // first line's field record keeps.
  Dim* first = nullptr;
  GetDim(static_cast<std::int16_t>(r.x1), static_cast<std::int16_t>(r.y1), &first);
  r.lines_known = first != nullptr;
  const int count = first != nullptr ? first->lines + 1 : 0;
  std::vector<std::string> segments = SplitAtBreaks(drawing);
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
      for (const Draw& d : draws_) {
        if (d.y != line.y) continue;
        line.text += CharacterOf(d.code, r.page);
        ++printable;
        if (!d.found) continue;
        if (!line.has_extent) {
          line.left = d.x;
          line.right = d.x + d.width;
          line.bottom = d.y + d.height;
          line.has_extent = true;
        } else {
          line.left = std::min(line.left, d.x);
          line.right = std::max(line.right, d.x + d.width);
          line.bottom = std::max(line.bottom, d.y + d.height);
        }
      }
    } else if (!line.drawn) {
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
  draws_.clear();
  if (done_) done_(r);
  current_ = {};
}

std::string BlankCause(const RedrawSummary& r) {
  if (!r.has_text || r.drew_something) return {};
  for (const std::string& m : r.messages)
    if (m.rfind("Bad UTF-8", 0) == 0) return "the program showed \"" + m + "\" and had no text to draw";
  if (!r.lines_known)
    return "the first line's anchor (" + std::to_string(r.x1) + ", " + std::to_string(r.y1) +
           ") lies off the screen";
  if (r.glyphs == 0) return "every line starts off the screen";
  if (!r.missing.empty())
    return "the glyph images are missing from the folder '" + r.missing.begin()->first + "'";
  return "every glyph lands off the screen";
}

std::string OffScreenExample(const RedrawSummary& r) {
  for (const ScreenLine& line : r.lines) {
    if (!line.drawn || !line.has_extent || IsBlankText(line.text)) continue;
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
  page_ = r.page;
  const std::string cause = BlankCause(r);
  if (!cause.empty()) {
    if (blank_++ == 0) blank_cause_ = cause;
  }
  for (const auto& [folder, codes] : r.missing) {
    missing_[folder].insert(codes.begin(), codes.end());
    first_missing_path_.emplace(folder, r.first_missing_path.at(folder));
  }
  const std::string off = OffScreenExample(r);
  if (!off.empty() && off_screen_++ == 0) off_screen_example_ = off;
  if (const int lost = LostLines(r); lost > 0 && lost_++ == 0) {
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
  for (const auto& [folder, codes] : missing_) {
    std::string list;
    int shown = 0;
    for (int code : codes) {
      if (shown++ == 6) {
        list += ", ...";
        break;
      }
      list += (list.empty() ? "" : ", ") + GlyphName(code, page_);
    }
    const std::size_t n = codes.size();
    out.push_back(prefix + std::to_string(n) + (n == 1 ? " glyph image is" : " glyph images are") +
                  " missing from the folder '" + folder + "': " + list + " (the first path asked for: " +
                  first_missing_path_.at(folder) + ")");
  }
  if (off_screen_ > 0)
    out.push_back(prefix + "lines run off the screen" + of_redraws(off_screen_) + ": " +
                  off_screen_example_);
  if (lost_ > 0) out.push_back(prefix + lost_example_ + of_redraws(lost_));
  return out;
}

}  // namespace dorvel::tools::check
