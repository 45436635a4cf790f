// Collecting, folding and printing the findings of dorvel check.
#include "tools/check/findings.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

namespace dorvel::tools::check {
namespace {

// Days listed in full before the rest is counted.
constexpr std::size_t kDatesShown = 5;

// Findings with equal keys are one finding and are folded together. Dates, detail and label are
// left out of the key, so they never keep two findings apart.
auto Key(const Finding& f) {
  return std::tie(f.severity, f.id, f.file, f.line, f.setting, f.message, f.fix);
}

// For 10 days checked: a finding on all 10 gives "on every day checked". One on 7 gives "on 7
// days: " with the first five dates and " and 2 more". A finding on one date gives "on " and that
// date.
std::string Days(const std::vector<std::string>& dates, std::size_t days_checked) {
  if (dates.size() == days_checked && days_checked > 1) return "on every day checked";
  std::string out = dates.size() == 1 ? "on " : "on " + std::to_string(dates.size()) + " days: ";
  for (std::size_t i = 0; i < dates.size() && i < kDatesShown; ++i)
    out += (i ? ", " : "") + dates[i];
  if (dates.size() > kDatesShown) out += " and " + std::to_string(dates.size() - kDatesShown) + " more";
  return out;
}

// Equal keys give equal hashes; the dates and detail are not part of it.
std::size_t KeyHash(const Finding& f) {
  // It hashes exactly the fields Key compares, so findings with equal keys always share a bucket
  // in index_.
  std::size_t h = std::hash<int>{}(static_cast<int>(f.severity));
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(f.id));
  mix(std::hash<std::string>{}(f.file));
  mix(std::hash<int>{}(f.line));
  mix(std::hash<std::string>{}(f.setting));
  mix(std::hash<std::string>{}(f.message));
  mix(std::hash<std::string>{}(f.fix));
  return h;
}

}  // namespace

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kNote: return "note";
    case Severity::kWarning: return "warning";
    case Severity::kError: return "error";
  }
  // Reached only for a value outside the three enumerators.
  return "warning";
}

// A word of only letters, digits and the listed punctuation comes back bare. Any other word, the
// empty one included, is put in single quotes, each quote inside written as '\'', so "it's"
// becomes 'it'\''s'.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-./=,:+@%").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void Findings::Add(Finding finding) {
  // A day file can make hundreds of thousands of findings: the earlier one
  // to fold into is looked up by its key's hash, not searched for.
  const std::size_t hash = KeyHash(finding);
  // Different keys can share a hash, so each candidate is compared by its full key. The first
  // equal one gains only the dates it lacks, in arrival order, and takes the detail only if it has
  // none.
  for (auto [it, end] = index_.equal_range(hash); it != end; ++it) {
    Finding& f = findings_[it->second];
    if (Key(f) != Key(finding)) continue;
    for (std::string& d : finding.dates)
      if (std::find(f.dates.begin(), f.dates.end(), d) == f.dates.end()) f.dates.push_back(std::move(d));
    if (f.detail.empty()) f.detail = std::move(finding.detail);
    return;
  }
  // index_ maps a key's hash to the finding's position in findings_.
  index_.emplace(hash, findings_.size());
  findings_.push_back(std::move(finding));
}

// The fix is part of the key, so the entry under the old hash is removed and the finding is
// indexed again under the new one. Otherwise later Adds would look it up under a stale hash. at()
// throws std::out_of_range for a bad index.
void Findings::SetFix(std::size_t index, std::string fix) {
  Finding& f = findings_.at(index);
  for (auto [it, end] = index_.equal_range(KeyHash(f)); it != end; ++it) {
    if (it->second != index) continue;
    index_.erase(it);
    break;
  }
  f.fix = std::move(fix);
  index_.emplace(KeyHash(f), index);
}

void Findings::AddReplayed(Replay replay) {
  // The replay is placed at the current end of findings_, so it is printed after the findings
  // added so far and before any added later. Its counts by severity are taken once here, by
  // running it through VisitFolded, so Count never runs it again.
  Replayed r{findings_.size(), std::move(replay), {}};
  VisitFolded(r.replay, [&r](const Finding& f) { ++r.counts[static_cast<std::size_t>(f.severity)]; });
  replayed_.push_back(std::move(r));
}

// i runs up to size inclusive, so replays placed after other's last finding move too. Each replay
// is rebased to this object's size at the point its neighbouring finding is added, which keeps the
// same order even when Adds fold. other is left empty.
void Findings::Append(Findings&& other) {
  auto next = other.replayed_.begin();
  for (std::size_t i = 0; i <= other.findings_.size(); ++i) {
    for (; next != other.replayed_.end() && next->at == i; ++next) {
      next->at = findings_.size();
      replayed_.push_back(std::move(*next));
    }
    if (i < other.findings_.size()) Add(std::move(other.findings_[i]));
  }
  other = Findings();
}

