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
#include <memory>
#include <optional>
#include <set>

#include "daytext/daycollect.h"
#include "daytext/daytext.h"
#include "encoding/codepage.h"
#include "render/geometry.h"
#include "render/render.h"
#include "service/resident.h"
#include "service/state.h"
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
#include "tools/days/encode_text.h"
#include "tools/days/encoding_guess.h"
#include "tools/phone/phone_settings.h"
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

const std::optional<std::string>* Overridden(const FileOverrides& files, std::string_view phone_path) {
  for (const auto& [path, bytes] : files)
    if (sim::AsciiLower(path) == sim::AsciiLower(phone_path)) return &bytes;
  return nullptr;
}

SettingsPlace Inspect(const fs::path& root, const char* path, const FileOverrides& files) {
  SettingsPlace place;
  place.path = path;
  place.host = sim::ResolvePhonePath(root, path, sim::Lookup::kExisting);
  if (const std::optional<std::string>* bytes = Overridden(files, path)) {
    // As a fix would leave it: the record in memory, where a file is (or
    // would be) on the disk.
    if (*bytes) {
      place.bytes.emplace((*bytes)->begin(), (*bytes)->end());
      if (!place.host) place.host = sim::ResolvePhonePath(root, path, sim::Lookup::kCreateFile);
    } else {
      place.host.reset();
    }
    place.writable = place.host.has_value();
    return place;
  }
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

// What is wrong with a glyph-folder setting in itself, and its finding's id.
std::string FontPathProblem(const std::string& value, std::string& id) {
  if (value.empty()) {
    id = "font-path-not-set";
    return "is empty: the program asks for glyph files such as 2104.png, which name nothing";
  }
  if (value.find('/') != std::string::npos || !FolderPart(value)) {
    id = "font-path-not-phone-path";
    return Quote(value) + " is not a phone path: a phone path starts with its drive (4:\\) and "
           "separates its names with '\\'";
  }
  if (value.back() != '\\') {
    id = "font-path-no-backslash";
    return Quote(value) + " does not end with '\\': the program puts each glyph's number right "
           "after it and asks for " + config::Printable(value) + "2104.png";
  }
  return {};
}

// One glyph folder setting and what the day files need from it.
struct FontUse {
  const char* setting;  // fontpath or fontpath_rmd
  std::string value;
  int fullfont;
  std::map<int, std::string> needed;  // drawing code -> where it is used first
  std::string context;  // why this folder matters, for messages
};

// ------------------------------------------------------------ marquee ----

// One marquee line over every window the phone shows of it, message after
// message: the extent of the widest reach to either side.
struct MarqueeWindow {
  std::int64_t left = 0, right = 0;  // right exclusive
  std::string text;                  // UTF-8
};
struct MarqueeLine {
  int y = 0;
  MarqueeWindow leftmost, rightmost;  // the windows that reach furthest
};

// The lines of the drawing text the program holds now, as its layout
// splits them, each through every position of its marquee window. The
// window holds the characters whose advances, counted from the line's
// start, reach the width limit and twice the spacing (the character that
// crosses it included); further on in the line the same number of
// characters may be wider, so each position is measured.
std::vector<MarqueeLine> MarqueeLines(FontCodePage page) {
  std::vector<MarqueeLine> lines;
  if (png_jmeno == nullptr) return lines;
  const CfgRect& pos = settings.position;
  const int spacing = static_cast<int>(settings.fontspace);
  const int align = static_cast<int>(settings.fontalign);
  const std::int64_t window = std::int64_t{pos.x1} + pos.x2 + 2 * std::int64_t{spacing};
  const std::int64_t pitch = std::int64_t{FontH(1)} + settings.linespace;
  std::int64_t y = pos.y1;
  std::vector<unsigned char> line;
  auto finish = [&] {
    if (y >= 0 && y < sim::kScreenHeight && !line.empty()) {
      std::vector<std::int64_t> advance;
      for (unsigned char c : line) advance.push_back(CalcChrWidth(c, 1, spacing));
      std::size_t n = 0;
      std::int64_t sum = 0;
      while (n < line.size() && sum < window) sum += advance[n++];
      MarqueeLine m;
      m.y = static_cast<int>(y);
      bool first = true;
      // A line that fits its window is drawn whole at every message.
      const std::size_t last = n < line.size() ? line.size() - n : 0;
      for (std::size_t p = 0; p <= last; ++p) {
        std::int64_t width = 0;
        for (std::size_t i = p; i < p + n; ++i) width += advance[i];
        width = width == 0 ? 0 : width - spacing;
        const std::int64_t left = AlignedLeft(pos.x1, static_cast<int>(width), align);
        auto window_at = [&] {
          MarqueeWindow w{left, left + width, {}};
          for (std::size_t i = p; i < p + n; ++i)
            days::AppendUtf8(w.text, DrawingCodeCharacter(page, line[i]));
          return w;
        };
        if (first || left < m.leftmost.left) m.leftmost = window_at();
        if (first || left + width > m.rightmost.right) m.rightmost = window_at();
        first = false;
      }
      lines.push_back(std::move(m));
    }
    line.clear();
  };
  const auto* text = reinterpret_cast<const unsigned char*>(png_jmeno);
  for (std::size_t i = 0; text[i] != 0; ++i) {
    const unsigned char c = text[i];
    if (c == 0x0D || (c == 0x0A && (i == 0 || text[i - 1] != 0x0D))) {
      finish();
      y += pitch;
    } else if (c >= 0x20) {
      line.push_back(c);
    }
  }
  finish();
  return lines;
}

// ------------------------------------------------------------- the check ----

// A fix as the check offers it, and what it changes, to be tried in memory
// first: values set in the settings record, files replaced or removed.
struct Remedy {
  std::vector<std::string> steps;        // commands that change files, in order
  std::vector<std::string> assignments;  // ITEM=VALUE, as config set takes them
  FileOverrides files;                   // what the steps leave
  // Offered beside the first fix that holds, when it holds too: "or,
  // left-aligned, narrower lines".
  std::string alternative = {};
};

// The fixes a finding may get, best first, and what it says instead when
// none of them holds.
struct Offer {
  std::string id, setting, file;
  std::vector<Remedy> candidates;
  std::string otherwise;
};

class PhoneCheck {
 public:
  PhoneCheck(const fs::path& root, const std::vector<CheckDate>& dates, const CheckOptions& options)
      : root_(root), root_text_(root.string()), dates_(dates), options_(options) {}

  CheckReport Run();

 private:
  // A finding whose fix is tried before it is offered: it carries the first
  // candidate's text until then.
  Finding Offered(Finding finding, std::vector<Remedy> candidates, std::string otherwise);
  Remedy SetRemedy(const std::vector<std::string>& assignments) const {
    return {{}, assignments, {}};
  }
  // The remedy as the commands to run: its steps, then the settings.
  std::string Text(const Remedy& remedy) const;
  // Both remedies at once; a value `b` sets again is b's.
  static Remedy Merged(Remedy a, const Remedy& b);
  // The settings record and files as `remedy` leaves them.
  std::optional<FileOverrides> Apply(const Remedy& remedy) const;
  void VerifyFixes();
  // A day file of the phone folder, or the bytes a fix put there.
  struct PhoneFile {
    std::optional<fs::path> host;
    std::optional<std::string> bytes;  // none: missing, or unreadable (error)
    std::string error;
  };
  PhoneFile ReadPhoneFile(const std::string& phone_path) const;
  std::string HostPathOf(const std::string& phone_path) const;
  std::string AsGiven(const fs::path& host) const;
  void CheckEncoding(const std::string& path, int kind, const std::string& bytes,
                     const days::EncodingLook& look);

  void CheckSettingsPlaces();
  void RunProgram(sim::Phone& phone);
  void CheckSettingValues();
  void ReadDayFiles();
  void CheckFonts(sim::Phone& phone);
  void CheckFont(sim::Phone& phone, const FontUse& use);
  void CheckCodePageOfFolder(const FontUse& use, const std::set<int>& inventory,
                             const std::string& folder_text, const std::string& host);
  void CheckDays();
  // The command that sets values in the settings the program reads; where
  // there are none to edit, it writes the default record first.
  std::string SetFix(const std::vector<std::string>& assignments) const {
    const std::string set = ConfigSetCommand(root_text_, fix_file_, assignments);
    if (loaded_ != nullptr) return set;
    return InitCommand() + " && " + set;
  }
  std::string InitCommand() const {
    return InitText(fix_file_ == drive0_.path ? drive0_ : drive4_);
  }
  // The default record written over a place: a file that is no settings
  // record at all (a text saved there) is moved aside first, not lost.
  std::string InitText(const SettingsPlace& place) const {
    std::string text;
    const bool record = !place.bytes || place.bytes->empty() || config::LooksLikeSettings(*place.bytes);
    if (place.host && !record)
      text = "mv " + ShellWord(AsGiven(*place.host)) + " " + ShellWord(AsGiven(*place.host) + ".old") +
             " && ";
    text += "dorvel config init --root " + ShellWord(root_text_) + " " + ShellWord(place.path);
    if (place.host && record) text += " --force";
    return text;
  }
  std::string PositionWith(int x1, int y1, int x2) const {
    return "position=" + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) +
           "," + std::to_string(in_force_.position.y2);
  }
  // How far a line may reach past the width limit x1 + x2: in marquee mode
  // the window takes the character that crosses it, and its spacing.
  int Reach() const;
  // One glyph more or less of a line: the widest glyph and the spacing.
  int GlyphStep() const;
  std::vector<Remedy> WidthFixes() const;
  std::vector<Remedy> HeightFixes(std::int64_t height) const;
  std::string HeightAdvice(std::int64_t height) const;
  std::vector<Remedy> BlankFixes(const RedrawSummary& r, std::string& otherwise) const;

  fs::path root_;
  std::string root_text_;
  std::vector<CheckDate> dates_;
  CheckOptions options_;
  CheckReport report_;
  std::vector<Offer> offers_;
  Findings settings_findings_, font_findings_, file_findings_, day_findings_;

  SettingsPlace drive4_, drive0_;
  const SettingsPlace* loaded_ = nullptr;
  const SettingsPlace* written_ = nullptr;
  std::string fix_file_;

  SettingsBlock in_force_{};
  int codepage_ = kCodePageCzSk;
  int last_ = 0;  // maxPredict as used
  std::vector<RedrawSummary> redraws_;  // one per date
  std::vector<std::vector<MarqueeLine>> marquees_;  // one per date, in marquee mode

  struct DayFile {
    std::string path;
    int kind;
    bool shown;
    // Shared with the findings of its warnings, made again from it
    // whenever they are read.
    std::shared_ptr<const days::DayFileLint> lint;
    bool encoding_wrong = false;  // its bytes are not the page's: what it needs is unknown
    // The characters its entries draw, in the drawing code, with where each
    // is used first; its entries, those with a date; its outcome on each date.
    std::map<int, std::string> needed;
    int entries = 0;
    int dated_entries = 0;
    std::vector<days::LintDateOutcome> outcomes;
  };
  // What the scan of a day file adds: the characters its entries draw and
  // its entries. Its warnings are the findings of WarningFindings, made
  // again whenever they are read.
  class DayFileScan : public days::DayFileLint::Reports {
   public:
    DayFileScan(PhoneCheck& check, DayFile& file) : check_(check), file_(file) {}
    void Entry(int line, const DayScanEvent& entry) override {
      ++file_.entries;
      if (entry.day != 0 && entry.month != 0) ++file_.dated_entries;
      // A file in another encoding needs glyphs for what it was never meant
      // to say; its own finding comes first.
      if (file_.encoding_wrong) return;
      const std::string& bytes = file_.lint->bytes();
      for (int i = 0; i < entry.text_length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[static_cast<std::size_t>(entry.text_start + i)]);
        if (seen_[byte]) continue;
        seen_[byte] = true;
        const int code = DrawingCodeOfFileCode(byte, check_.codepage_) & 0xFF;
        if (code >= 0x20) file_.needed.emplace(code, "in " + file_.path + ":" + std::to_string(line));
      }
    }
    void Warning(int, std::string_view text, bool) override {
      if (text.starts_with("dropped \"")) ++dropped_;
    }
    // Lines dropped as no entry D.M:text.
    int dropped() const { return dropped_; }

   private:
    PhoneCheck& check_;
    DayFile& file_;
    bool seen_[256] = {};  // the bytes whose character is noted already
    int dropped_ = 0;
  };
  // The scan's warnings as findings, each handed on as it is made.
  class WarningFindings : public days::DayFileLint::Reports {
   public:
    WarningFindings(const std::string& path, const std::string& host, bool bytes_too,
                    const Findings::Visitor& visit)
        : host_(host), bytes_too_(bytes_too), visit_(visit) {
      finding_ = FileFinding(Severity::kWarning, "day-file", path, 0, {});
    }
    void Entry(int, const DayScanEvent&) override {}
    void Warning(int line, std::string_view text, bool per_byte) override;

   private:
    const std::string& host_;
    const bool bytes_too_;
    const Findings::Visitor& visit_;
    Finding finding_;
  };
  std::vector<DayFile> day_files_;
  int widest_glyph_ = 0;  // the widest glyph image the text needs
  // The names file read holds names (in whatever encoding): a fix must not
  // trade them for the other setting's file.
  bool names_kept_ = false;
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
    report_.findings.Append(std::move(*part));
  if (options_.verify_fixes) VerifyFixes();
  return std::move(report_);
}

