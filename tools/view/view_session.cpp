// The phone behind the window of `dorvel view` (see view_session.h).
#include "tools/view/view_session.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

#include <cstring>

#include "render/render.h"
#include "service/resident.h"
#include "service/state.h"
#include "sim/text.h"
#include "tools/check/findings.h"
#include "tools/command_line.h"
#include "tools/run/settings_editor.h"

namespace dorvel::tools::view {
namespace {

namespace fs = std::filesystem;
namespace chrono = std::chrono;

// How often the announced files are looked at: a change shows within this.
constexpr auto kLookInterval = chrono::milliseconds(100);
// Status drops exactly this many characters from the first warning line, whose lines are made
// under the name "dorvel view"; Say prints it before events sent to standard error.
constexpr char kPrefix[] = "dorvel view: ";

// The glyph folder in font slot 1, as the program holds it.
std::string GlyphFolder() {
  // Empty when the font table is missing, lacks slot 1, or slot 1 has no path; the status line
  // then says there is no glyph folder.
  if (fontPath == nullptr || maxFontNum < 1 || fontPath[1].path == nullptr) return {};
  const char* path = fontPath[1].path;
  // The path is read up to its NUL but never past codeOffset bytes.
  return sim::BytesAsUtf8(std::string_view(path, strnlen(path, fontPath[1].codeOffset)));
}

}  // namespace

// Built once and shared by the --help footer and the window's ? overlay; Window::Wait maps keys to
// actions separately, so the two must change together.
const std::vector<KeyHelp>& KeyList() {
  static const std::vector<KeyHelp> keys = {
      {"t", "toggle the text (the toggle message)"},
      {"l", "lock / unlock the keypad"},
      {"i", "cover the idle screen / put it on top"},
      {"Right, n", "next day"},
      {"Left, p", "previous day"},
      {"r", "announce a settings change (reconfigure message)"},
      {"s", "save the screen as dorvel-view-NNN.png"},
      {"Space", "pause / go on"},
      {".", "one message while paused"},
      {"?, F1", "show / hide these keys"},
      {"q, Esc", "quit"},
  };
  return keys;
}

ViewSession::ViewSession(const ViewOptions& options, std::unique_ptr<sim::Program> program)
    : options_(options),
      watch_(std::make_unique<check::ScreenWatch>(
          [this](const check::RedrawSummary& r) { TakeRedraw(r); })),
      phone_(std::make_unique<sim::Phone>(options.root,
                                          sim::PhoneOptions{.heap_bytes = options.heap_bytes},
                                          std::move(program))),
      files_(options.root, AnnouncedFiles()),
      paused_(options.paused) {
  phone_->SetObserver(watch_.get());
  const double period_s = 1.0 / options_.rate;
  // 4 messages a second give a period of 0.25 s, converted to the steady clock's unit.
  period_ = chrono::duration_cast<Clock::duration>(chrono::duration<double>(period_s));
  SetDate();
  const FileWatch::Snapshot before = files_.Look();
  phone_->LoadProgram();
  files_.Absorb(before);  // the program may have written its default settings
  const auto now = Clock::now();
  next_message_ = now + period_;
  next_look_ = now + kLookInterval;
  RequestCheck();
  // Say drops an empty event, so this shows something only on a paused start.
  Say(paused_ ? "paused: '.' delivers one message, Space goes on" : "", false);
}

ViewSession::~ViewSession() {
  phone_->Close();
  phone_->SetObserver(nullptr);
}

int ViewSession::ExitStatus() const { return phone_->faults().empty() ? 0 : 1; }

void ViewSession::Say(std::string event, bool to_stderr) {
  if (event.empty()) return;
  if (to_stderr) std::cerr << kPrefix << event << "\n";
  // The two latest: an announcement and the message box it brought.
  events_.push_back(std::move(event));
  // Only the two latest stay: after "A", "B", a third event "C" leaves "B", "C".
  if (events_.size() > 2) events_.erase(events_.begin());
  ++generation_;
}

// Every message passes here, framed by a look and an absorb and counted in messages_.
void ViewSession::Deliver(int code, const char* text) {
  const FileWatch::Snapshot before = files_.Look();
  phone_->Deliver(code, text);
  ++messages_;
  ++generation_;
  files_.Absorb(before);  // what the program wrote is not a change on the host
  // faults_seen_ counts the faults already said, so each new one reaches the status line once, in
  // the phone's order.
  while (faults_seen_ < phone_->faults().size())
    Say("simulated phone: " + phone_->faults()[faults_seen_++], false);  // printed by the phone
}

void ViewSession::Announce(const std::string& why) {
  // As the settings editor does, over the idle screen it covers while it
  // runs; the firmware repaints the idle screen when it comes back.
  const std::string name = run::AnnouncedSettingsName(*phone_);
  Say(why + "announced (reconfigure " + sim::BytesAsUtf8(name) + ")", false);
  // The editor starts from the idle state chosen with i; the reconfigure message goes through
  // Deliver, so what the program writes while handling it is absorbed.
  run::PlaySettingsEditor(*phone_, idle_covered_ ? sim::IdleState::kHidden : sim::IdleState::kTop,
                          [&] { Deliver(ReconfigMsg, name.c_str()); });
}

std::string ViewSession::DateText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year_, month_, day_);
  return text;
}

