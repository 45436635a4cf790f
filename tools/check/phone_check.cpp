// dorvel check's work (see phone_check.h). In order: where the program finds
// its settings; the program itself, started on a simulated phone over the
// folder with every drive read-only, on each day checked, watched while it
// draws; the day files through the lint; the glyph folders through the
// program's own glyph lookup. Findings come out in that order, settings
// first, so the first one is usually the one to fix first.
#include "tools/check/phone_check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "daytext/daycollect.h"
#include "daytext/daytext.h"
#include "encoding/codepage.h"
#include "render/render.h"
#include "service/resident.h"
#include "settings/settings.h"
#include "sim/drives.h"
#include "sim/phone.h"
#include "sim/text.h"
#include "tools/check/screen_watch.h"
#include "tools/command_line.h"
#include "tools/config/host_files.h"
#include "tools/config/settings_walk.h"
#include "tools/days/day_file_lint.h"
#include "tools/days/drawn_chars.h"
#include "tools/phone/stray_temporaries.h"

namespace dorvel::tools::check {

namespace fs = std::filesystem;

std::string ConfigSetCommand(const std::string& root, const std::string& settings_file,
                             const std::vector<std::string>& assignments) {
  std::string command = "dorvel config set --root " + ShellWord(root) + " " + ShellWord(settings_file);
  for (const std::string& a : assignments) command += " " + ShellWord(a);
  return command;
}

namespace {

constexpr int kGlyphNumberBase = 2048;
constexpr int kLastGlyphNumber = kGlyphNumberBase + 255;
constexpr int kEightCode = 0x38;  // its image's height is the line height
constexpr char kRefresher[] = "Dorvel_Refresher";
// Entries of the phone folder looked at when searching it for glyph folders.
constexpr int kSearchLimit = 100000;

std::string Iso(const CheckDate& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

std::string Quote(const std::string& text) { return "\"" + config::Printable(text) + "\""; }

// The label an item has in the default record ("font path" for fontpath).
std::string LabelOf(std::string_view name) {
  static const config::Walk walk = config::WalkRecord(config::DefaultRecord());
  for (const config::WalkItem& item : walk.items)
    if (item.field != nullptr && item.field->value != nullptr && item.field->value == name)
      return item.label;
  return {};
}

Finding SettingFinding(Severity severity, std::string id, std::string setting, std::string message,
                       std::string fix = {}) {
  Finding f;
  f.severity = severity;
  f.id = std::move(id);
  f.label = LabelOf(setting);
  f.setting = std::move(setting);
  f.message = std::move(message);
  f.fix = std::move(fix);
  return f;
}

Finding FileFinding(Severity severity, std::string id, std::string file, int line,
                    std::string message, std::string fix = {}) {
  Finding f;
  f.severity = severity;
  f.id = std::move(id);
  f.file = std::move(file);
  f.line = line;
  f.message = std::move(message);
  f.fix = std::move(fix);
  return f;
}

// ------------------------------------------------------------ settings ----

// One of the two places of the settings file, as the program's loader will
// meet it.
struct SettingsPlace {
  std::string path;                // phone path
  std::optional<fs::path> host;    // the file, when something is there
  std::optional<std::vector<unsigned char>> bytes;
  std::string read_error;          // why it could not be read
  bool writable = false;           // the loader could write the record there
  bool loadable() const { return bytes && bytes->size() >= kSettingsSize; }
};

SettingsPlace Inspect(const fs::path& root, const char* path) {
  SettingsPlace place;
  place.path = path;
  place.host = sim::ResolvePhonePath(root, path, sim::Lookup::kExisting);
  if (place.host) {
    // The program reads the record's 1460 bytes; one more tells a longer
    // file, however long it is.
    if (auto prefix = sim::ReadHostFilePrefix(*place.host, place.read_error, kSettingsSize + 1))
      place.bytes.emplace(prefix->begin(), prefix->end());
    std::error_code ec;
    place.writable = fs::is_regular_file(*place.host, ec) && ::access(place.host->c_str(), W_OK) == 0;
  } else if (auto target = sim::ResolvePhonePath(root, path, sim::Lookup::kCreateFile)) {
    place.writable = ::access(target->parent_path().c_str(), W_OK) == 0;
  }
  return place;
}

// ---------------------------------------------------------- glyph folders --

int GlyphNumberOf(const std::string& file_name) {
  if (file_name.size() != 8) return -1;
  if (sim::AsciiLower(file_name.substr(4)) != ".png") return -1;
  int number = 0;
  for (int i = 0; i < 4; ++i) {
    if (file_name[i] < '0' || file_name[i] > '9') return -1;
    number = number * 10 + (file_name[i] - '0');
  }
  return number >= kGlyphNumberBase && number <= kLastGlyphNumber ? number : -1;
}

// The codes that have a glyph file in a host folder.
std::set<int> GlyphInventory(const fs::path& folder) {
  std::set<int> codes;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const int number = GlyphNumberOf(it->path().filename().string());
    if (number >= 0) codes.insert(number - kGlyphNumberBase);
  }
  return codes;
}

// Every folder of the phone folder that holds glyph files, as a phone path
// ending in '\'.
std::vector<std::string> GlyphFolders(const fs::path& root) {
  std::set<std::string> found;
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return {};
  int seen = 0;
  for (fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end && ++seen < kSearchLimit; it.increment(ec)) {
    if (GlyphNumberOf(it->path().filename().string()) < 0) continue;
    const fs::path relative = it->path().parent_path().lexically_relative(base);
    std::string phone;
    for (const fs::path& part : relative) {
      phone += part.string();
      phone += phone.find(':') == std::string::npos ? ":\\" : "\\";
    }
    if (phone.empty() || !sim::IsValidDriveName(relative.begin()->string())) continue;
    found.insert(phone);
  }
  return {found.begin(), found.end()};
}

std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = sim::AsciiLower(a.substr(i - 1, 1)) == sim::AsciiLower(b.substr(j - 1, 1));
      const std::size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = row[j];
      row[j] = next;
    }
  }
  return row[b.size()];
}