std::string PhoneCheck::Text(const Remedy& remedy) const {
  std::string text;
  bool init = false;
  for (const std::string& step : remedy.steps) {
    text += (text.empty() ? "" : " && ") + step;
    init |= step.find("dorvel config init ") != std::string::npos;
  }
  if (!remedy.assignments.empty()) {
    const std::string set = init ? ConfigSetCommand(root_text_, fix_file_, remedy.assignments)
                                 : SetFix(remedy.assignments);
    text += (text.empty() ? "" : " && ") + set;
  }
  return text;
}

Remedy PhoneCheck::Merged(Remedy a, const Remedy& b) {
  auto item = [](const std::string& assignment) {
    return sim::AsciiLower(assignment.substr(0, assignment.find('=')));
  };
  for (const std::string& step : b.steps)
    if (std::find(a.steps.begin(), a.steps.end(), step) == a.steps.end()) a.steps.push_back(step);
  for (const std::string& assignment : b.assignments) {
    std::erase_if(a.assignments, [&](const std::string& x) { return item(x) == item(assignment); });
    a.assignments.push_back(assignment);
  }
  for (const auto& file : b.files) {
    const auto& [path, bytes] = file;
    const std::string lower = sim::AsciiLower(path);
    std::erase_if(a.files, [&](const auto& f) { return sim::AsciiLower(f.first) == lower; });
    a.files.emplace(path, bytes);
  }
  return a;
}

