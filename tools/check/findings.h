// The findings of dorvel check: what is wrong with a phone folder, which
// setting or file it concerns, on which days it shows and how to fix it,
// printed for people or as JSON for machines.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dorvel::tools::check {

enum class Severity {
  kNote,     // worth knowing; the screen is as the user meant it
  kWarning,  // the screen is wrong or blank on some day
  kError,    // an input the program cannot read as meant (unreadable, not well-formed)
};

const char* SeverityName(Severity severity);

struct Finding {
  Severity severity = Severity::kWarning;
  std::string id;       // stable, for machines: "font-folder-missing"
  std::string file;     // phone path of the file concerned
  int line = 0;         // its line, in a day file
  std::string setting;  // the value's name ("fontpath")
  std::string label;    // the setting's label in the settings file ("font path")
  std::string message;  // what is wrong, the same on every day it shows
  std::string detail;   // an example, from the first day it shows on
  std::string fix;      // how to fix it: a command, or what to do
  std::vector<std::string> dates;  // YYYY-MM-DD; empty when it does not depend on the day
};

class Findings {
 public:
  // Adds a finding. One that differs from an earlier one only in its dates
  // and detail is folded into it: its dates are added to the earlier's.
  void Add(Finding finding);

  const std::vector<Finding>& all() const { return findings_; }
  // The fix of the finding at `index` of all(), once it has been tried.
  void SetFix(std::size_t index, std::string fix) { findings_.at(index).fix = std::move(fix); }
  int Count(Severity severity) const;
  // 0 clean (notes at most), 1 warnings, 2 errors.
  int ExitStatus() const;

  // One finding after another, "FILE:LINE: LABEL (NAME): SEVERITY: MESSAGE"
  // with its days, example and fix indented below; `days_checked` turns a
  // finding that shows on all of them into "on every day checked".
  void Print(std::ostream& out, std::size_t days_checked) const;
  nlohmann::ordered_json Json() const;

 private:
  std::vector<Finding> findings_;
};

// A word for a POSIX shell: as it is when it holds only safe characters,
// else in single quotes.
std::string ShellWord(const std::string& word);

}  // namespace dorvel::tools::check
