// dorvel config: the settings editor outside the program. It shows, checks
// and edits the 1460-byte settings record through the record's own headers,
// and edits only files the program would read exactly as edited.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "host/output_file.h"
#include "settings/settings.h"
#include "sim/drives.h"
#include "sim/text.h"
#include "tools/check/findings.h"
#include "tools/check/phone_check.h"
#include "tools/command_line.h"
#include "tools/config/host_files.h"
#include "tools/config/settings_walk.h"
#include "tools/phone/phone_settings.h"
#include "tools/phone/stray_temporaries.h"

namespace dorvel::tools {
namespace {

namespace fs = std::filesystem;
using config::Walk;
using config::WalkItem;
using json = nlohmann::ordered_json;

// Config's outcomes mapped onto the shared exit table. Refusals, write failures and warnings all
// end with status 1, so a script can tell them apart only by the message on standard error, not by
// the status.
constexpr int kExitOk = kExitClean;
constexpr int kExitRefused = kExitFindings;  // a value, an item or an overwrite refused;
                                             // values out of bounds
constexpr int kExitBadFile = kExitUsage;     // unreadable, not well-formed, or a usage error
constexpr int kExitWriteFailed = kExitFindings;  // the file could not be written
constexpr int kExitWarned = kExitFindings;  // set, with what check would flag in it

// Views the same bytes as characters without copying, so the result is valid only while the span's
// storage lives.
std::string_view AsText(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Labels, choice names and texts are 8-bit; JSON wants UTF-8, so each byte
// is taken as its Latin-1 character, which keeps every byte recoverable.
std::string Latin1ToUtf8(std::string_view bytes) {
  // Each byte of 0x80 and above becomes a two-byte UTF-8 sequence: 0xE9 gives 0xC0|(0xE9>>6) =
  // 0xC3 and 0x80|(0xE9&0x3F) = 0xA9, that is C3 A9. Bytes below 0x80 are copied unchanged.
  std::string out;
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

// One settings file as read. `path` is "<stdin>" for '-', `bytes` holds the whole file up to the
// read limit, and `walk` is computed from those stored bytes after they are copied in.
struct LoadedFile {
  fs::path path;
  std::vector<unsigned char> bytes;
  Walk walk;
};

// For '-' standard input is read directly. Otherwise LocateFile resolves `file` against `root` and
// accepts only an existing file. Any failure prints its error once and gives nothing, which every
// caller turns into kExitBadFile.
std::optional<LoadedFile> Load(const std::string& root, const std::string& file) {
  std::string error;
  std::optional<fs::path> path;
  std::optional<std::string> bytes;
  if (file == "-") {
    path = "<stdin>";
    bytes = ReadInput(file, error, kSettingsFileLimit);
  } else {
    path = LocateFile(root, file, sim::Lookup::kExisting, error);
    if (path) bytes = ReadInput(path->string(), error, kSettingsFileLimit);
  }
  if (!bytes) {
    std::cerr << "dorvel config: " << error << "\n";
    return std::nullopt;
  }
  LoadedFile loaded{*path, {bytes->begin(), bytes->end()}, {}};
  loaded.walk = config::WalkRecord(loaded.bytes);
  return loaded;
}

// Two refusals. A non-empty file whose start is not a record header is treated as other data and
// the user is told to move it. Anything else, an empty file included, is called a malformed
// record, and the message gives the exact init --force command that replaces it.
void RefuseNotWellFormed(const LoadedFile& loaded, const std::string& root,
                         const std::string& file) {
  const Walk& walk = loaded.walk;
  // Something else saved in the settings' place (a text, a picture) is no
  // record to overwrite: it may be the only copy of what it holds. An empty
  // file holds nothing to lose.
  if (!loaded.bytes.empty() && !config::LooksLikeSettings(loaded.bytes)) {
    std::cerr << "dorvel config: " << file << " is not a settings record (its first bytes are "
              << "not the record's first header); nothing was changed.\nIf it is in the "
                 "settings file's place, move it elsewhere, then write the default record "
                 "there with 'dorvel config init'.\n";
    return;
  }
  // The command adds --root only when one was given, and shell-quotes both words, so it can be
  // pasted to reach the same file.
  std::cerr << "dorvel config: " << file << " is not a well-formed settings record: "
            << walk.problem
            << ".\nThe program reads each value at a fixed place, so it would not read what "
               "was edited; nothing was changed. This writes the default record over it:\n  "
            << "dorvel config init --force "
            << (root.empty() ? "" : "--root " + check::ShellWord(root) + " ")
            << check::ShellWord(file) << "\n";
}

// ------------------------------------------------------------------ show --

json ItemJson(std::span<const unsigned char> bytes, const WalkItem& item) {
  // Every item gets offset, type, level, label and name. The value's name is null when the item
  // has no named field.
  json j;
  j["offset"] = item.header_offset;
  j["type"] = config::TypeName(item.type);
  j["level"] = item.level.empty() ? json(nullptr) : json(Latin1ToUtf8(item.level));
  j["label"] = Latin1ToUtf8(item.label);
  j["name"] = item.field && item.field->value ? json(item.field->value) : json(nullptr);
  // A level carries no value or bounds. Its nonzero `min` is reported as "opens", the same test
  // Show uses to print its heading.
  if (item.type == kCfgLevel) {
    j["opens"] = item.min != 0;
    return j;
  }
  j["min"] = item.min;
  j["max"] = item.max;
  switch (item.type) {
    // A number is read as unsigned 32-bit at value_offset. A rect (below) is four signed 16-bit
    // values at +0, +2, +4 and +6.
    case kCfgNumber: j["value"] = config::ReadU32(bytes, item.value_offset); break;
    case kCfgText:
      j["value"] = Latin1ToUtf8(config::FieldText(bytes, item.value_offset, item.value_size));
      break;
    case kCfgRect:
      j["value"] = {{"x1", config::ReadI16(bytes, item.value_offset)},
                    {"y1", config::ReadI16(bytes, item.value_offset + 2)},
                    {"x2", config::ReadI16(bytes, item.value_offset + 4)},
                    {"y2", config::ReadI16(bytes, item.value_offset + 6)}};
      break;
    // A choice's value is an index into its names. An index past the list gives "choice": null
    // instead of reading outside it, while each listed name still says whether it is the chosen
    // one.
    case kCfgChoice: {
      std::uint32_t v = config::ReadU32(bytes, item.value_offset);
      j["value"] = v;
      auto names = config::ChoiceNames(bytes, item);
      json list = json::array();
      for (std::size_t i = 0; i < names.size(); ++i)
        list.push_back({{"index", i}, {"name", Latin1ToUtf8(names[i])}, {"chosen", i == v}});
      j["choice"] = v < names.size() ? json(Latin1ToUtf8(names[v])) : json(nullptr);
      j["choices"] = std::move(list);
      break;
    }
    default: break;
  }
  // `in_bounds` and `bounds_problem` come from the same BoundsProblem text. They are also set for
  // types the switch leaves without a value.
  std::string problem = config::BoundsProblem(bytes, item);
  j["in_bounds"] = problem.empty();
  j["bounds_problem"] = problem.empty() ? json(nullptr) : json(problem);
  return j;
}

// Example: a number with min 0 and max 3 gives "0..3". A choice with names A and B and value 1
// gives "0 A | [1 B]". Other types give an empty string.
std::string BoundsText(std::span<const unsigned char> bytes, const WalkItem& item) {
  switch (item.type) {
    case kCfgNumber: return std::to_string(item.min) + ".." + std::to_string(item.max);
    case kCfgText: return "at most " + std::to_string(item.max) + " bytes";
    case kCfgRect: return "each " + std::to_string(item.min) + ".." + std::to_string(item.max);
    case kCfgChoice: {
      std::uint32_t v = config::ReadU32(bytes, item.value_offset);
      auto names = config::ChoiceNames(bytes, item);
      std::string out;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += " | ";
        std::string name = std::to_string(i) + " " + config::Printable(names[i]);
        out += i == v ? "[" + name + "]" : name;
      }
      return out;
    }
    default: return {};
  }
}

// The JSON branch and the table list every item even for a malformed file. The status, though, is
// 2 whenever the walk found a problem.
int Show(const std::string& root, const std::string& file, bool as_json) {
  auto loaded = Load(root, file);
  if (!loaded) return kExitBadFile;
  const auto& bytes = loaded->bytes;
  const Walk& walk = loaded->walk;

  if (as_json) {
    json out;
    out["file"] = loaded->path.string();
    out["size"] = walk.size;
    out["well_formed"] = walk.well_formed();
    out["problem"] = walk.well_formed() ? json(nullptr) : json(walk.problem);
    json items = json::array();
    for (const WalkItem& item : walk.items) items.push_back(ItemJson(bytes, item));
    out["items"] = std::move(items);
    std::cout << out.dump(2) << "\n";
    return walk.well_formed() ? kExitOk : kExitBadFile;
  }

  // The first line reads, for example, "settings.bcfg: 1460 bytes, well-formed". Count makes it "1
  // byte" for a one-byte file.
  std::cout << loaded->path.string() << ": "
            << Count(static_cast<long long>(walk.size), "byte", "bytes") << ", "
            << (walk.well_formed() ? "well-formed" : "not well-formed: " + walk.problem) << "\n";
  // A 1500-byte file reports "the other 40 are kept but unused". A shorter file prints no such
  // line.
  if (walk.size > kSettingsSize)
    std::cout << "(the program reads the first 1460 bytes; the other " << walk.size - kSettingsSize
              << " are kept but unused)\n";

  // A heading row has an empty `type`. The width and print loops rely on this to tell headings
  // from value rows.
  struct Row {
    std::string indent, title, type, value, bounds, problem;
  };
  std::vector<Row> rows;
  for (const WalkItem& item : walk.items) {
    std::string indent = item.level.empty() ? "" : "  ";
    // A level appears only as a heading, and only when it opens (min != 0). Items inside any level
    // are indented two spaces.
    if (item.type == kCfgLevel) {
      if (item.min != 0) rows.push_back({indent, config::Printable(item.label) + ":", "", "", "", ""});
      continue;
    }
    std::string title = config::Printable(item.label);
    if (item.field && item.field->value) title += std::string(" (") + item.field->value + ")";
    std::string value = config::ValueText(bytes, item);
    if (item.type == kCfgText) value = "\"" + value + "\"";
    rows.push_back({indent, title, config::TypeName(item.type), value, BoundsText(bytes, item),
                    config::BoundsProblem(bytes, item)});
  }
  // Widths are maxima over value rows only, so a long heading never widens the columns. Each
  // column is padded to its width plus two spaces.
  std::size_t w_title = 0, w_type = 0, w_value = 0;
  for (const Row& r : rows) {
    if (r.type.empty()) continue;
    w_title = std::max(w_title, r.indent.size() + r.title.size());
    w_type = std::max(w_type, r.type.size());
    w_value = std::max(w_value, r.value.size());
  }
  for (const Row& r : rows) {
    if (r.type.empty()) {
      std::cout << r.indent << r.title << "\n";
      continue;
    }
    std::string left = r.indent + r.title;
    // The subtractions cannot wrap, because each width is the maximum over the same rows being
    // printed.
    std::cout << left << std::string(w_title - left.size() + 2, ' ') << r.type
              << std::string(w_type - r.type.size() + 2, ' ') << r.value
              << std::string(w_value - r.value.size() + 2, ' ') << r.bounds;
    if (!r.problem.empty()) std::cout << "   ! " << r.problem;
    std::cout << "\n";
  }
  // Listed all the same, but the status says what check says: the program
  // would not read this file as it is shown.
  return walk.well_formed() ? kExitOk : kExitBadFile;
}

// ------------------------------------------------------------- get / set --

int Get(const std::string& root, const std::string& file, const std::string& key) {
  // A missing or unreadable file gives 2. An unknown item is a usage error (2). A level is a
  // refusal (1), since it has no value.
  auto loaded = Load(root, file);
  if (!loaded) return kExitBadFile;
  // Leftover temporary files are reported only for a real file, because standard input has no
  // place on disk.
  if (file != "-") ReportStrayTemporaries("dorvel config", StrayTemporariesOf(loaded->path));
  std::string error;
  const WalkItem* item = config::FindItem(loaded->walk, key, error);
  if (!item) {
    std::cerr << "dorvel config: " << error << "\n";
    return kExitUsage;
  }
  if (item->type == kCfgLevel) {
    std::cerr << "dorvel config: " << config::ItemTitle(*item)
              << " is a level: it holds items but has no value\n";
    return kExitRefused;
  }
  std::cout << config::ValueText(loaded->bytes, *item) << "\n";
  return kExitOk;
}

// The phone folder and phone path of the settings file `host` when it lies
// where the program loads its settings from (DIR/4/ZBin/etc/Dorvel_ex.bcfg,
// letter case ignored): a file edited without --root is checked as well.
std::optional<std::pair<fs::path, std::string>> PhonePlaceOf(const fs::path& host) {
  // absolute and then weakly_canonical resolve "..", and symlinks of the parts that exist; any
  // error gives none. Example: /home/u/phone/4/ZBin/etc/Dorvel_ex.bcfg has parts "/", "home", "u",
  // "phone", "4", "ZBin", "etc" and the file name, which give root /home/u/phone and phone path
  // "4:\ZBin\etc\Dorvel_ex.bcfg".
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(fs::absolute(host, ec), ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> parts(full.begin(), full.end());
  // Five parts is the least a match can have: a root part, a drive, ZBin, etc and the file name.
  if (parts.size() < 5) return std::nullopt;
  const std::size_t n = parts.size();
  const std::string drive = parts[n - 4].string();
  if (!sim::IsValidDriveName(drive) || sim::AsciiLower(parts[n - 3].string()) != "zbin" ||
      sim::AsciiLower(parts[n - 2].string()) != "etc" ||
      sim::AsciiLower(parts[n - 1].string()) != "dorvel_ex.bcfg")
    return std::nullopt;
  fs::path root;
  for (std::size_t i = 0; i + 4 < n; ++i) root /= parts[i];
  // The drive keeps its spelling from the disk. The rest of the phone path is written in fixed
  // case, whatever case the folders have on the host.
  return std::pair{root, drive + ":\\ZBin\\etc\\Dorvel_ex.bcfg"};
}

// What dorvel check would flag in the values just set, said at once: by the
// check itself when the file is a phone folder's settings file, else what
// a value shows on its own. The number of warnings.
int WarnOfSetValues(const std::string& root, const std::string& file, const fs::path& host,
                    std::span<const unsigned char> record, const std::vector<std::string>& names) {
  // With --root, the full check runs only when FILE was given as a phone path. A host path given
  // with --root goes straight to the value-by-value test below.
  std::optional<std::pair<fs::path, std::string>> place;
  if (!root.empty()) {
    if (sim::ParsePhonePath(file)) place = std::pair{fs::path(root), file};
  } else {
    place = PhonePlaceOf(host);
  }
  if (place) {
    // The check is given today's local date as year, month counted from 1, and day of month.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::optional<check::Findings> findings = check::SettingsFindings(
        place->first, place->second, std::string(AsText(record)), names,
        {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
    if (findings) {
      // Each finding is printed through its own one-finding set, so that each line carries the
      // "dorvel config: " prefix.
      for (const check::Finding& f : findings->all()) {
        check::Findings one;
        one.Add(f);
        std::cerr << "dorvel config: ";
        one.Print(std::cerr, 1);
      }
      // When the check ran, its count is the result and the fallback below is skipped. When it
      // gives none, the fallback still runs.
      return static_cast<int>(findings->all().size());
    }
  }
  // The fallback tests only fontpath and fontpath_rmd, and only when this call set them, using the
  // same FontPathProblem the check uses.
  int warnings = 0;
  const Walk walk = config::WalkRecord(record);
  for (const WalkItem& item : walk.items) {
    if (!item.field || !item.field->value) continue;
    const std::string name = item.field->value;
    if (name != "fontpath" && name != "fontpath_rmd") continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    const std::string value = config::FieldText(record, item.value_offset, item.value_size);
    const std::string problem = check::FontPathProblem(value);
    if (problem.empty()) continue;
    ++warnings;
    // As dorvel check says it.
    std::cerr << "dorvel config: " << config::Printable(item.label) << " (" << name
              << "): warning: " << problem << "\n";
  }
  return warnings;
}

int Set(const std::string& root, const std::string& file,
        const std::vector<std::string>& assignments) {
  // The edited record must be written back to where it came from, and a pipe cannot be rewritten.
  if (file == "-") {
    std::cerr << "dorvel config set: FILE '-' is standard input, which cannot be rewritten; "
                 "give the settings file\n";
    return kExitBadFile;
  }
  auto loaded = Load(root, file);
  if (!loaded) return kExitBadFile;
  // Edits go through the header walk's offsets, so a record the walk rejects is never edited.
  if (!loaded->walk.well_formed()) {
    RefuseNotWellFormed(*loaded, root, file);
    return kExitBadFile;
  }
  // Every assignment edits this copy, and the loaded bytes stay as read, so any error leaves the
  // file unwritten. Items are looked up in the walk of the original bytes, but the "before" text
  // comes from the copy. So "maxPredict=2 maxPredict=3" reports "… -> 2" and then "2 -> 3".
  std::vector<unsigned char> edited = loaded->bytes;
  std::vector<std::string> errors;
  std::vector<std::string> changes;
  std::vector<std::string> names;  // of the values set
  // An assignment that names no item is a usage error; a value refused is not.
  bool usage = false;
  for (const std::string& assignment : assignments) {
    // The split is at the first '=', so a value may itself contain '=': "label=a=b" sets "label"
    // to "a=b".
    std::size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
      errors.push_back("\"" + config::Printable(assignment) + "\" is not ITEM=VALUE.");
      usage = true;
      continue;
    }
    std::string key = assignment.substr(0, eq);
    std::string value = assignment.substr(eq + 1);
    std::string error;
    const WalkItem* item = config::FindItem(loaded->walk, key, error);
    if (!item) {
      errors.push_back(error);
      usage = true;
      continue;
    }
    std::string before = config::ValueText(edited, *item);
    error = config::SetValue(edited, *item, value);
    if (!error.empty()) {
      errors.push_back(error);
      continue;
    }
    changes.push_back(config::ItemTitle(*item) + ": " + before + " -> " +
                      config::ValueText(edited, *item));
    if (item->field && item->field->value) names.emplace_back(item->field->value);
  }
  if (!errors.empty()) {
    for (const std::string& e : errors) std::cerr << "dorvel config: " << e << "\n";
    std::cerr << "dorvel config: nothing was changed\n";
    return usage ? kExitUsage : kExitRefused;
  }
  // When the edits leave every byte as it was, for example when the current value is set again,
  // nothing is written. The change lines are still printed.
  if (edited != loaded->bytes) {
    std::string error;
    if (!host::WriteOutput(loaded->path.string(), AsText(edited), error)) {
      std::cerr << "dorvel config: " << error << "\n";
      return kExitWriteFailed;
    }
  }
  for (const std::string& c : changes) std::cout << c << "\n";
  // Set all the same: the user may be on the way to what the value needs
  // (the folder made next), but hears now what the phone would show.
  if (WarnOfSetValues(root, file, loaded->path, edited, names) > 0) return kExitWarned;
  return kExitOk;
}

// ---------------------------------------------------------- init / check --

int Init(const std::string& root, const std::string& file, bool force) {
  // With '-' the default record goes to standard output. No existing file is looked at, so --force
  // plays no part.
  if (file == "-") {
    // The record itself, for a pipe or a file of the shell's choosing.
    std::string error;
    if (!host::WriteOutput(file, AsText(config::DefaultRecord()), error)) {
      std::cerr << "dorvel config: " << error << "\n";
      return kExitWriteFailed;
    }
    return kExitOk;
  }
  std::string error;
  // The lookup mode differs: kCreateFile without --root, kCreateFolders with it. Only the no-root
  // case is later required to have an existing parent folder.
  auto path = LocateFile(root, file, root.empty() ? sim::Lookup::kCreateFile
                                                  : sim::Lookup::kCreateFolders, error);
  if (!path) {
    std::cerr << "dorvel config: " << error << "\n";
    return kExitBadFile;
  }
  std::error_code ec;
  // symlink_status makes a symlink count as existing even when its target is gone. With --force,
  // whatever exists at the path is overwritten without its content being read.
  if (fs::exists(fs::symlink_status(*path, ec)) && !force) {
    // --force is offered for a settings record only: anything else saved
    // there may be the one copy of what it holds.
    std::string error;
    // Only a regular file is read. A folder or other special file counts as not a record. An empty
    // file counts as a record, so it gets the --force advice.
    const std::optional<std::string> bytes =
        fs::is_regular_file(*path, ec) ? ReadInput(path->string(), error, kSettingsFileLimit) : std::nullopt;
    const bool record = bytes && (bytes->empty() || config::LooksLikeSettings(
                                     {reinterpret_cast<const unsigned char*>(bytes->data()),
                                      bytes->size()}));
    if (record)
      std::cerr << "dorvel config: " << path->string()
                << " exists; add --force to overwrite it with the default record\n";
    else
      std::cerr << "dorvel config: " << path->string()
                << " exists and is not a settings record; nothing was written. Move it "
                   "elsewhere to keep it, then write the default record there.\n";
    return kExitRefused;
  }
  // Checked only after the exists test, so an existing file gets the overwrite message first.
  if (root.empty() && path->has_parent_path() && !fs::is_directory(path->parent_path(), ec)) {
    std::cerr << "dorvel config: " << path->parent_path().string() << ": no such folder\n";
    return kExitBadFile;
  }
  if (!host::WriteOutput(path->string(), AsText(config::DefaultRecord()), error)) {
    std::cerr << "dorvel config: " << error << "\n";
    return kExitWriteFailed;
  }
  std::cout << "wrote the default settings record (" << kSettingsSize << " bytes) to "
            << path->string() << "\n";
  return kExitOk;
}

// Unlike the other subcommands, problems go to standard output as the report itself. A malformed
// record gives 2, and any value out of bounds gives 1 after all such values are listed.
int Check(const std::string& root, const std::string& file) {
  auto loaded = Load(root, file);
  if (!loaded) return kExitBadFile;
  const Walk& walk = loaded->walk;
  if (!walk.well_formed()) {
    std::cout << loaded->path.string() << ": not well-formed: " << walk.problem << "\n";
    return kExitBadFile;
  }
  int outside = 0;
  for (const WalkItem& item : walk.items) {
    std::string problem = config::BoundsProblem(loaded->bytes, item);
    if (problem.empty()) continue;
    ++outside;
    std::cout << loaded->path.string() << ": " << config::ItemTitle(item) << ": " << problem
              << " (allowed: " << config::AllowedValues(loaded->bytes, item) << ")\n";
  }
  if (outside > 0) return kExitRefused;
  std::cout << loaded->path.string() << ": well-formed, every value within its bounds\n";
  return kExitOk;
}

// The FILE a subcommand works on, from its words: the first word, unless
// --root is given and the words start with what is no file (an ITEM or an
// ITEM=VALUE); then the settings file the program would load from the phone
// folder. `items` is how many of the words after FILE the subcommand takes
// at least. Nothing, after a message, when FILE is missing.
struct FileAndWords {
  std::string file;
  std::vector<std::string> rest;
};

// An '=' counts only before any ':', so a phone path is not mistaken for an assignment.
// "fontpath=4:\ZBin" is an assignment ('=' at 8, ':' at 10), while "4:\a=b" is not (':' at 1).
bool IsAssignment(const std::string& word) {
  const std::size_t eq = word.find('=');
  const std::size_t colon = word.find(':');
  return eq != std::string::npos && (colon == std::string::npos || eq < colon);
}

std::optional<FileAndWords> SplitFile(const std::string& command, const std::string& root,
                                      const std::vector<std::string>& words,
                                      std::size_t items, bool creating) {
  FileAndWords out;
  // Without --root the first word is always FILE. With --root it is FILE only when there are more
  // words than the subcommand's minimum. `get --root DIR ITEM` (1 word, minimum 1) has no FILE,
  // and `get --root DIR PATH ITEM` has one.
  bool file_given = root.empty() ? !words.empty() : words.size() > items;
  // `set --root DIR a=1 b=2` has more words than its minimum, but its first word is an assignment,
  // so FILE is still taken from the folder. With items 0 (show, check, init) this test is skipped.
  if (!root.empty() && !words.empty() && items > 0 && IsAssignment(words.front()))
    file_given = false;
  if (file_given) {
    out.file = words.front();
    out.rest.assign(words.begin() + 1, words.end());
    return out;
  }
  if (root.empty()) {
    std::cerr << "dorvel config " << command
              << ": FILE is missing (give the settings file, or --root DIR for the one the "
                 "program loads from the phone folder DIR)\n";
    return std::nullopt;
  }
  std::error_code ec;
  // The folder must exist before the settings file is searched for in it. A mistyped --root gets
  // its own message.
  if (!fs::is_directory(root, ec)) {
    std::cerr << "dorvel config " << command << ": " << root << ": no such phone folder\n";
    return std::nullopt;
  }
  const PhoneSettings found = FindPhoneSettings(root);
  if (creating) {
    // init writes where the program would write its defaults; with no
    // folder for it anywhere, it makes drive 4's.
    out.file = found.phone_path.empty() ? kSettingsPathDrive4 : found.phone_path;
  } else if (!found.host_path) {
    std::cerr << "dorvel config " << command << ": " << MissingSettingsAdvice(root, found)
              << "\n";
    return std::nullopt;
  } else {
    out.file = found.phone_path;
  }
  // No word was FILE, so every word goes on to the subcommand.
  out.rest = words;
  return out;
}

// dorvel config's command line, made once (see ReusedParser).
struct ConfigParser {
  // Shared by all subcommands and reset on each call by ReusedParser. `words` gathers the
  // positional words of whichever subcommand ran, and SplitFile later decides which of them is
  // FILE.
  struct Values {
    std::string root;
    std::vector<std::string> words;
    bool as_json = false, force = false;
  } values;
  CLI::App app{
      "Shows, checks and edits a dorvel settings file: the 1460-byte record whose headers "
      "give each item's type, label and bounds.\n"
      "FILE is a host path, or with --root DIR a phone path such as "
      "4:\\ZBin\\etc\\Dorvel_ex.bcfg inside the phone folder DIR; with --root, FILE may be "
      "left out for the settings file the program loads from DIR (4:\\ZBin\\etc\\Dorvel_ex.bcfg, "
      "else 0:\\ZBin\\etc\\Dorvel_ex.bcfg).\n"
      "ITEM is an item's label as the file gives it (\"Numbers of Next Namedays\") or the "
      "value's name (maxPredict), letter case ignored.\n"
      "After an edit, a 'reconfig PATH' in a 'dorvel run' script makes the program read the "
      "file again. 'dorvel config help SUBCOMMAND' describes each subcommand.",
      "dorvel config"};
  // Kept so that, after the parse, ConfigCommand can ask which subcommand ran.
  CLI::App *show, *get, *set, *init, *check;

  ConfigParser() {
    // Exactly one subcommand. A missing one is reported by ReportParseError as "a subcommand is
    // required".
    app.require_subcommand(1);
    app.footer(ExitStatusHelp("values refused or out of bounds"));
    // --root is accepted on the command and on each subcommand (add_root). Both write
    // `values.root`, so it may stand before or after the subcommand's name.
    app.add_option("--root", values.root, "phone folder in which FILE is a phone path")
        ->type_name("DIR");

    auto add_root = [this](CLI::App* sub) {
      sub->add_option("--root", values.root,
                      "phone folder in which FILE is a phone path; without FILE, the settings "
                      "file the program loads from it")
          ->type_name("DIR");
    };

    show = app.add_subcommand("show", "list every item with its value and bounds");
    show->footer(
        "Lists every item with its level, label, name, type, value and bounds; for a choice the "
        "names, the chosen one in [brackets]. Works on any file, also one the program would not "
        "read (the first reason is shown).\n\n" +
        ExitStatusHelp(""));
    show->add_option("FILE", values.words,
                     "settings file, '-' for standard input (optional with --root)")
        ->expected(0, 1);
    add_root(show);
    show->add_flag("--json", values.as_json, "print the items as JSON");

    get = app.add_subcommand("get", "print one item's value, in the form 'set' accepts");
    get->footer(ExitStatusHelp("the item is a level, which has no value"));
    // One or two words. Which one is FILE is settled only by SplitFile, since the option's name is
    // just what help shows.
    get->add_option("[FILE] ITEM", values.words,
                    "settings file ('-' for standard input; optional with "
                    "--root) and the item's label or value name")
        ->expected(1, 2)
        ->required();
    add_root(get);

    set = app.add_subcommand("set", "change values");
    set->footer(
        "VALUE is a number within the item's min..max; a choice by name (letter case ignored) or "
        "index; printable ASCII text up to the item's length; a rect as x1,y1,x2,y2, each within "
        "the bounds. All or nothing: when one assignment is refused the file is left untouched. "
        "The file is rewritten atomically, every other byte kept. A file that is not well-formed "
        "is refused.\n\n"
        "Examples:\n"
        "  dorvel config set --root DIR maxPredict=2 'Code Page=RU/Int'\n"
        "  dorvel config set --root DIR 'fontpath=4:\\ZBin\\font\\normal\\'\n"
        "  dorvel config set settings.bcfg position=5,75,130,160\n\n" +
        ExitStatusHelp("an assignment refused (nothing changed), or a value set that dorvel "
                       "check would warn of (said at once)"));
    // At least one word and no upper limit: FILE, if given, followed by any number of assignments.
    set->add_option("[FILE] ITEM=VALUE", values.words,
                    "settings file (optional with --root) and the "
                    "assignments")
        ->required();
    add_root(set);

    init = app.add_subcommand("init", "write the default settings record");
    init->footer(ExitStatusHelp("the file exists and --force is not given"));
    init->add_option("FILE", values.words,
                     "settings file (optional with --root); '-' writes the record "
                     "to standard output")
        ->expected(0, 1);
    add_root(init);
    init->add_flag("--force", values.force, "overwrite an existing file");

    check = app.add_subcommand("check", "check a file against its headers' bounds");
    check->footer(
        "Lists the values outside their header's bounds (a text without its terminating zero "
        "counts as one).\n\n" +
        ExitStatusHelp("values out of bounds"));
    check
        ->add_option("FILE", values.words,
                     "settings file, '-' for standard input (optional with --root)")
        ->expected(0, 1);
    add_root(check);
  }
};

}  // namespace

int ConfigCommand(int argc, char** argv) {
  // The parser is built once per process. This call starts from empty values and a cleared parse.
  ConfigParser& parser = ReusedParser<ConfigParser>();
  if (auto status = ParseCommandLine(parser.app, argc, argv)) return *status;
  // Copied out, because the parser's values are reset by the next call.
  const std::string root = parser.values.root;
  const std::vector<std::string> words = parser.values.words;
  const bool as_json = parser.values.as_json, force = parser.values.force;
  const CLI::App *show = parser.show, *get = parser.get, *set = parser.set, *init = parser.init,
                 *check = parser.check;

  // show, check and init all take an optional FILE and no items. Only init passes `creating`, so
  // under --root a missing settings file is a place to write rather than an error.
  if (show->parsed() || check->parsed() || init->parsed()) {
    const std::string name = show->parsed() ? "show" : check->parsed() ? "check" : "init";
    auto split = SplitFile(name, root, words, 0, init->parsed());
    if (!split) return kExitBadFile;
    if (show->parsed()) return Show(root, split->file, as_json);
    if (check->parsed()) return Check(root, split->file);
    return Init(root, split->file, force);
  }
  if (get->parsed()) {
    auto split = SplitFile("get", root, words, 1, false);
    if (!split) return kExitBadFile;
    // Without --root, `get ITEM` takes ITEM as FILE and leaves nothing after it, which ends up
    // here as "ITEM is missing".
    if (split->rest.size() != 1) {
      std::cerr << "dorvel config get: ITEM is missing\n";
      return kExitBadFile;
    }
    return Get(root, split->file, split->rest.front());
  }
  if (set->parsed()) {
    auto split = SplitFile("set", root, words, 1, false);
    if (!split) return kExitBadFile;
    // Without --root a single word is taken as FILE, so `set settings.bcfg` with no assignment
    // stops here.
    if (split->rest.empty()) {
      std::cerr << "dorvel config set: no ITEM=VALUE given\n";
      return kExitBadFile;
    }
    return Set(root, split->file, split->rest);
  }
  // Fallback status for when none of the subcommand pointers reports being parsed.
  return kExitBadFile;
}

}  // namespace dorvel::tools