Finding PhoneCheck::Offered(Finding finding, std::vector<Remedy> candidates, std::string otherwise) {
  finding.fix = candidates.empty() ? otherwise : Text(candidates.front());
  offers_.push_back({finding.id, finding.setting, finding.file, std::move(candidates),
                     std::move(otherwise)});
  return finding;
}

std::optional<FileOverrides> PhoneCheck::Apply(const Remedy& remedy) const {
  FileOverrides files = options_.files;
  for (const auto& file : remedy.files) {
    const auto& [path, bytes] = file;
    const std::string lower = sim::AsciiLower(path);
    std::erase_if(files, [&](const auto& f) { return sim::AsciiLower(f.first) == lower; });
    files.emplace(path, bytes);
  }
  if (remedy.assignments.empty()) return files;
  // The record the fix's config set edits: the one read, or the defaults
  // the program would write (config init, which the fix then starts with).
  std::vector<unsigned char> record;
  if (loaded_ != nullptr) {
    record = *loaded_->bytes;
  } else {
    const auto defaults = config::DefaultRecord();
    record.assign(defaults.begin(), defaults.end());
  }
  const config::Walk walk = config::WalkRecord(record);
  if (!walk.well_formed()) return std::nullopt;  // config set refuses such a file
  for (const std::string& assignment : remedy.assignments) {
    const std::size_t eq = assignment.find('=');
    std::string error;
    const config::WalkItem* item =
        eq == std::string::npos ? nullptr : config::FindItem(walk, assignment.substr(0, eq), error);
    if (item == nullptr || !config::SetValue(record, *item, assignment.substr(eq + 1)).empty())
      return std::nullopt;
  }
  std::erase_if(files, [&](const auto& f) { return sim::AsciiLower(f.first) == sim::AsciiLower(fix_file_); });
  files.emplace(fix_file_, std::string(record.begin(), record.end()));
  return files;
}

// Each fix offered is tried on the phone folder as it would leave it; the
// first candidate after which the finding is gone and nothing new is found
// is the fix. Findings are told apart by what they are and concern, not by
// their words, which name values a fix changes.
void PhoneCheck::VerifyFixes() {
  using Key = std::tuple<std::string, std::string, std::string>;
  auto key_of = [](const Finding& f) { return Key{f.id, f.setting, f.file}; };
  std::set<Key> before;
  report_.findings.ForEach([&](const Finding& f) { before.insert(key_of(f)); });
  // What the check finds after a remedy (none when it cannot be applied),
  // with the fixes it would offer, by the remedy's text: several findings
  // may share a fix. Of the findings, the first of each key is kept: only
  // keys are compared, and a day file may give millions of one key.
  struct Outcome {
    std::vector<Finding> findings;
    std::vector<Offer> offers;
  };
  std::map<std::string, std::optional<Outcome>> tried;
  auto after = [&](const Remedy& remedy) -> const std::optional<Outcome>& {
    const std::string text = Text(remedy);
    auto it = tried.find(text);
    if (it != tried.end()) return it->second;
    std::optional<Outcome> outcome;
    if (std::optional<FileOverrides> files = Apply(remedy)) {
      CheckOptions options;
      options.verify_fixes = false;
      options.files = std::move(*files);
      PhoneCheck check(root_, dates_, options);
      const CheckReport report = check.Run();
      outcome = Outcome{{}, std::move(check.offers_)};
      std::set<Key> keys;
      report.findings.ForEach([&](const Finding& f) {
        if (keys.insert(key_of(f)).second) outcome->findings.push_back(f);
      });
    }
    return tried.emplace(text, std::move(outcome)).first->second;
  };
  // A remedy that answers the finding but brings others is taken together
  // with their first fixes, a few rounds deep: a glyph folder set, and then
  // the Capital Font that suits it, is one fix.
  constexpr int kRounds = 3;
  const std::vector<Finding>& all = report_.findings.all();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Key key = key_of(all[i]);
    const auto offer = std::find_if(offers_.begin(), offers_.end(), [&](const Offer& o) {
      return Key{o.id, o.setting, o.file} == key;
    });
    if (offer == offers_.end()) continue;
    std::optional<std::string> fix;
    // When no remedy holds, the first that answers the finding is offered
    // with what else it takes.
    std::string partly;
    for (const Remedy& candidate : offer->candidates) {
      if (fix && candidate.alternative.empty()) continue;
      Remedy remedy = candidate;
      bool holds = false;
      for (int round = 0; round < kRounds && !holds; ++round) {
        const std::optional<Outcome>& outcome = after(remedy);
        if (!outcome) break;
        const std::vector<Finding>& findings = outcome->findings;
        if (std::any_of(findings.begin(), findings.end(),
                        [&](const Finding& f) { return key_of(f) == key; }))
          break;
        std::vector<const Finding*> news;
        for (const Finding& f : findings)
          if (before.count(key_of(f)) == 0) news.push_back(&f);
        if (news.empty()) {
          holds = true;
          break;
        }
        if (round == 0 && partly.empty()) {
          const Finding& n = *news.front();
          const std::string what = !n.file.empty() ? n.file
                                   : n.label.empty() ? n.setting
                                                     : n.label + " (" + n.setting + ")";
          partly = Text(remedy) + "; it mends this, but then " + what + ": " + n.message +
                   (n.fix.empty() ? "" : "; fix that too: " + n.fix);
        }
        bool merged = true;
        for (const Finding* n : news) {
          const auto next = std::find_if(outcome->offers.begin(), outcome->offers.end(), [&](const Offer& o) {
            return Key{o.id, o.setting, o.file} == key_of(*n);
          });
          if (next == outcome->offers.end() || next->candidates.empty()) {
            merged = false;
            break;
          }
          remedy = Merged(std::move(remedy), next->candidates.front());
        }
        if (!merged) break;
      }
      if (!holds) continue;
      if (!fix) {
        fix = Text(remedy);
      } else {
        *fix += "; " + candidate.alternative + ": " + Text(remedy);
        break;
      }
    }
    report_.findings.SetFix(i, fix ? *fix : partly.empty() ? offer->otherwise : partly);
  }
}