// A phone path naming the folder a glyph-folder setting points into: the
// setting up to its last '\'. None when the setting is no phone path.
std::optional<sim::PhonePath> FolderPart(const std::string& value) {
  const std::size_t last = value.rfind('\\');
  if (last == std::string::npos) return std::nullopt;
  std::optional<sim::PhonePath> parsed = sim::ParsePhonePath(value.substr(0, last + 1) + "x");
  if (parsed) parsed->components.pop_back();
  return parsed;
}

// One glyph folder setting and what the day files need from it.
struct FontUse {
  const char* setting;  // fontpath or fontpath_rmd
  std::string value;
  int fullfont;
  std::map<int, std::string> needed;  // drawing code -> where it is used first
  std::string context;  // why this folder matters, for messages
};

// ------------------------------------------------------------- the check ----

class PhoneCheck {
 public:
  PhoneCheck(const fs::path& root, const std::vector<CheckDate>& dates)
      : root_(root), root_text_(root.string()), dates_(dates) {}

  CheckReport Run();

 private:
  void CheckSettingsPlaces();
  void RunProgram(sim::Phone& phone);
  void CheckSettingValues();
  void ReadDayFiles();
  void CheckFonts(sim::Phone& phone);
  void CheckFont(sim::Phone& phone, const FontUse& use);
  void CheckCodePageOfFolder(const FontUse& use, const std::set<int>& inventory,
                             const std::string& folder_text, const std::string& host);
  void CheckDays();
  std::string SetFix(const std::vector<std::string>& assignments) const {
    return ConfigSetCommand(root_text_, fix_file_, assignments);
  }
  std::string PositionWith(int x1, int y1, int x2) const {
    return "position=" + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) +
           "," + std::to_string(in_force_.position.y2);
  }
  std::string WidthFix() const;
  std::string HeightFix(std::int64_t height) const;
  std::string BlankFix(const RedrawSummary& r) const;

  fs::path root_;
  std::string root_text_;
  std::vector<CheckDate> dates_;
  CheckReport report_;
  Findings settings_findings_, font_findings_, file_findings_, day_findings_;

  SettingsPlace drive4_, drive0_;
  const SettingsPlace* loaded_ = nullptr;
  const SettingsPlace* written_ = nullptr;
  std::string fix_file_;

  SettingsBlock in_force_{};
  int codepage_ = kCodePageCzSk;
  int last_ = 0;  // maxPredict as used
  std::vector<RedrawSummary> redraws_;  // one per date

  struct DayFile {
    std::string path;
    int kind;
    bool shown;
    std::optional<days::DayFileLint> lint;
    // The characters its entries draw, in the drawing code, with where each
    // is used first; its entries with a date; its outcome on each date.
    std::map<int, std::string> needed;
    int dated_entries = 0;
    std::vector<days::LintDateOutcome> outcomes;
  };
  // What the scan of a day file adds: its warnings as findings, the
  // characters its entries draw and its entries with a date.
  class DayFileScan : public days::DayFileLint::Reports {
   public:
    DayFileScan(PhoneCheck& check, DayFile& file) : check_(check), file_(file) {}
    void Entry(int line, const DayScanEvent& entry) override {
      if (entry.day != 0 && entry.month != 0) ++file_.dated_entries;
      const std::string& bytes = file_.lint->bytes();
      for (int i = 0; i < entry.text_length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[static_cast<std::size_t>(entry.text_start + i)]);
        if (seen_[byte]) continue;
        seen_[byte] = true;
        const int code = DrawingCodeOfFileCode(byte, check_.codepage_) & 0xFF;
        if (code >= 0x20) file_.needed.emplace(code, "in " + file_.path + ":" + std::to_string(line));
      }
    }
    void Warning(int line, std::string_view text) override {
      check_.file_findings_.Add(FileFinding(Severity::kWarning, "day-file", file_.path, line,
                                            std::string(text),
                                            "dorvel days lint --root " + ShellWord(check_.root_text_) +
                                                " " + ShellWord(file_.path)));
    }

   private:
    PhoneCheck& check_;
    DayFile& file_;
    bool seen_[256] = {};  // the bytes whose character is noted already
  };
  std::vector<DayFile> day_files_;
  // Folders with a path problem: their missing glyphs are no news.
  std::set<std::string> broken_folders_;
  // Each glyph folder that could be looked into: its setting, the command
  // that makes it again, and the glyphs missing there (code -> where used
  // first), found by the lookup and by the redraws.
  struct FolderState {
    const char* setting;
    std::string remake;
    std::map<int, std::string> missing;
    bool capitals_only = false;  // small letters are reported as a whole
    std::set<int> broken;         // images that cannot be decoded, reported apart
  };
  std::map<std::string, FolderState> folders_;
};