// Only consecutive findings of one file and line are folded, so memory holds one line's findings.
// The same finding coming back after another line is visited again. The last run is flushed after
// the replay returns.
void Findings::VisitFolded(const Replay& replay, const Visitor& visit) {
  // The findings of one file and line, folded, until another line comes.
  std::vector<Finding> run;
  replay([&](const Finding& finding) {
    if (!run.empty() && (run.front().file != finding.file || run.front().line != finding.line)) {
      for (const Finding& f : run) visit(f);
      run.clear();
    }
    for (Finding& f : run) {
      if (Key(f) != Key(finding)) continue;
      for (const std::string& d : finding.dates)
        if (std::find(f.dates.begin(), f.dates.end(), d) == f.dates.end()) f.dates.push_back(d);
      if (f.detail.empty()) f.detail = finding.detail;
      return;
    }
    run.push_back(finding);
  });
  for (const Finding& f : run) visit(f);
}

void Findings::ForEach(const Visitor& visit) const {
  auto next = replayed_.begin();
  // Replays placed at position i are visited before findings_[i]; the extra pass at i == size
  // visits those placed after the last finding.
  for (std::size_t i = 0; i <= findings_.size(); ++i) {
    for (; next != replayed_.end() && next->at == i; ++next) VisitFolded(next->replay, visit);
    if (i < findings_.size()) visit(findings_[i]);
  }
}

// Stored findings are counted one by one; each replay adds the counts taken when it was added.
int Findings::Count(Severity severity) const {
  int count = static_cast<int>(std::count_if(
      findings_.begin(), findings_.end(), [&](const Finding& f) { return f.severity == severity; }));
  for (const Replayed& r : replayed_) count += r.counts[static_cast<std::size_t>(severity)];
  return count;
}

int Findings::ExitStatus() const {
  if (Count(Severity::kError) > 0) return 2;
  if (Count(Severity::kWarning) > 0) return 1;
  return 0;
}

// Each finding is written as "file:line: label (setting): severity: message". The line number is
// left out when not positive, and a label or setting alone stands bare. Days, detail and fix
// follow on lines indented four columns.
void Findings::Print(std::ostream& out, std::size_t days_checked) const {
  ForEach([&](const Finding& f) {
    if (!f.file.empty()) out << f.file << (f.line > 0 ? ":" + std::to_string(f.line) : "") << ": ";
    if (!f.label.empty() || !f.setting.empty())
      out << (f.label.empty() ? f.setting : f.label + " (" + f.setting + ")") << ": ";
    out << SeverityName(f.severity) << ": " << f.message << "\n";
    // With one day checked the day goes without saying.
    if (!f.dates.empty() && days_checked > 1) out << "    " << Days(f.dates, days_checked) << "\n";
    if (!f.detail.empty()) out << "    " << f.detail << "\n";
    if (!f.fix.empty()) out << "    fix: " << f.fix << "\n";
  });
}

// Empty strings and a line that is not positive become null, so readers see a missing field as
// null rather than as empty or zero.
nlohmann::ordered_json Findings::Json(const Finding& f) {
  using json = nlohmann::ordered_json;
  json j;
  j["severity"] = SeverityName(f.severity);
  j["id"] = f.id;
  j["file"] = f.file.empty() ? json(nullptr) : json(f.file);
  j["line"] = f.line > 0 ? json(f.line) : json(nullptr);
  j["setting"] = f.setting.empty() ? json(nullptr) : json(f.setting);
  j["label"] = f.label.empty() ? json(nullptr) : json(f.label);
  j["message"] = f.message;
  j["detail"] = f.detail.empty() ? json(nullptr) : json(f.detail);
  j["fix"] = f.fix.empty() ? json(nullptr) : json(f.fix);
  j["dates"] = f.dates;
  return j;
}

// The findings are written one by one into the place of the empty array ending head, so the whole
// document is never built in memory. A head with any other ending is written unchanged, and with
// no findings head is written as it is.
void PrintJsonWithFindings(std::ostream& out, const std::string& head, const Findings& findings) {
  constexpr std::string_view kEmpty = "[]\n}";
  const std::string_view text(head);
  if (!text.ends_with(kEmpty)) {  // not the form this is for: as it is
    out << head << "\n";
    return;
  }
  bool first = true;
  findings.ForEach([&](const Finding& f) {
    if (first) out << text.substr(0, text.size() - kEmpty.size()) << "[";
    out << (first ? "\n" : ",\n");
    first = false;
    // An element of an array that is a member of the top object: two
    // levels in, its lines indented by four more.
    const std::string element = Findings::Json(f).dump(2);
    std::size_t from = 0;
    while (from < element.size()) {
      // find gives npos on the last line, which min turns into the end of the element; from then
      // steps past the line end.
      const std::size_t end = std::min(element.find('\n', from), element.size());
      out << "    " << std::string_view(element).substr(from, end - from);
      if (end < element.size()) out << "\n";
      from = end + 1;
    }
  });
  if (first) out << head << "\n";
  else out << "\n  ]\n}\n";
}

}  // namespace dorvel::tools::check