PhoneCheck::PhoneFile PhoneCheck::ReadPhoneFile(const std::string& phone_path) const {
  PhoneFile file;
  if (const std::optional<std::string>* bytes = Overridden(options_.files, phone_path)) {
    if (*bytes) {
      file.bytes = **bytes;
      file.host = sim::ResolvePhonePath(root_, phone_path, sim::Lookup::kExisting);
      if (!file.host) file.host = sim::ResolvePhonePath(root_, phone_path, sim::Lookup::kCreateFile);
    }
    return file;
  }
  file.host = sim::ResolvePhonePath(root_, phone_path, sim::Lookup::kExisting);
  if (file.host) file.bytes = sim::ReadHostFile(*file.host, file.error, kDayFileLimit);
  return file;
}

// A host path in the phone folder spelled from the folder as the user gave
// it (phone/4/ZBin/etc/jmena.cfg), for the commands of a fix.
std::string PhoneCheck::AsGiven(const fs::path& host) const {
  std::error_code ec;
  const fs::path relative = host.lexically_relative(fs::canonical(root_, ec));
  if (!ec && !relative.empty() && *relative.begin() != "..") return (root_ / relative).string();
  return host.string();
}

// The host file of a phone path, as the commands of a fix name it: the file
// there, or where a new one would go.
std::string PhoneCheck::HostPathOf(const std::string& phone_path) const {
  std::optional<fs::path> host = sim::ResolvePhonePath(root_, phone_path, sim::Lookup::kExisting);
  if (!host) host = sim::ResolvePhonePath(root_, phone_path, sim::Lookup::kCreateFile);
  if (host) return AsGiven(*host);
  std::optional<sim::PhonePath> parsed = sim::ParsePhonePath(phone_path);
  fs::path path = root_;
  if (parsed) {
    path /= parsed->drive;
    for (const std::string& part : parsed->components) path /= part;
  }
  return path.string();
}

