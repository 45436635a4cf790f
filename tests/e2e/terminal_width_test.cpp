// Every message fits the terminal it goes to: findings, warnings, errors and
// summaries laid out to the terminal's width (80 columns when the output
// is a file), commands the user should type on lines of their own and
// whole, FILE:LINE: at the start of its line; data never wrapped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/phone_folder.h"
#include "support/small_phone.h"
#include "tools/wrapped_output.h"

namespace dorvel::test {
namespace {

bool HasLine(const std::string& text, const std::string& line) {
  for (std::string_view l : SplitLines(text))
    if (l == line) return true;
  return false;
}

// A phone with a mistake that makes long messages (the reminder folder
// without its trailing '\') and a reminder wider than a narrow terminal.
class TerminalWidth : public ::testing::Test {
 protected:
  void SetUp() override {
    SetText(p_.settings.fontpath_rmd, "4:\\font");
    p_.phone.Write(kReminders, "5.3:" + kLongReminder + "\n");
    p_.phone.Write(kSettings, SettingsFileBytes(p_.settings));
  }
  std::string Root() const { return p_.phone.root().string(); }
  // The fix check gives, as it is typed.
  std::string Fix() const {
    return "dorvel config set --root " + Root() +
           " '4:\\ZBin\\etc\\Dorvel_ex.bcfg' 'fontpath_rmd=4:\\font\\'";
  }

  const std::string kLongReminder = std::string(20, 'x') + " " + std::string(40, 'y') + " z";
  SmallPhone p_;
};

TEST_F(TerminalWidth, MessagesAreLaidOutToTheTerminalsWidth) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string head;  // starts a line, whatever the width: up to the first ": "
  };
  const std::vector<Case> cases = {
      {"check's findings and summary", {"check", "--root", Root(), "--date", kDay}, 1,
       "Remind font path (fontpath_rmd):"},
      {"run's warnings", {"run", "--root", Root(), "--date", kDay}, 0,
       "dorvel run:"},
      {"config's refusal",
       {"config", "set", "--root", Root(), "Numbers of Next Namedays=4"}, 1,
       "dorvel config:"},
  };
  for (int width : {40, 80, 132}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(width) + " columns");
      const RunResult r = RunDorvelOnTerminal(c.args, p_.phone.dir(), width);
      EXPECT_EQ(r.status, c.status) << r.out;
      EXPECT_EQ(LineTooWide(r.out, static_cast<std::size_t>(width)), "") << r.out;
      bool head = false;
      for (std::string_view line : SplitLines(r.out)) head |= line.rfind(c.head, 0) == 0;
      EXPECT_TRUE(head) << c.head << " starts no line of\n" << r.out;
    }
    // The fix stands whole on a line of its own; so does run's advice.
    const RunResult check =
        RunDorvelOnTerminal({"check", "--root", Root(), "--date", kDay}, p_.phone.dir(), width);
    EXPECT_TRUE(HasLine(check.out, "      " + Fix())) << check.out;
    const RunResult run =
        RunDorvelOnTerminal({"run", "--root", Root(), "--date", kDay}, p_.phone.dir(), width);
    EXPECT_TRUE(HasLine(run.out, "  dorvel check --root " + Root() + " --date " + kDay))
        << run.out;
  }
  // A wide terminal gets lines as wide as it: the refusal, 100 columns
  // long, is one line there and two in 80.
  const std::vector<std::string> set = {"config", "set", "--root", Root(), "maxPredict=4"};
  const RunResult wide = RunDorvelOnTerminal(set, p_.phone.dir(), 132);
  const RunResult narrow = RunDorvelOnTerminal(set, p_.phone.dir(), 80);
  EXPECT_LT(SplitLines(wide.out).size(), SplitLines(narrow.out).size()) << wide.out << narrow.out;
  bool longer_than_80 = false;
  for (std::string_view line : SplitLines(wide.out)) longer_than_80 |= tools::Columns(line) > 80;
  EXPECT_TRUE(longer_than_80) << wide.out;
}

TEST_F(TerminalWidth, DataIsNeverWrapped) {
  // What the phone draws, a setting's value, JSON: whole lines on any
  // terminal.
  const RunResult show = RunDorvelOnTerminal(
      {"days", "show", "--root", Root(), "--date", kDay, "--days", "0"}, p_.phone.dir(), 40);
  EXPECT_EQ(show.status, 0) << show.out;
  EXPECT_TRUE(HasLine(show.out, "-" + kLongReminder)) << show.out;
  const RunResult get = RunDorvelOnTerminal({"config", "get", "--root", Root(), "fontpath"},
                                            p_.phone.dir(), 20);
  EXPECT_EQ(get.out, "4:\\font\\\n");
  const RunResult json = RunDorvelOnTerminal(
      {"check", "--root", Root(), "--date", kDay, "--json"}, p_.phone.dir(), 40);
  const nlohmann::json report = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << json.out;
  ASSERT_FALSE(report["findings"].empty()) << json.out;
  EXPECT_EQ(report["findings"][0]["fix"], Fix());
}

// Not a terminal: 80 columns, the same layout.
TEST_F(TerminalWidth, AFileGetsEightyColumns) {
  const RunResult check = RunDorvel({"check", "--root", Root(), "--date", kDay}, p_.phone.dir());
  EXPECT_EQ(LineTooWide(check.out, 80), "") << check.out;
  EXPECT_TRUE(HasLine(check.out, "      " + Fix())) << check.out;
  EXPECT_EQ(RunDorvelOnTerminal({"check", "--root", Root(), "--date", kDay}, p_.phone.dir(), 80).out,
            check.out + check.err);
}

}  // namespace
}  // namespace dorvel::test