CheckReport PhoneCheck::Run() {
  report_.days_checked = dates_.size();
  CheckSettingsPlaces();
  // Before the program runs: what it writes must not look like a left-over.
  for (const StrayTemporary& stray : PhoneStrayTemporaries(root_))
    file_findings_.Add(FileFinding(Severity::kWarning, "stray-temporary", stray.phone_path, 0,
                                   "a temporary file left by a write that was killed; the file it "
                                   "was for is as it was, and nothing uses this one",
                                   RemoveStrayCommand(stray.host)));
  {
    sim::Phone phone(root_);
    RunProgram(phone);
    CheckSettingValues();
    ReadDayFiles();
    CheckFonts(phone);  // the program's glyph lookup, on the same phone
  }
  CheckDays();
  for (Findings* part : {&settings_findings_, &font_findings_, &file_findings_, &day_findings_})
    for (const Finding& f : part->all()) report_.findings.Add(f);
  return std::move(report_);
}

void PhoneCheck::CheckSettingsPlaces() {
  drive4_ = Inspect(root_, kSettingsPathDrive4);
  drive0_ = Inspect(root_, kSettingsPathDrive0);
  // The loader's order: read drive 4's file, else write the record there,
  // else the same on drive 0.
  for (const SettingsPlace* place : {&drive4_, &drive0_}) {
    if (place->loadable()) {
      loaded_ = place;
      break;
    }
    if (place->writable) {
      written_ = place;
      break;
    }
  }
  report_.settings_file = loaded_ ? loaded_->path : written_ ? written_->path : "";
  report_.settings_read = loaded_ != nullptr;
  fix_file_ = report_.settings_file.empty() ? kSettingsPathDrive4 : report_.settings_file;
  const std::string init = "dorvel config init --root " + ShellWord(root_text_) + " " + ShellWord(fix_file_);

  for (const SettingsPlace* place : {&drive4_, &drive0_}) {
    if (!place->host) continue;
    const char* then = place == written_ ? " and writes its default settings over it at start"
                                         : "";
    if (!place->bytes) {
      settings_findings_.Add(FileFinding(Severity::kError, "settings-unreadable", place->path, 0,
                                         "cannot be read: " + place->read_error +
                                             "; the program cannot read it either",
                                         "make it a readable file, or remove it and run: " + init));
    } else if (place->bytes->size() < kSettingsSize) {
      settings_findings_.Add(FileFinding(
          Severity::kError, "settings-short", place->path, 0,
          "holds " + Count(place->bytes->size(), "byte", "bytes") + ", fewer than the " +
              std::to_string(kSettingsSize) + " of a settings record: the program does not read it" +
              then,
          init + " --force"));
    }
  }
  if (loaded_ != nullptr) {
    const config::Walk walk = config::WalkRecord(*loaded_->bytes);
    if (!walk.well_formed()) {
      settings_findings_.Add(FileFinding(
          Severity::kError, "settings-not-well-formed", loaded_->path, 0,
          "is not a well-formed settings record: " + walk.problem +
              "; the program reads each value at its fixed place all the same",
          init + " --force"));
    } else {
      for (const config::WalkItem& item : walk.items) {
        const std::string problem = config::BoundsProblem(*loaded_->bytes, item);
        if (problem.empty() || item.field == nullptr || item.field->value == nullptr) continue;
        Finding f = SettingFinding(
            Severity::kWarning, "setting-out-of-bounds", item.field->value,
            problem + " (allowed: " + config::AllowedValues(*loaded_->bytes, item) + ")",
            SetFix({std::string(item.field->value) + "=" +
                    config::ValueText(config::DefaultRecord(), item)}));
        f.file = loaded_->path;
        settings_findings_.Add(std::move(f));
      }
    }
    if (loaded_ == &drive0_ && !drive4_.host)
      settings_findings_.Add(FileFinding(Severity::kNote, "settings-on-drive-0", drive0_.path, 0,
                                         "the settings come from drive 0: drive 4 has no settings "
                                         "file and no folder 4:\\ZBin\\etc to write one into"));
    if (loaded_ == &drive4_ && drive0_.host)
      settings_findings_.Add(FileFinding(Severity::kNote, "settings-not-read", drive0_.path, 0,
                                         "is not read: the program reads drive 4's settings file"));
  } else if (written_ != nullptr) {
    if (!written_->host)
      settings_findings_.Add(FileFinding(
          Severity::kWarning, "settings-missing", written_->path, 0,
          "no settings file: at start the program writes its default settings here and runs on "
          "them",
          init));
    if (written_ == &drive4_ && drive0_.loadable())
      settings_findings_.Add(FileFinding(
          Severity::kWarning, "settings-not-read", drive0_.path, 0,
          "is not read: the program writes its default settings to drive 4 first",
          "copy it to " + ShellWord((root_ / "4" / "ZBin" / "etc" / "Dorvel_ex.bcfg").string())));
  } else if (drive4_.host || drive0_.host) {
    settings_findings_.Add(FileFinding(
        Severity::kWarning, "settings-missing", kSettingsPathDrive4, 0,
        "the settings file can be neither read nor written on drive 4 or drive 0: the program "
        "runs on its default settings",
        "mend the settings file as the error above says"));
  } else {
    settings_findings_.Add(FileFinding(
        Severity::kWarning, "settings-missing", kSettingsPathDrive4, 0,
        "no settings file on drive 4 or drive 0, and no folder to write one into: the program "
        "runs on its default settings",
        "mkdir -p " + ShellWord((root_ / "4" / "ZBin" / "etc").string()) + " && " + init));
  }
}