void PhoneCheck::CheckSettingsPlaces() {
  drive4_ = Inspect(root_, kSettingsPathDrive4, options_.files);
  drive0_ = Inspect(root_, kSettingsPathDrive0, options_.files);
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
  const auto defaults = config::DefaultRecord();
  const std::string default_bytes(defaults.begin(), defaults.end());
  auto init_remedy = [&](const SettingsPlace& place) {
    return Remedy{{InitText(place)}, {}, {{place.path, default_bytes}}};
  };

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
      const Remedy remedy = init_remedy(*place);
      settings_findings_.Add(Offered(
          FileFinding(Severity::kError, "settings-short", place->path, 0,
                      "holds " + Count(place->bytes->size(), "byte", "bytes") + ", fewer than the " +
                          std::to_string(kSettingsSize) +
                          " of a settings record: the program does not read it" + then),
          {remedy}, Text(remedy)));
    }
  }
  if (loaded_ != nullptr) {
    const config::Walk walk = config::WalkRecord(*loaded_->bytes);
    if (!walk.well_formed()) {
      const Remedy remedy = init_remedy(*loaded_);
      settings_findings_.Add(Offered(
          FileFinding(Severity::kError, "settings-not-well-formed", loaded_->path, 0,
                      "is not a well-formed settings record: " + walk.problem +
                          "; the program reads each value at its fixed place all the same"),
          {remedy}, Text(remedy)));
    } else {
      for (const config::WalkItem& item : walk.items) {
        const std::string problem = config::BoundsProblem(*loaded_->bytes, item);
        if (problem.empty() || item.field == nullptr || item.field->value == nullptr) continue;
        const std::string allowed = config::AllowedValues(*loaded_->bytes, item);
        Finding f = SettingFinding(Severity::kWarning, "setting-out-of-bounds", item.field->value,
                                   problem + " (allowed: " + allowed + ")");
        f.file = loaded_->path;
        settings_findings_.Add(Offered(
            std::move(f),
            {SetRemedy({std::string(item.field->value) + "=" +
                        config::ValueText(config::DefaultRecord(), item)})},
            "set " + std::string(item.field->value) + " to " + allowed));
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
      settings_findings_.Add(Offered(
          FileFinding(Severity::kWarning, "settings-missing", written_->path, 0,
                      "no settings file: at start the program writes its default settings here "
                      "and runs on them"),
          {init_remedy(*written_)}, init));

    if (written_ == &drive4_ && drive0_.loadable()) {
      const std::string to = HostPathOf(drive4_.path);
      settings_findings_.Add(Offered(
          FileFinding(Severity::kWarning, "settings-not-read", drive0_.path, 0,
                      "is not read: the program writes its default settings to drive 4 first"),
          {{{"cp " + ShellWord(AsGiven(*drive0_.host)) + " " + ShellWord(to)}, {},
            {{drive4_.path, std::string(drive0_.bytes->begin(), drive0_.bytes->end())}}}},
          "copy it to " + ShellWord(to)));
    }
  } else if (drive4_.host || drive0_.host) {
    settings_findings_.Add(FileFinding(
        Severity::kWarning, "settings-missing", kSettingsPathDrive4, 0,
        "the settings file can be neither read nor written on drive 4 or drive 0: the program "
        "runs on its default settings",
        "mend the settings file as the error above says"));
  } else {
    const std::string text = "mkdir -p " + ShellWord((root_ / "4" / "ZBin" / "etc").string()) + " && " + init;
    settings_findings_.Add(Offered(
        FileFinding(Severity::kWarning, "settings-missing", kSettingsPathDrive4, 0,
                    "no settings file on drive 4 or drive 0, and no folder to write one into: the "
                    "program runs on its default settings"),
        {{{text}, {}, {{kSettingsPathDrive4, default_bytes}}}}, text));
  }
}

// The program on each day checked, watched while it draws.
void PhoneCheck::RunProgram(sim::Phone& phone) {
  for (const auto& [path, bytes] : options_.files) phone.SetFileOverride(path, bytes);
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
    marquees_.push_back(redraws_.back().redrawn && settings.enaScroll != 0 ? MarqueeLines(report_.page)
                                                                          : std::vector<MarqueeLine>{});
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
    settings_findings_.Add(Offered(SettingFinding(Severity::kWarning, "nothing-to-show", "shwName",
                                                  "neither names nor reminders are shown: the "
                                                  "screen stays empty"),
                                   {SetRemedy({"shwName=Yes", "shwRmnd=Yes"})},
                                   "show names (shwName) or reminders (shwRmnd)"));
  if (in_force_.cfgShowIn == 0 || in_force_.cfgShowIn == 1)
    settings_findings_.Add(Offered(
        SettingFinding(Severity::kNote, "shown-by-keypad", "cfgShowIn",
                       std::string("the text shows only while the keypad is ") +
                           (in_force_.cfgShowIn == 0 ? "locked" : "unlocked") + "; it was checked so"),
        {SetRemedy({"cfgShowIn=All"})}, "set cfgShowIn to All"));
}

// How to mend a line the lint warns of: what to write there instead. Each
// warning of the lint begins its own way.
std::string LineHint(const days::LintReport& r, const std::string& host) {
  struct Hint {
    std::string_view starts;
    std::string_view what;
  };
  static constexpr Hint kHints[] = {
      {"dropped \"", "write it as an entry D.M:text (5.3:Anna), or begin a comment with ';'"},
      {"day ", "give a day from 1 to 31"},
      {"month ", "give a month from 1 to 12"},
      {"the day is 0", "give the day, 1 to 31, before the full stop"},
      {"the month is 0", "give the month, 1 to 12, between the full stop and the colon"},
      {"a zero byte", "remove the zero byte"},
      {"the text is ", "shorten the text to 512 bytes"},
      {"on ", "shorten the entries of that day, or show fewer next days (maxPredict)"},
      {"dropped a UTF-8", "remove the byte-order mark (the file's first three bytes)"},
      {"byte 0x", "write a character the phone draws as itself: dorvel days show and days decode "
                  "print what it draws"},
  };
  std::string what = "see dorvel days lint";
  // A date the lint read as a date written otherwise says what to write.
  if (const std::size_t write = r.text.find("; write \"");
      r.text.rfind("dropped \"", 0) == 0 && write != std::string::npos) {
    return "edit line " + std::to_string(r.line) + " of " + ShellWord(host) + ": " +
           r.text.substr(write + 2);
  }
  for (const Hint& h : kHints) {
    if (r.text.rfind(h.starts, 0) == 0) {
      what = h.what;
      break;
    }
  }
  if (r.text.find("never occurs") != std::string::npos) what = "give a date that occurs";
  return "edit line " + std::to_string(r.line) + " of " + ShellWord(host) + ": " + what;
}

void PhoneCheck::WarningFindings::Warning(int line, std::string_view text, bool per_byte) {
  // A file in another encoding has one finding for the whole of it; its
  // bytes one by one only with --verbose.
  if (per_byte && !bytes_too_) return;
  const days::LintReport r{line, std::string(text)};
  finding_.line = line;
  finding_.fix = LineHint(r, host_);
  finding_.message = std::move(r.text);
  visit_(finding_);
}

void PhoneCheck::ReadDayFiles() {
  const FontCodePage page = report_.page;
  const bool ru = codepage_ == kCodePageRuInt;
  day_files_.push_back({NamesFilePath(codepage_), kDayFileNames, in_force_.shwName == 1, {}, false, {}, 0, 0, {}});
  day_files_.push_back({kRemindersFilePath, kDayFileReminders, in_force_.shwRmnd == 1, {}, false, {}, 0, 0, {}});
  const std::string other_names = NamesFilePath(ru ? kCodePageCzSk : kCodePageRuInt);
  const std::string other_setting = ru ? "CZ/SK" : "RU/Int";
  const std::string page_short(FontCodePageName(page));
  for (DayFile& file : day_files_) {
    if (!file.shown) continue;
    PhoneFile read = ReadPhoneFile(file.path);
    const std::string host = ShellWord(HostPathOf(file.path));
    if (!read.host) {
      if (file.kind != kDayFileNames) continue;  // reminders are optional
      const PhoneFile other = ReadPhoneFile(other_names);
      std::vector<Remedy> candidates;
      if (other.bytes) {
        candidates.push_back(SetRemedy({"cfgLngCodePage=" + other_setting}));
        // The other file, when its text is one this page can draw, under
        // this page's name.
        const days::EncodingLook look = days::LookAtEncoding(days::AsBytes(*other.bytes), page);
        const std::string other_host = ShellWord(HostPathOf(other_names));
        if (look.right()) {
          candidates.push_back({{"cp " + other_host + " " + host}, {}, {{file.path, *other.bytes}}});
        } else if (std::optional<days::Conversion> conversion =
                       days::ConvertWhole(look, days::AsBytes(*other.bytes), HostPathOf(other_names))) {
          std::string command = conversion->command;
          command.replace(command.rfind(other_host), other_host.size(), host);
          candidates.push_back({{command}, {}, {{file.path, conversion->bytes}}});
        }
      }
      file_findings_.Add(Offered(
          FileFinding(Severity::kWarning, "names-file-missing", file.path, 0,
                      "no names file: with Code Page " + std::string(days::PageName(page)) +
                          " the program reads this one" +
                          (other.bytes ? "; " + other_names + " is there, which it reads with "
                                         "Code Page " + other_setting
                                       : std::string())),
          std::move(candidates),
          "write it from UTF-8 text: dorvel days encode --codepage " + page_short + " NAMES.txt " +
              host + " (or from a calendar file: dorvel days import CALENDAR --codepage " +
              page_short + " --out " + host + ")"));
      continue;
    }
    if (!read.bytes) {
      file_findings_.Add(FileFinding(Severity::kError, "day-file-unreadable", file.path, 0,
                                     "cannot be read: " + read.error + "; the program reads nothing "
                                     "from it"));
      continue;
    }
    const days::EncodingLook look = days::LookAtEncoding(days::AsBytes(*read.bytes), page);
    file.encoding_wrong = !look.right();
    if (file.encoding_wrong) CheckEncoding(file.path, file.kind, *read.bytes, look);
    const bool empty = read.bytes->empty();
    file.lint = std::make_shared<const days::DayFileLint>(std::move(*read.bytes), file.kind, page);
    DayFileScan scan(*this, file);
    file.lint->Scan(scan);
    std::vector<days::LintDate> dates;
    for (const CheckDate& date : dates_) dates.push_back({date.day, date.month, date.year});
    file.outcomes = file.lint->OnDates(dates, last_);
    if (file.kind == kDayFileNames && file.entries > 0) names_kept_ = true;
    if (file.kind == kDayFileNames && file.entries == 0 && !file.encoding_wrong) {
      // Nothing to show: the other page's names, if they are there, or names
      // written into this file. Lines that were meant as entries are mended
      // where they are; only a file of blanks and comments may stand for
      // names kept elsewhere.
      const int dropped = scan.dropped();
      const PhoneFile other = ReadPhoneFile(other_names);
      std::vector<Remedy> candidates;
      if (other.bytes && !other.bytes->empty() && dropped == 0)
        candidates.push_back(SetRemedy({"cfgLngCodePage=" + other_setting}));
      if (dropped > 0) {
        file_findings_.Add(FileFinding(
            Severity::kWarning, "names-file-empty", file.path, 0,
            "holds no entry D.M:text: the phone shows no names; " +
                Count(dropped, "line is", "lines are") + " dropped (below)",
            "mend the dropped lines as each says below"));
      } else {
        file_findings_.Add(Offered(
            FileFinding(Severity::kWarning, "names-file-empty", file.path, 0,
                        std::string(empty ? "is empty" : "holds no entry D.M:text") +
                            ": the phone shows no names" +
                            (other.bytes ? " (" + other_names + ", which Code Page " +
                                               other_setting + " reads, is there)"
                                         : std::string())),
            std::move(candidates),
            "write the names into it from UTF-8 text: dorvel days encode --codepage " +
                page_short + " NAMES.txt " + host + " (or from a calendar file: dorvel days "
                "import CALENDAR --codepage " + page_short + " --out " + host + ")"));
      }
    }
    // The scan's warnings, after the findings about the file as a whole.
    // A day file may warn on each of millions of lines: its warnings are
    // not held, but made again from the file when they are read.
    file_findings_.AddReplayed([lint = file.lint, path = file.path, host = HostPathOf(file.path),
                                bytes_too = !file.encoding_wrong || options_.verbose](
                                   const Findings::Visitor& visit) {
      WarningFindings findings(path, host, bytes_too, visit);
      lint->Scan(findings);
    });
  }
}

// A day file whose bytes are not in the page the settings read it with:
// one finding, whose fix converts the file into the page, or reads it with
// the other setting (for a names file, under that setting's name), as far
// as the fix holds for the whole phone folder.
void PhoneCheck::CheckEncoding(const std::string& path, int kind, const std::string& bytes,
                               const days::EncodingLook& look) {
  const bool ru = codepage_ == kCodePageRuInt;
  const FontCodePage other_page = ru ? FontCodePage::kCzSk : FontCodePage::kRuInt;
  const std::string other_setting = ru ? "CZ/SK" : "RU/Int";
  const std::string host_path = HostPathOf(path);
  const std::string host = ShellWord(host_path);
  // Where the text goes with the other setting: the other names file, or
  // the reminders file itself.
  const std::string target = kind == kDayFileNames ? NamesFilePath(ru ? kCodePageCzSk : kCodePageRuInt) : path;
  const std::string target_host = ShellWord(HostPathOf(target));
  const Remedy switch_page = SetRemedy({"cfgLngCodePage=" + other_setting});

  std::vector<Remedy> candidates;
  if (std::optional<days::Conversion> conversion = days::ConvertWhole(look, days::AsBytes(bytes), host_path))
    candidates.push_back({{conversion->command}, {}, {{path, conversion->bytes}}});
  // The other setting reads another names file: not while the names read
  // now are right.
  const bool may_switch = kind == kDayFileNames || !names_kept_;
  const std::size_t converted = candidates.size();
  bool other_page_text = false;
  if (const days::TextEncoding* whole = look.whole()) {
    if (whole == &days::PageEncoding(other_page)) {
      other_page_text = true;
      Remedy r = switch_page;
      if (target != path) {
        r.steps.push_back("cp " + host + " " + target_host);
        r.files.emplace(target, bytes);
      }
      candidates.push_back(std::move(r));
    } else {
      days::EncodingLook as_other = look;
      as_other.page = other_page;
      if (std::optional<days::Conversion> conversion = days::ConvertWhole(as_other, days::AsBytes(bytes), host_path)) {
        other_page_text = !days::ConvertWhole(look, days::AsBytes(bytes), host_path);
        Remedy r = switch_page;
        std::string command = conversion->command;
        command.replace(command.rfind(host), host.size(), target_host);
        r.steps.push_back(command);
        r.files.emplace(target, conversion->bytes);
        candidates.push_back(std::move(r));
      }
    }
  }
  if (!may_switch) candidates.resize(converted);
  // A names file that holds the other setting's names is in the wrong
  // place as much as in the wrong encoding.
  const char* id = kind == kDayFileNames && other_page_text ? "names-file-mismatched" : "day-file-encoding";
  std::string otherwise = days::EncodingAdvice(look, days::AsBytes(bytes), host_path, root_text_);
  if (other_page_text)
    otherwise = "its letters need Code Page " + other_setting + ", which reads " +
                (kind == kDayFileNames ? target + " for the names"
                                       : "another names file than the one read now") +
                " and every day file in its page: write this file's text in " +
                days::PageName(look.page) + "'s letters, or move the phone to " + other_setting +
                " with all its day files";
  file_findings_.Add(Offered(FileFinding(Severity::kWarning, id, path, 0, days::EncodingMessage(look)),
                             std::move(candidates), otherwise));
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

  std::string id, problem = FontPathProblem(value, id);
  if (!id.empty()) {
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
    // Nearest first; between folders as near, one named for its use
    // ("remind" for the reminder font, any other for the normal one).
    auto suits = [&](const std::string& folder) {
      const std::string lower = sim::AsciiLower(folder);
      const bool named = lower.find("rem") != std::string::npos || lower.find("rmd") != std::string::npos;
      return named == reminder ? 0 : 1;
    };
    std::stable_sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
      return std::pair(Distance(a, value), suits(a)) < std::pair(Distance(b, value), suits(b));
    });
    // The glyph folders of the phone folder, nearest to what was written
    // first; the first that draws the text is the fix.
    const std::string make =
        "make a glyph folder with 'dorvel font --ttf FONT.ttf --codepage " +
        std::string(codepage_ == kCodePageRuInt ? "ru" : "cz") + " --out " +
        ShellWord((root_ / "4" / "ZBin" / "font" / (reminder ? "remind" : "normal")).string()) +
        "', then: " +
        SetFix({std::string(use.setting) + "=4:\\ZBin\\font\\" + (reminder ? "remind" : "normal") + "\\"});
    std::vector<Remedy> remedies;
    for (std::size_t i = 0; i < candidates.size() && i < 4; ++i)
      remedies.push_back(SetRemedy({std::string(use.setting) + "=" + candidates[i]}));
    font_findings_.Add(Offered(SettingFinding(Severity::kWarning, id, use.setting, problem),
                               std::move(remedies), make));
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
    const int width = dorvel::ImageWidth(path);
    widest_glyph_ = std::max(widest_glyph_, width);
    return width == 0 && dorvel::ImageHeight(path) == 0 ? 2 : 0;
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
                                   (use.fullfont == 0 ? " --capitals-only" : "") + " --out " +
                                   ShellWord(AsGiven(*host)) + " --force";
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
    font_findings_.Add(Offered(
        SettingFinding(Severity::kWarning, "capitals-only-folder", "fullfont",
                       "Capital Font is No, but the folder " + folder_text + " holds capital "
                       "letters only: small letters are drawn as nothing (\"Branislav, Bruno\" "
                       "shows as \"B , B\")"),
        {SetRemedy({"fullfont=Yes"})}, remake));
  }
  CheckCodePageOfFolder(use, inventory, folder_text, AsGiven(*host));
  if (use.fullfont == 0 && small)
    font_findings_.Add(Offered(
        SettingFinding(Severity::kWarning, "small-letters-unused", "fullfont",
                       "Capital Font is Yes, but the folder " + folder_text + " has images of "
                       "small letters: every small letter is drawn with its capital's image"),
        {SetRemedy({"fullfont=No"})}, remake));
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
          (use.fullfont == 0 ? " --capitals-only" : "") + " --out " + ShellWord(host) + " --force"));
}