// Recomputes the date from its base plus day_offset_ and tells the phone only when it differs from
// the held one.
void ViewSession::SetDate() {
  chrono::year_month_day base;
  if (options_.date) {
    base = chrono::year{options_.date->year} / options_.date->month / options_.date->day;
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    base = chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
  }
  // Arithmetic on sys_days rolls over months and years: 2024-02-28 plus 2 days gives 2024-03-01.
  const chrono::year_month_day date{chrono::sys_days{base} + chrono::days{day_offset_}};
  const int year = static_cast<int>(date.year());
  const int month = static_cast<int>(static_cast<unsigned>(date.month()));
  const int day = static_cast<int>(static_cast<unsigned>(date.day()));
  // An unchanged date does nothing, so Advance may call this at every look; the held date starts
  // at 0, so the first call always sets it.
  if (year == year_ && month == month_ && day == day_) return;
  year_ = year;
  month_ = month;
  day_ = day;
  phone_->SetDate(year, month, day);
  ++generation_;
}

void ViewSession::RequestCheck() { check_.Request(options_.root, DateText()); }

void ViewSession::TakeCheckReport(const CheckReport& report) {
  check_line_ = report.status == 0 ? std::string() : "check: " + report.first_finding;
  if (report.status != 0 && report.first_finding.empty()) check_line_ = report.summary;
  // The whole report goes to standard error once, and again only when it
  // says something else.
  if (report.status != 0 && report.text != last_check_text_) std::cerr << report.text;
  // Kept even when clean, so a failure that returns with the same text after a clean run is
  // printed again.
  last_check_text_ = report.text;
  ++generation_;
}

// Called through the screen watch with a redraw's summary; each message box it saw becomes an
// event.
void ViewSession::TakeRedraw(const check::RedrawSummary& redraw) {
  for (const std::string& m : redraw.messages) Say("message box: " + m, false);
  // A message that did not get as far as drawing is the user's doing here
  // (toggled off, keypad, idle screen covered): the status line shows it.
  if (!redraw.redrawn) return;
  check::RunWarnings one;
  one.Add(redraw);
  std::vector<std::string> lines = one.Lines("dorvel view");
  // Each kind of warning goes to standard error when it appears, not again
  // at every message while it lasts (a marquee changes its examples).
  std::set<std::string> kinds;
  for (const std::string& line : lines) {
    // The kind is the line up to the first ": " after ": warning: " (11 characters): "dorvel view:
    // warning: X: y" gives "dorvel view: warning: X".
    const std::size_t head = line.find(": warning: ") + 11;
    const std::size_t colon = line.find(": ", head);
    std::string kind = line.substr(0, colon);
    if (!warning_kinds_.count(kind)) std::cerr << line << "\n";
    kinds.insert(std::move(kind));
  }
  // Replaced, not merged: a kind missing from this redraw is printed again when it returns.
  warning_kinds_ = std::move(kinds);
  warnings_ = std::move(lines);
}

void ViewSession::SaveScreenshot() {
  fs::path file;
  std::error_code ec;
  // The first name not present in the current folder, counting from 1; %03d pads to three digits,
  // so 1000 and up just grow longer.
  for (int n = 1; n < 100000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "dorvel-view-%03d.png", n);
    if (!fs::exists(name, ec)) {
      file = name;
      break;
    }
  }
  // Stays the message when every name is taken and file stays empty; a failure also goes to
  // standard error.
  std::string error = "no free name";
  if (!file.empty() && phone_->SaveScreenshot(file, &error)) {
    Say("saved " + file.string(), false);
    return;
  }
  Say("cannot save the screen as '" + file.string() + "': " + error, true);
}