// The program on each day checked, watched while it draws.
void PhoneCheck::RunProgram(sim::Phone& phone) {
  // Nothing is written: every drive there is, and the two the program
  // writes its settings to, are read-only.
  phone.SetReadOnly("0", true);
  phone.SetReadOnly("4", true);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root_, ec))
    phone.SetReadOnly(entry.path().filename().string(), true);
  if (loaded_ == nullptr) {
    // On the phone the loader writes its defaults and runs on them; here
    // neither file may be read instead.
    phone.SetUnreadable(kSettingsPathDrive4, true);
    phone.SetUnreadable(kSettingsPathDrive0, true);
  }
  ScreenWatch watch([&](const RedrawSummary& r) {
    if (r.redrawn) redraws_.push_back(r);
  });
  phone.SetObserver(&watch);

  phone.SetDate(dates_.front().year, dates_.front().month, dates_.front().day);
  phone.LoadProgram();
  in_force_ = settings;
  codepage_ = CodePageInUse();
  last_ = MaxPredictInUse();
  report_.page = codepage_ == kCodePageRuInt ? FontCodePage::kRuInt : FontCodePage::kCzSk;
  // Checked as it shows: with "Show In ... = Locked" the keypad is locked.
  phone.SetKeypadLocked(in_force_.cfgShowIn == 0);
  for (std::size_t i = 0; i < dates_.size(); ++i) {
    const std::size_t before = redraws_.size();
    if (i == 0) {
      phone.Deliver(1, nullptr);
    } else {
      // A reload on the new day is start-up once more: settings, day
      // texts and the choice of the reminder font.
      phone.SetDate(dates_[i].year, dates_[i].month, dates_[i].day);
      phone.Deliver(ReconfigMsg, kRefresher);
    }
    if (redraws_.size() == before) redraws_.emplace_back();  // nothing got as far as drawing
  }
  phone.Close();
  phone.SetObserver(nullptr);
  if (!phone.faults().empty())
    settings_findings_.Add(FileFinding(Severity::kError, "program-fault", "", 0,
                                       "the simulated phone saw the program misuse the firmware: " +
                                           phone.faults().front() +
                                           " (a fault of dorvel, please report it)"));
}

// What the values in force mean for the screen as a whole.
void PhoneCheck::CheckSettingValues() {
  if (in_force_.shwName != 1 && in_force_.shwRmnd != 1)
    settings_findings_.Add(SettingFinding(Severity::kWarning, "nothing-to-show", "shwName",
                                          "neither names nor reminders are shown: the screen "
                                          "stays empty",
                                          SetFix({"shwName=Yes", "shwRmnd=Yes"})));
  if (in_force_.cfgShowIn == 0 || in_force_.cfgShowIn == 1)
    settings_findings_.Add(SettingFinding(
        Severity::kNote, "shown-by-keypad", "cfgShowIn",
        std::string("the text shows only while the keypad is ") +
            (in_force_.cfgShowIn == 0 ? "locked" : "unlocked") + "; it was checked so",
        SetFix({"cfgShowIn=All"})));
}

void PhoneCheck::ReadDayFiles() {
  const FontCodePage page = report_.page;
  day_files_.push_back({NamesFilePath(codepage_), kDayFileNames, in_force_.shwName == 1, {}, {}, 0, {}});
  day_files_.push_back({kRemindersFilePath, kDayFileReminders, in_force_.shwRmnd == 1, {}, {}, 0, {}});
  for (DayFile& file : day_files_) {
    if (!file.shown) continue;
    std::optional<fs::path> host = sim::ResolvePhonePath(root_, file.path, sim::Lookup::kExisting);
    if (!host) {
      if (file.kind != kDayFileNames) continue;  // reminders are optional
      const std::string other = NamesFilePath(codepage_ == kCodePageRuInt ? kCodePageCzSk : kCodePageRuInt);
      const bool other_there = sim::ResolvePhonePath(root_, other, sim::Lookup::kExisting).has_value();
      const char* page_name = days::PageName(page);
      file_findings_.Add(FileFinding(
          Severity::kWarning, "names-file-missing", file.path, 0,
          std::string("no names file: with Code Page ") + page_name + " the program reads this one" +
              (other_there ? "; " + other + " is there, which it reads with Code Page " +
                                 (codepage_ == kCodePageRuInt ? "CZ/SK" : "RU/Int")
                           : std::string()),
          other_there ? SetFix({std::string("cfgLngCodePage=") +
                                (codepage_ == kCodePageRuInt ? "CZ/SK" : "RU/Int")})
                      : "write it from UTF-8 text: dorvel days encode --codepage " +
                            std::string(codepage_ == kCodePageRuInt ? "ru" : "cz") + " NAMES.txt " +
                            ShellWord((root_ / "4" / "ZBin" / "etc" /
                                       (codepage_ == kCodePageRuInt ? "namedays.cfg" : "jmena.cfg"))
                                          .string())));
      continue;
    }
    std::string error;
    std::optional<std::string> bytes = sim::ReadHostFile(*host, error, kDayFileLimit);
    if (!bytes) {
      file_findings_.Add(FileFinding(Severity::kError, "day-file-unreadable", file.path, 0,
                                     "cannot be read: " + error + "; the program reads nothing "
                                     "from it"));
      continue;
    }
    file.lint.emplace(std::move(*bytes), file.kind, page);
    DayFileScan scan(*this, file);
    file.lint->Scan(scan);
    std::vector<days::LintDate> dates;
    for (const CheckDate& date : dates_) dates.push_back({date.day, date.month, date.year});
    file.outcomes = file.lint->OnDates(dates, last_);
  }
}