// The letter spacing comes from the settings file unchecked, so sums with
// it are taken in 64 bits and held at this many columns: past it a line
// runs off the screen from every position an int16 rect can give, and the
// fixes offered are the same for any larger figure.
constexpr std::int64_t kFarColumns = std::int64_t{1} << 20;

int PhoneCheck::Reach() const {
  if (in_force_.enaScroll == 0) return 0;
  // The window is the limit and twice the spacing wide, and the character
  // that brings the sum of advances to it or beyond is still drawn.
  const std::int64_t spacing = static_cast<int>(in_force_.fontspace);
  return static_cast<int>(std::clamp<std::int64_t>(2 * spacing + widest_glyph_ - 1, 0, kFarColumns));
}

int PhoneCheck::GlyphStep() const {
  const std::int64_t spacing = static_cast<int>(in_force_.fontspace);
  return static_cast<int>(std::clamp<std::int64_t>(widest_glyph_ + spacing, 1, kFarColumns));
}

std::vector<Remedy> PhoneCheck::WidthFixes() const {
  constexpr int kWidth = sim::kScreenWidth;
  const int x1 = in_force_.position.x1, y1 = in_force_.position.y1, x2 = in_force_.position.x2;
  const int reach = Reach();
  const int width = x1 + x2 + reach;  // the widest line the layout draws
  auto clamp = [](int v) { return std::clamp(v, 0, 239); };
  // Left-aligned lines run from x1 and may be `width` wide; a marquee's
  // later windows may be wider still, so narrower steps follow, one glyph
  // each, for the check to try.
  auto narrower_left = [&](int step) -> std::vector<std::string> {
    const int shrink = reach + step * GlyphStep();
    if (kWidth - 2 * x1 - shrink >= 0) return {PositionWith(x1, y1, clamp(kWidth - 2 * x1 - shrink))};
    if (kWidth - x2 - shrink >= 0) return {PositionWith(clamp((kWidth - x2 - shrink) / 2), y1, x2)};
    return {PositionWith(clamp((kWidth - shrink) / 2), y1, 0)};
  };
  const int steps = reach > 0 ? 4 : 1;
  // Centred lines as wide as they are now (at most the screen), about the
  // screen's middle.
  auto centred = [&] {
    return PositionWith(kWidth / 2, y1, clamp(std::min(x1 + x2, kWidth - reach) - kWidth / 2));
  };
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<Remedy> fixes;
  switch (in_force_.fontalign) {
    case 0:
      if (width / 2 <= x1 && width / 2 <= kWidth - x1) fixes.push_back(SetRemedy({"fontalign=Center"}));
      for (int step = 0; step < steps; ++step) {
        fixes.push_back(SetRemedy(narrower_left(step)));
        fixes.back().alternative = "or, left-aligned, narrower lines";
      }
      break;
    case 1:
      fixes.push_back(SetRemedy({centred()}));
      for (int step = 1; step < steps; ++step) {
        const int narrower = std::min(x1 + x2, kWidth - reach) -
                             step * GlyphStep();
        fixes.push_back(SetRemedy({PositionWith(kWidth / 2, y1, clamp(narrower - kWidth / 2))}));
      }
      break;
    case 2:
      // Right-aligned lines end at x1 and may be `width` wide: only x2 = 0
      // keeps them on the screen, and not a marquee's reach.
      if (x1 >= kWidth / 2 && reach == 0) fixes.push_back(SetRemedy({PositionWith(x1, y1, 0)}));
      if (x1 + width <= kWidth) fixes.push_back(SetRemedy({"fontalign=Left"}));
      fixes.push_back(SetRemedy(with({"fontalign=Center"}, {centred()})));
      for (int step = 0; step < steps; ++step)
        fixes.push_back(SetRemedy(with({"fontalign=Left"}, narrower_left(step))));
      break;
    default:
      for (int step = 0; step < steps; ++step)
        fixes.push_back(SetRemedy(with({"fontalign=Left"}, narrower_left(step))));
  }
  return fixes;
}

