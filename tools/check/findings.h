// The findings of dorvel check: what is wrong with a phone folder, which
// setting or file it concerns, on which days it shows and how to fix it,
// printed for people or as JSON for machines.
#pragma once

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <unordered_map>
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
  using Visitor = std::function<void(const Finding&)>;
  // Hands each of a source's findings to its argument, in order, the same
  // ones every time it is called.
  using Replay = std::function<void(const Visitor&)>;

  // Adds a finding. One that differs from an earlier one only in its dates
  // and detail is folded into it: its dates are added to the earlier's.
  void Add(Finding finding);
  // Adds the findings of a source too large to hold (a day file of 200 MB
  // may warn on every one of its millions of lines): they are made again
  // each time they are read, where they were added among the others. They
  // fold among themselves only, and a source gives findings that fold one
  // right after another (on the same file and line), as a scan of a file
  // does. `replay` is called once here, to count them.
  void AddReplayed(Replay replay);
  // Adds `other`'s findings after these, as Add and AddReplayed would.
  void Append(Findings&& other);

  // The findings added one by one (those of AddReplayed are not there).
  const std::vector<Finding>& all() const { return findings_; }
  // The fix of the finding at `index` of all(), once it has been tried.
  void SetFix(std::size_t index, std::string fix);

  // Every finding in order, folded.
  void ForEach(const Visitor& visit) const;
  int Count(Severity severity) const;
  // 0 clean (notes at most), 1 warnings, 2 errors.
  int ExitStatus() const;

  // One finding after another, "FILE:LINE: LABEL (NAME): SEVERITY: MESSAGE"
  // with its days, example and fix indented below; `days_checked` turns a
  // finding that shows on all of them into "on every day checked".
  void Print(std::ostream& out, std::size_t days_checked) const;
  static nlohmann::ordered_json Json(const Finding& f);

 private:
  struct Replayed {
    std::size_t at;  // comes before findings_[at]
    Replay replay;
    std::array<int, 3> counts;  // by severity
  };
  static void VisitFolded(const Replay& replay, const Visitor& visit);

  std::vector<Finding> findings_;
  std::unordered_multimap<std::size_t, std::size_t> index_;  // key's hash -> place in findings_
  std::vector<Replayed> replayed_;
};

// Prints `head` (an object dumped with an indent of 2 whose last member is
// an empty "findings" array) with that array holding `findings`, written
// one after another: as nlohmann's dump of the whole would, without it.
void PrintJsonWithFindings(std::ostream& out, const std::string& head, const Findings& findings);

// A word for a POSIX shell: as it is when it holds only safe characters,
// else in single quotes.
std::string ShellWord(const std::string& word);

}  // namespace dorvel::tools::check