void PhoneCheck::CheckFonts(sim::Phone& phone) {
  // What each glyph folder has to draw: the day files' characters in the
  // drawing code, and the characters the composition adds.
  std::map<int, std::string> names, reminders;
  int reminder_entries = 0;
  for (const DayFile& file : day_files_) {
    std::map<int, std::string>& needed = file.kind == kDayFileNames ? names : reminders;
    needed.insert(file.needed.begin(), file.needed.end());
    if (file.kind == kDayFileReminders) reminder_entries += file.dated_entries;
  }
  auto add = [](std::map<int, std::string>& needed, std::string_view codes, const char* where) {
    for (char c : codes) needed.emplace(static_cast<unsigned char>(c), where);
  };
  add(names, " *", "for the separator of the names");
  if (last_ > 0) add(names, "+", "for the marks of the next days' names");
  add(reminders, "-", "for the separator of the reminders");
  if (last_ > 0) add(reminders, "0123456789.: ", "for the dates of the next days' reminders");

  char text[kCfgTextSize];
  const bool names_shown = in_force_.shwName == 1;
  const bool reminder_font = in_force_.shwRmnd == 1 && reminder_entries > 0;
  FontUse normal{"fontpath", SettingText(in_force_.fontpath, text),
                 static_cast<int>(in_force_.fullfont), names_shown ? names : std::map<int, std::string>{},
                 ""};
  FontUse reminder{"fontpath_rmd", SettingText(in_force_.fontpath_rmd, text),
                   static_cast<int>(in_force_.fullfont), reminders,
                   "the reminders file has " + Count(reminder_entries, "entry", "entries") +
                       ": on their days (and on the days before them that show them) the whole "
                       "text is drawn from this folder"};
  if (names_shown) reminder.needed.insert(names.begin(), names.end());
  if (reminder_font && reminder.value == normal.value) {
    // One folder for both: looked into once, for everything it draws.
    normal.needed.insert(reminder.needed.begin(), reminder.needed.end());
    CheckFont(phone, normal);
    return;
  }
  if (names_shown) CheckFont(phone, normal);
  if (reminder_font) CheckFont(phone, reminder);
}