std::vector<Remedy> PhoneCheck::HeightFixes(std::int64_t height) const {
  const int x1 = in_force_.position.x1, x2 = in_force_.position.x2;
  const std::int64_t top = sim::kScreenHeight - height;
  std::vector<Remedy> fixes;
  if (top >= 0)
    fixes.push_back(SetRemedy({PositionWith(x1, static_cast<int>(std::min<std::int64_t>(top, 239)), x2)}));
  for (int fewer = last_ - 1; fewer >= 0; --fewer)
    fixes.push_back(SetRemedy({"maxPredict=" + std::to_string(fewer)}));
  return fixes;
}

std::string PhoneCheck::HeightAdvice(std::int64_t height) const {
  return "the text needs " + std::to_string(height) + " pixels of the screen's " +
         std::to_string(sim::kScreenHeight) + ": show fewer next days (maxPredict), or make "
         "smaller glyphs (dorvel font --size)";
}

std::vector<Remedy> PhoneCheck::BlankFixes(const RedrawSummary& r, std::string& otherwise) const {
  if (!r.missing.empty()) {
    char text[kCfgTextSize];
    const std::string folder = r.missing.begin()->first;
    // The folder's own finding, when there is one, says how to mend it
    // (both settings may name the folder; the one with a finding is meant);
    // else the glyphs are missing from a folder that is otherwise fine.
    const char* setting = nullptr;
    bool told = false;
    for (const char* name : {"fontpath", "fontpath_rmd"}) {
      const auto& field = std::string_view(name) == "fontpath" ? in_force_.fontpath : in_force_.fontpath_rmd;
      if (folder != SettingText(field, text)) continue;
      bool has = false;
      for (const Finding& f : font_findings_.all()) has |= f.setting == name;
      if (setting == nullptr || (has && !told)) setting = name, told = has;
    }
    if (setting == nullptr) setting = "fontpath";
    auto it = folders_.find(folder);
    otherwise = told ? "mend the glyph folder: see the finding on " + LabelOf(setting) + " (" +
                           setting + ") above"
                     : it != folders_.end() ? it->second.remake
                                            : "make the folder " + config::Printable(folder) +
                                                  " again with dorvel font";
    return {};
  }
  if (!r.lines_known) {
    otherwise = "place the first line on the screen (position)";
    return {SetRemedy({PositionWith(5, 75, in_force_.position.x2)})};
  }
  for (const std::string& m : r.messages) {
    if (m.rfind("Bad UTF-8", 0) == 0) {
      otherwise = "shorten the texts of those days";
      return {};
    }
  }
  otherwise = "keep the lines on the screen (position and align)";
  return WidthFixes();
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
      std::string otherwise;
      std::vector<Remedy> fixes = BlankFixes(r, otherwise);
      day_findings_.Add(Offered(std::move(f), std::move(fixes), otherwise));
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
    // A marquee's later windows may reach further than the first one drawn.
    for (const MarqueeLine& m : i < marquees_.size() ? marquees_[i] : std::vector<MarqueeLine>{}) {
      auto told = [&](const MarqueeWindow& w) {
        return "the line \"" + w.text + "\" at y " + std::to_string(m.y) + " spans x " +
               std::to_string(w.left) + " to " + std::to_string(w.right - 1) + " (a later marquee window)";
      };
      if (m.rightmost.right > sim::kScreenWidth) note(right, iso, told(m.rightmost));
      if (m.leftmost.left < 0) note(left, iso, told(m.leftmost));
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
    Finding f = SettingFinding(Severity::kWarning, g->id, "position", g->message);
    f.dates = g->dates;
    f.detail = g->detail;
    std::vector<Remedy> fixes;
    std::string otherwise;
    if (g == &right || g == &left) {
      fixes = WidthFixes();
      otherwise = "the lines do not fit the screen's width: make smaller glyphs (dorvel font --size)";
    } else if (g == &wide) {
      // A width limit that the widest glyph fits.
      const int x1 = in_force_.position.x1;
      const int x2 = std::clamp(std::max(widest_glyph_ - x1, in_force_.position.x2 + 1), 0, 239);
      fixes.push_back(SetRemedy({PositionWith(x1, in_force_.position.y1, x2)}));
      otherwise = "widen the limit x1 + x2 (position) to the widest glyph, " +
                  std::to_string(widest_glyph_) + " pixels";
    } else {
      fixes = HeightFixes(tallest);
      otherwise = HeightAdvice(tallest);
    }
    day_findings_.Add(Offered(std::move(f), std::move(fixes), otherwise));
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

std::vector<std::string> DayFileEncodingWarnings(const fs::path& root, std::string_view command) {
  std::vector<std::string> lines;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return lines;
  const PhoneSettings found = FindPhoneSettings(root);
  const int codepage = found.record.cfgLngCodePage == kCodePageRuInt ? kCodePageRuInt : kCodePageCzSk;
  const FontCodePage page = codepage == kCodePageRuInt ? FontCodePage::kRuInt : FontCodePage::kCzSk;
  for (const auto& [path, shown] : {std::pair<std::string, bool>{NamesFilePath(codepage), found.record.shwName == 1},
                                    std::pair<std::string, bool>{kRemindersFilePath, found.record.shwRmnd == 1}}) {
    if (!shown) continue;
    const std::optional<fs::path> host = sim::ResolvePhonePath(root, path, sim::Lookup::kExisting);
    std::string error;
    const std::optional<std::string> bytes =
        host ? sim::ReadHostFile(*host, error, kDayFileLimit) : std::nullopt;
    if (!bytes) continue;
    const days::EncodingLook look = days::LookAtEncoding(days::AsBytes(*bytes), page);
    if (!look.right()) lines.push_back(std::string(command) + ": warning: " + path + " " + days::EncodingMessage(look));
  }
  return lines;
}

CheckReport CheckPhoneFolder(const fs::path& root, const std::vector<CheckDate>& dates,
                             const CheckOptions& options) {
  return PhoneCheck(root, dates, options).Run();
}

std::string FontPathProblem(const std::string& value) {
  std::string id;
  return FontPathProblem(value, id);
}

std::optional<Findings> SettingsFindings(const fs::path& root, const std::string& settings_file,
                                         std::string record, const std::vector<std::string>& settings,
                                         CheckDate date) {
  CheckOptions options;
  options.files.emplace(settings_file, std::move(record));
  const CheckReport report = CheckPhoneFolder(root, {date}, options);
  if (!report.settings_read || sim::AsciiLower(report.settings_file) != sim::AsciiLower(settings_file))
    return std::nullopt;
  Findings on_them;
  for (const Finding& f : report.findings.all())
    if (f.severity != Severity::kNote &&
        std::find(settings.begin(), settings.end(), f.setting) != settings.end())
      on_them.Add(f);
  return on_them;
}

}  // namespace dorvel::tools::check