void ViewSession::Do(Action action) {
  switch (action) {
    case Action::kToggle:
      Deliver(ToggleMsg, nullptr);
      break;
    case Action::kKeypad:
      keypad_locked_ = !keypad_locked_;
      phone_->SetKeypadLocked(keypad_locked_);
      break;
    case Action::kIdle:
      idle_covered_ = !idle_covered_;
      phone_->SetIdleState(idle_covered_ ? sim::IdleState::kHidden : sim::IdleState::kTop);
      break;
    case Action::kNextDay:
    case Action::kPreviousDay:
      day_offset_ += action == Action::kNextDay ? 1 : -1;
      SetDate();
      RequestCheck();
      break;
    case Action::kAnnounce:
      Announce("settings change ");
      break;
    case Action::kScreenshot:
      SaveScreenshot();
      break;
    case Action::kPause:
      paused_ = !paused_;
      // The period restarts from now, so going on after a long pause delivers no message at once.
      next_message_ = Clock::now() + period_;
      break;
    case Action::kStep:
      // Code 1, the message Advance delivers at the steady rate; ignored while running.
      if (paused_) Deliver(1, nullptr);
      break;
    case Action::kKeys:
      keys_shown_ = !keys_shown_;
      break;
    case Action::kQuit:
      quit_ = true;
      break;
  }
  ++generation_;
}

ViewSession::Clock::time_point ViewSession::Advance(Clock::time_point now) {
  if (now >= next_look_) {
    next_look_ = now + kLookInterval;
    const std::vector<std::string> changed = files_.Changed();
    if (!changed.empty()) {
      // One announcement for all files changed in this look: with two changed, the first is named,
      // followed by "and others".
      std::string what = changed.front() + (changed.size() > 1 ? " and others" : "");
      Announce(what + " changed on the host, ");
      RequestCheck();
    }
    // Without a fixed --date each look recomputes today, so the phone's date moves when the host
    // passes midnight.
    if (!options_.date) SetDate();  // midnight on the host
    if (std::optional<CheckReport> report = check_.Poll()) TakeCheckReport(*report);
  }
  if (!paused_ && now >= next_message_) {
    Deliver(1, nullptr);
    // Added to the due time, not to now: at 0.25 s, due at 1.00 and called at 1.02, the next is
    // due at 1.25.
    next_message_ += period_;
    // A host too slow for the rate skips messages rather than bursting.
    if (next_message_ < now) next_message_ = now + period_;
  }
  // While paused only the next look wakes the caller; otherwise whichever is sooner.
  Clock::time_point wake = next_look_;
  if (!paused_ && next_message_ < wake) wake = next_message_;
  return wake;
}

std::vector<std::string> ViewSession::Status() const {
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const chrono::weekday weekday{
      chrono::sys_days{chrono::year{year_} / month_ / day_}};
  std::vector<std::string> items = {
      DateText() + " " + kWeekdays[weekday.c_encoding()],
      keypad_locked_ ? "keypad locked" : "keypad unlocked",
      idle_covered_ ? "idle screen covered" : "idle screen on top",
      showAll != 0 ? "text shown" : "text toggled off",
  };
  const std::string folder = GlyphFolder();
  items.push_back(folder.empty() ? "no glyph folder" : "glyphs " + folder);
  items.push_back(Count(phone_->live_blocks(), "live block",
                                 "live blocks"));
  char rate[48];
  // %g prints 4 as "4/s" and 2.5 as "2.5/s".
  std::snprintf(rate, sizeof rate, "running at %g/s", options_.rate);
  items.push_back(paused_ ? "paused" : rate);
  items.push_back("message " + std::to_string(messages_));
  items.insert(items.end(), events_.begin(), events_.end());
  // Only the first warning of the latest redraw, without the command prefix.
  if (!warnings_.empty()) items.push_back(warnings_.front().substr(std::string(kPrefix).size()));
  if (!check_line_.empty()) items.push_back(check_line_);
  items.push_back("? keys");
  return items;
}

}  // namespace dorvel::tools::view