void PhoneCheck::CheckFont(sim::Phone& phone, const FontUse& use) {
  const std::string& value = use.value;
  const std::string shown = Quote(value);
  const bool reminder = std::string_view(use.setting) == "fontpath_rmd";
  std::optional<sim::PhonePath> folder = FolderPart(value);
  std::optional<fs::path> host;
  if (folder) host = sim::ResolvePhonePath(root_, *folder, sim::Lookup::kExisting);
  std::error_code ec;
  if (host && !fs::is_directory(*host, ec)) host.reset();
  const std::set<int> inventory = host ? GlyphInventory(*host) : std::set<int>{};

  std::string id, problem;
  if (value.empty()) {
    id = "font-path-not-set";
    problem = "is empty: the program asks for glyph files such as 2104.png, which name nothing";
  } else if (value.find('/') != std::string::npos || !folder) {
    id = "font-path-not-phone-path";
    problem = shown + " is not a phone path: a phone path starts with its drive (4:\\) and "
              "separates its names with '\\'";
  } else if (value.back() != '\\') {
    id = "font-path-no-backslash";
    problem = shown + " does not end with '\\': the program puts each glyph's number right after "
              "it and asks for " + config::Printable(value) + "2104.png";
  } else if (!host) {
    id = "font-folder-missing";
    problem = "the folder " + config::Printable(value) + " does not exist in " + root_text_;
  } else if (inventory.empty()) {
    if (folder->components.empty()) {
      id = "font-path-not-set";
      problem = shown + " is the top folder of the drive, which holds no glyph images: no glyph "
                "folder has been chosen";
    } else {
      id = "font-folder-empty";
      problem = "the folder " + config::Printable(value) +
                " holds no glyph images (files 2048.png to 2303.png)";
    }
  }
  if (!id.empty()) {
    broken_folders_.insert(value);
    if (reminder) problem += "; " + use.context;
    std::vector<std::string> candidates = GlyphFolders(root_);
    std::stable_sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
      return Distance(a, value) < Distance(b, value);
    });
    std::string fix;
    if (candidates.empty()) {
      fix = "make a glyph folder with 'dorvel font --ttf FONT.ttf --codepage " +
            std::string(codepage_ == kCodePageRuInt ? "ru" : "cz") + " --out " +
            ShellWord((root_ / "4" / "ZBin" / "font" / (reminder ? "remind" : "normal")).string()) +
            "', then: " +
            SetFix({std::string(use.setting) + "=4:\\ZBin\\font\\" + (reminder ? "remind" : "normal") + "\\"});
    } else {
      fix = SetFix({std::string(use.setting) + "=" + candidates.front()});
      if (candidates.size() > 1) {
        fix += "  (glyph folders here:";
        for (std::size_t i = 0; i < candidates.size() && i < 4; ++i) fix += " " + candidates[i];
        fix += candidates.size() > 4 ? " ...)" : ")";
      }
    }
    font_findings_.Add(SettingFinding(Severity::kWarning, id, use.setting, problem, fix));
    return;
  }

  // The glyph files the program asks for, by its own lookup (the capital
  // rule included).
  std::map<int, std::string> missing, broken;
  bool eight = true;
  FontPathInit(1, value.c_str(), use.fullfont, 1);
  auto look = [&](int code) -> int {  // 0 found, 1 missing, 2 broken
    const char* path = Char2Img(code, 1);
    if (path == nullptr || !phone.Resolve(path)) return 1;
    return dorvel::ImageWidth(path) == 0 && dorvel::ImageHeight(path) == 0 ? 2 : 0;
  };
  eight = look(kEightCode) == 0;
  for (const auto& [code, where] : use.needed) {
    const int state = look(code);
    const char* path = Char2Img(code, 1);
    const auto number = SplitGlyphPath(path != nullptr ? path : "");
    const int file_code = number ? number->code : code;
    if (state == 1) missing.emplace(file_code, where);
    if (state == 2) broken.emplace(file_code, where);
  }
  FontPathFree();

  const std::string folder_text = config::Printable(value);
  const std::string font_command = "dorvel font --ttf FONT.ttf --codepage " +
                                   std::string(codepage_ == kCodePageRuInt ? "ru" : "cz") +
                                   (use.fullfont == 0 ? " --capitals" : "") + " --out " +
                                   ShellWord(host->string()) + " --force";
  const std::string remake = "make the folder again from a font that has them: " + font_command;
  if (!eight)
    font_findings_.Add(SettingFinding(
        Severity::kWarning, "no-8-glyph", use.setting,
        "the folder " + folder_text + " has no image of the digit 8 (2104.png), whose height is "
        "the line height: every line is drawn at the same place and old text is never cleared",
        "make the folder again (dorvel font always makes the 8): " + font_command));
  FolderState& state = folders_[value];
  state.setting = use.setting;
  state.remake = remake;
  state.missing.insert(missing.begin(), missing.end());
  for (const auto& [code, where] : broken) state.broken.insert(code);
  if (!broken.empty()) {
    std::string list;
    for (const auto& [code, where] : broken)
      list += (list.empty() ? "" : ", ") + GlyphName(code, report_.page);
    font_findings_.Add(SettingFinding(Severity::kWarning, "glyphs-broken", use.setting,
                                      "the folder " + folder_text + " holds glyph images that "
                                      "cannot be decoded and draw nothing: " + list,
                                      remake));
  }
  const bool capitals = std::any_of(inventory.begin(), inventory.end(),
                                    [](int c) { return c >= 'A' && c <= 'Z'; });
  const bool small = std::any_of(inventory.begin(), inventory.end(),
                                 [](int c) { return c >= 'a' && c <= 'z'; });
  if (use.fullfont != 0 && capitals && !small) {
    // Capital Font = Yes mends every small letter at once; they are not
    // listed as missing one by one.
    std::erase_if(state.missing, [](const auto& m) { return m.first >= 'a' && m.first <= 'z'; });
    state.capitals_only = true;
    font_findings_.Add(SettingFinding(
        Severity::kWarning, "capitals-only-folder", "fullfont",
        "Capital Font is No, but the folder " + folder_text + " holds capital letters only: "
        "small letters are drawn as nothing (\"Branislav, Bruno\" shows as \"B , B\")",
        SetFix({"fullfont=Yes"})));
  }
  CheckCodePageOfFolder(use, inventory, folder_text, host->string());
  if (use.fullfont == 0 && small)
    font_findings_.Add(SettingFinding(
        Severity::kWarning, "small-letters-unused", "fullfont",
        "Capital Font is Yes, but the folder " + folder_text + " has images of small letters: "
        "every small letter is drawn with its capital's image",
        SetFix({"fullfont=No"})));
}

// A glyph folder made for the other code page draws every letter above
// 0x7F as another one. dorvel font leaves out the codes its code page does
// not define, and 0x81, 0x83 and 0x90 are undefined in Windows-1250 but
// letters (Ѓ, ѓ, ђ) in Windows-1251: a folder without them was made for
// CZ/SK, a folder with them for RU/Int.
void PhoneCheck::CheckCodePageOfFolder(const FontUse& use, const std::set<int>& inventory,
                                       const std::string& folder_text, const std::string& host) {
  const bool ru = codepage_ == kCodePageRuInt;
  const int markers = static_cast<int>(inventory.count(0x81) + inventory.count(0x83) + inventory.count(0x90));
  const int first_letter = ru ? 0xC0 : 0x80;  // where the page's own letters are drawn
  const auto used = std::find_if(use.needed.begin(), use.needed.end(),
                                 [&](const auto& n) { return n.first >= first_letter; });
  if (used == use.needed.end()) return;
  const bool other = ru ? markers == 0 && inventory.upper_bound(0xBF) != inventory.end() : markers >= 2;
  if (!other) return;
  const FontCodePage page = ru ? FontCodePage::kRuInt : FontCodePage::kCzSk;
  const FontCodePage made_for = ru ? FontCodePage::kCzSk : FontCodePage::kRuInt;
  std::string meant, drawn;
  days::AppendUtf8(meant, DrawingCodeCharacter(page, static_cast<unsigned>(used->first)));
  days::AppendUtf8(drawn, DrawingCodeCharacter(made_for, static_cast<unsigned>(used->first)));
  font_findings_.Add(SettingFinding(
      Severity::kWarning, "glyphs-other-code-page", use.setting,
      "the folder " + folder_text + " looks made for " + days::PageName(made_for) + " (" +
          (ru ? "no image for 0x81, 0x83 or 0x90, letters of Windows-1251"
              : "images for 0x81, 0x83 and 0x90, which Windows-1250 leaves undefined") +
          "): with Code Page " + days::PageName(page) + " the day files' letters are drawn with "
          "the wrong images ('" + meant + "' " + used->second + " as '" + drawn + "')",
      "make the folder for " + std::string(days::PageName(page)) +
          ": dorvel font --ttf FONT.ttf --codepage " + (ru ? "ru" : "cz") +
          (use.fullfont == 0 ? " --capitals" : "") + " --out " + ShellWord(host) + " --force"));
}

