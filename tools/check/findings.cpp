// Collecting, folding and printing the findings of dorvel check.
#include "tools/check/findings.h"

#include <algorithm>
#include <tuple>

namespace dorvel::tools::check {
namespace {

// Days listed in full before the rest is counted.
constexpr std::size_t kDatesShown = 5;

auto Key(const Finding& f) {
  return std::tie(f.severity, f.id, f.file, f.line, f.setting, f.message, f.fix);
}

std::string Days(const std::vector<std::string>& dates, std::size_t days_checked) {
  if (dates.size() == days_checked && days_checked > 1) return "on every day checked";
  std::string out = dates.size() == 1 ? "on " : "on " + std::to_string(dates.size()) + " days: ";
  for (std::size_t i = 0; i < dates.size() && i < kDatesShown; ++i)
    out += (i ? ", " : "") + dates[i];
  if (dates.size() > kDatesShown) out += " and " + std::to_string(dates.size() - kDatesShown) + " more";
  return out;
}

}  // namespace

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kNote: return "note";
    case Severity::kWarning: return "warning";
    case Severity::kError: return "error";
  }
  return "warning";
}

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
  for (Finding& f : findings_) {
    if (Key(f) != Key(finding)) continue;
    for (std::string& d : finding.dates)
      if (std::find(f.dates.begin(), f.dates.end(), d) == f.dates.end()) f.dates.push_back(std::move(d));
    if (f.detail.empty()) f.detail = std::move(finding.detail);
    return;
  }
  findings_.push_back(std::move(finding));
}

int Findings::Count(Severity severity) const {
  return static_cast<int>(std::count_if(findings_.begin(), findings_.end(),
                                        [&](const Finding& f) { return f.severity == severity; }));
}

int Findings::ExitStatus() const {
  if (Count(Severity::kError) > 0) return 2;
  if (Count(Severity::kWarning) > 0) return 1;
  return 0;
}

void Findings::Print(std::ostream& out, std::size_t days_checked) const {
  for (const Finding& f : findings_) {
    if (!f.file.empty()) out << f.file << (f.line > 0 ? ":" + std::to_string(f.line) : "") << ": ";
    if (!f.label.empty() || !f.setting.empty())
      out << (f.label.empty() ? f.setting : f.label + " (" + f.setting + ")") << ": ";
    out << SeverityName(f.severity) << ": " << f.message << "\n";
    // With one day checked the day goes without saying.
    if (!f.dates.empty() && days_checked > 1) out << "    " << Days(f.dates, days_checked) << "\n";
    if (!f.detail.empty()) out << "    " << f.detail << "\n";
    if (!f.fix.empty()) out << "    fix: " << f.fix << "\n";
  }
}

nlohmann::ordered_json Findings::Json() const {
  using json = nlohmann::ordered_json;
  json list = json::array();
  for (const Finding& f : findings_) {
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
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace dorvel::tools::check