std::string PhoneCheck::WidthFix() const {
  constexpr int kWidth = sim::kScreenWidth;
  const int x1 = in_force_.position.x1, y1 = in_force_.position.y1, x2 = in_force_.position.x2;
  const int width = x1 + x2;  // the widest line the layout makes
  auto clamp = [](int v) { return std::clamp(v, 0, 239); };
  // Left-aligned lines run from x1 and may be x1 + x2 wide.
  auto left_fits = [&] { return x1 + width <= kWidth; };
  auto narrower_left = [&] {
    return x1 <= kWidth / 2 ? SetFix({PositionWith(x1, y1, clamp(kWidth - 2 * x1))})
                            : SetFix({PositionWith(clamp((kWidth - x2) / 2), y1, x2)});
  };
  // Centred lines as wide as they are now, about the screen's middle.
  auto centred = [&] { return PositionWith(kWidth / 2, y1, clamp(std::min(width, kWidth) - kWidth / 2)); };
  switch (in_force_.fontalign) {
    case 0:
      if (width / 2 <= x1 && width / 2 <= kWidth - x1)
        return SetFix({"fontalign=Center"}) + "; or, left-aligned, narrower lines: " + narrower_left();
      return narrower_left();
    case 1:
      return SetFix({centred()});
    case 2:
      // Right-aligned lines end at x1 and may be x1 + x2 wide: only x2 = 0
      // keeps them on the screen.
      if (x1 >= kWidth / 2) return SetFix({PositionWith(x1, y1, 0)});
      return left_fits() ? SetFix({"fontalign=Left"}) : SetFix({"fontalign=Center", centred()});
    default:
      return SetFix({"fontalign=Left", PositionWith(x1, y1, clamp(kWidth - 2 * x1))});
  }
}

std::string PhoneCheck::HeightFix(std::int64_t height) const {
  const int x1 = in_force_.position.x1, x2 = in_force_.position.x2;
  const std::int64_t top = sim::kScreenHeight - height;
  if (top >= 0) return SetFix({PositionWith(x1, static_cast<int>(std::min<std::int64_t>(top, 239)), x2)});
  std::string fix = "the text needs " + std::to_string(height) + " pixels of the screen's " +
                    std::to_string(sim::kScreenHeight) + ": ";
  if (last_ > 0) fix += "show fewer next days (" + SetFix({"maxPredict=" + std::to_string(last_ - 1)}) + ") or ";
  return fix + "make smaller glyphs (dorvel font --size)";
}

std::string PhoneCheck::BlankFix(const RedrawSummary& r) const {
  if (!r.missing.empty()) {
    char text[kCfgTextSize];
    const std::string folder = r.missing.begin()->first;
    const char* setting = folder == SettingText(in_force_.fontpath_rmd, text) ? "fontpath_rmd" : "fontpath";
    return "mend the glyph folder: see the finding on " + LabelOf(setting) + " (" + setting + ")";
  }
  if (!r.lines_known) return SetFix({PositionWith(5, 75, in_force_.position.x2)});
  for (const std::string& m : r.messages)
    if (m.rfind("Bad UTF-8", 0) == 0) return "shorten the texts of those days";
  return WidthFix();
}

void PhoneCheck::CheckDays() {
  struct Geometry {
    const char* id;
    std::string message;
    std::vector<std::string> dates;
    std::string detail;
  };
  Geometry right{"line-past-right-edge", "lines run past the right edge of the screen (x 239)", {}, {}};
  Geometry left{"line-past-left-edge", "lines run past the left edge of the screen (x 0)", {}, {}};
  Geometry bottom{"line-below-bottom", "lines reach below the last row of the screen (y 319)", {}, {}};
  Geometry lost{"lines-below-screen", "lines start below the screen and are not drawn", {}, {}};
  Geometry wide{"line-wider-than-limit", "", {}, {}};
  std::int64_t tallest = 0;  // the most pixels a text needed from its first line's top
  auto note = [](Geometry& g, const std::string& iso, const std::string& detail) {
    if (!g.dates.empty() && g.dates.back() == iso) return;
    g.dates.push_back(iso);
    if (g.detail.empty()) g.detail = "on " + iso + " " + detail;
  };

  for (std::size_t i = 0; i < dates_.size() && i < redraws_.size(); ++i) {
    const CheckDate& date = dates_[i];
    const RedrawSummary& r = redraws_[i];
    const std::string iso = Iso(date);

    const std::string cause = BlankCause(r);
    if (!cause.empty()) {
      Finding f = FileFinding(Severity::kWarning, "nothing-drawn", "", 0,
                              "the display text is not empty, but nothing is drawn: " + cause);
      f.dates = {iso};
      std::string display;
      for (char c : r.display) display += c == '\n' ? std::string("\\n") : std::string(1, c);
      f.detail = "on " + iso + " the display text is \"" + display + "\"";
      f.fix = BlankFix(r);
      day_findings_.Add(std::move(f));
    }
    for (const auto& [folder, codes] : r.missing) {
      auto it = folders_.find(folder);
      if (it == folders_.end() || broken_folders_.count(folder)) continue;
      for (int code : codes) {
        if (it->second.capitals_only && code >= 'a' && code <= 'z') continue;
        if (it->second.broken.count(code)) continue;  // reported as broken
        it->second.missing.emplace(code, "on " + iso);
      }
    }

    for (const ScreenLine& line : r.lines) {
      if (!line.drawn || !line.has_extent) continue;
      const std::string what = "the line \"" + line.text + "\" at y " + std::to_string(line.y);
      const std::string span = " spans x " + std::to_string(line.left) + " to " + std::to_string(line.right - 1);
      if (line.right > sim::kScreenWidth) note(right, iso, what + span);
      if (line.left < 0) note(left, iso, what + span);
      if (line.bottom > sim::kScreenHeight)
        note(bottom, iso, what + " reaches y " + std::to_string(line.bottom - 1));
      if (!r.marquee && line.right - line.left > r.limit) {
        wide.message = "a line is wider than the width limit x1 + x2 = " + std::to_string(r.limit) +
                       " pixels: one character alone is wider, so the line cannot wrap";
        note(wide, iso, what + span);
      }
    }
    if (const int n = LostLines(r); n > 0) {
      for (const ScreenLine& line : r.lines) {
        if (line.drawn || line.text.empty()) continue;
        note(lost, iso, Count(n, "line starts", "lines start") + " below the screen (the first at y " +
                            std::to_string(line.y) + "): \"" + line.text + "\"");
        break;
      }
    }
    if (!r.lines.empty() && r.pitch > 0) {
      const int linespace = static_cast<int>(in_force_.linespace);
      tallest = std::max(tallest, static_cast<std::int64_t>(r.lines.size()) * r.pitch - linespace);
    }

    for (const DayFile& file : day_files_) {
      if (!file.lint || !file.shown || i >= file.outcomes.size()) continue;
      const days::LintDateOutcome& o = file.outcomes[i];
      const char* what = file.kind == kDayFileNames ? "names" : "reminders";
      if (o.cut) {
        Finding f = FileFinding(
            Severity::kWarning, "text-cut", file.path, 0,
            std::string("the ") + what + " text is longer than " + std::to_string(o.max) +
                " bytes: the phone shows its first " + std::to_string(o.max - 4) + " and \" ...\"",
            "shorten the entries of those days, or show fewer next days (maxPredict)");
        f.dates = {iso};
        f.detail = "on " + iso + " it would be " + std::to_string(o.length) + " bytes";
        day_findings_.Add(std::move(f));
      }
      if (o.stopped) {
        Finding f = FileFinding(Severity::kWarning, "reading-stops", file.path, o.stop_line,
                                "the reading stops at this entry: the day texts reached the " +
                                    std::to_string(kDayTextsFull) + "-byte limit, so no later "
                                    "entry is read",
                                "shorten the entries before it, or show fewer next days (maxPredict)");
        f.dates = {iso};
        day_findings_.Add(std::move(f));
      }
    }
  }

  for (Geometry* g : {&right, &left, &bottom, &lost, &wide}) {
    if (g->dates.empty()) continue;
    Finding f = SettingFinding(Severity::kWarning, g->id, "position", g->message,
                               g == &right || g == &left ? WidthFix()
                               : g == &wide              ? SetFix({PositionWith(in_force_.position.x1, in_force_.position.y1, std::clamp(in_force_.position.x2 + 20, 0, 239))})
                                                         : HeightFix(tallest));
    f.dates = g->dates;
    f.detail = g->detail;
    day_findings_.Add(std::move(f));
  }

  for (const auto& [folder, state] : folders_) {
    if (state.missing.empty()) continue;
    std::string list;
    int listed = 0;
    for (const auto& [code, where] : state.missing) {
      if (listed++ == 8) {
        list += ", ...";
        break;
      }
      list += (list.empty() ? "" : ", ") + GlyphName(code, report_.page) + " " + where;
    }
    font_findings_.Add(SettingFinding(
        Severity::kWarning, "glyphs-missing", state.setting,
        Count(state.missing.size(), "glyph image is", "glyph images are") + " missing from the folder " +
            config::Printable(folder) + ", so those characters are drawn as nothing: " + list,
        state.remake));
  }
}

}  // namespace

CheckReport CheckPhoneFolder(const fs::path& root, const std::vector<CheckDate>& dates) {
  return PhoneCheck(root, dates).Run();
}

}  // namespace dorvel::tools::check
