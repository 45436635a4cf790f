// The command line every dorvel command shares, driven through the real
// command: the version, help in every form and at 80 columns, unknown words
// named as typed with the nearest valid one, the code-page names and their
// aliases, and the exit status of input that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/phone_folder.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;

// Every command with its subcommands ("" for the command itself).
const std::vector<std::pair<std::string, std::vector<std::string>>> kCommands = {
    {"check", {""}},
    {"run", {""}},
    {"view", {""}},
    {"font", {""}},
    {"config", {"", "show", "get", "set", "init", "check"}},
    {"days", {"", "show", "lint", "decode", "encode", "import"}},
};

RunResult Dorvel(const std::vector<std::string>& args, std::string_view input = {}) {
  // The folder is made on the first call and shared by every later call in this test program. It
  // is never deleted, so its directory stays valid until the program exits, even when tests run in
  // any order.
  static const PhoneFolder* folder = new PhoneFolder;  // lives as long as the test program
  return RunDorvel(args, folder->dir(), input);
}

// Builds the command line as a user would type it, for failure messages. For example, {"days",
// "show"} gives "dorvel days show".
std::string Line(const std::vector<std::string>& args) {
  std::string line = "dorvel";
  for (const std::string& a : args) line += " " + a;
  return line;
}

TEST(CommandLine, VersionIsTheProjectVersionEverywhere) {
  // The expected text comes from the DORVEL_VERSION macro, so the test follows whatever that macro
  // holds rather than a fixed number.
  const std::string expected = std::string("dorvel ") + DORVEL_VERSION + "\n";
  RunResult top = Dorvel({"--version"});
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(top.out, expected);
  // "--version" goes after the last word, so "config show" is checked as "dorvel config show
  // --version". The top-level command alone was checked above.
  for (const auto& [command, subs] : kCommands) {
    for (const std::string& sub : subs) {
      std::vector<std::string> args = {command};
      if (!sub.empty()) args.push_back(sub);
      args.push_back("--version");
      RunResult r = Dorvel(args);
      EXPECT_EQ(r.status, 0) << Line(args);
      EXPECT_EQ(r.out, expected) << Line(args);
    }
  }
}

TEST(CommandLine, HelpInEveryFormIsTheSameAndFitsEightyColumns) {
  RunResult top = Dorvel({"help"});
  EXPECT_EQ(top.status, 0);
  // "help" and "--help" must print the same bytes on standard output.
  EXPECT_EQ(top.out, Dorvel({"--help"}).out);
  // Each of these words must appear somewhere in the top-level help, including the pointer to
  // per-command help and the exit-status section.
  for (const char* word : {"check", "run", "view", "font", "config", "days", "help COMMAND", "--version",
                           "Exit status"})
    EXPECT_NE(top.out.find(word), std::string::npos) << word;

  // Three spellings of the same help are built for each pair. For config show they are "config
  // show --help", "help config show" and "config help show". For a command without a subcommand,
  // the subcommand word is simply left out of all three.
  for (const auto& [command, subs] : kCommands) {
    for (const std::string& sub : subs) {
      std::vector<std::string> with_option = {command};
      std::vector<std::string> with_help = {"help", command};
      std::vector<std::string> inside = {command, "help"};
      if (!sub.empty()) {
        with_option.push_back(sub);
        with_help.push_back(sub);
        inside.push_back(sub);
      }
      with_option.push_back("--help");
      // The --help form is the reference that the other two spellings must match byte for byte.
      const RunResult expected = Dorvel(with_option);
      // The trace stays active for the rest of this loop pass, so every failure below names the
      // command line.
      SCOPED_TRACE(Line(with_option));
      // The usage line must name the command and subcommand, e.g. "Usage: dorvel config show".
      // When the subcommand is "", it is just "Usage: dorvel config".
      ASSERT_EQ(expected.status, 0);
      EXPECT_NE(expected.out.find("Usage: dorvel " + command + (sub.empty() ? "" : " " + sub)),
                std::string::npos)
          << expected.out;
      EXPECT_NE(expected.out.find("Exit status"), std::string::npos) << expected.out;
      // The other two spellings must also exit with 0 and print exactly the reference text. Their
      // standard error is shown if either fails.
      for (const auto& args : {with_help, inside}) {
        RunResult r = Dorvel(args);
        EXPECT_EQ(r.status, 0) << Line(args) << ": " << r.err;
        EXPECT_EQ(r.out, expected.out) << Line(args);
      }
      std::istringstream lines(expected.out);
      for (std::string line; std::getline(lines, line);) {
        // Columns, not bytes: the help holds a few non-ASCII characters.
        std::size_t columns = 0;
        // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted, so a two-byte
        // "á" (0xC3 0xA1) adds one column. A line of exactly 80 columns still passes.
        for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
        EXPECT_LE(columns, 80u) << line;
      }
    }
  }
}

TEST(CommandLine, UnknownWordsAreNamedWithTheNearestValidOne) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each misspelt word is echoed as typed. Words that parsed correctly before it do not change the
  // message: in "--root=phone --scirpt=x" only the name before "=" is reported. The two code-page
  // cases match only the tail of the message, so any prefix is allowed.
  const std::vector<Case> cases = {
      {{"rnu"}, "dorvel: unknown command 'rnu'; did you mean 'run'?"},
      {{"--verison"}, "dorvel: unknown option '--verison'; did you mean '--version'?"},
      {{"help", "dasy"}, "dorvel: unknown command 'dasy'; did you mean 'days'?"},
      {{"run", "--rot", "phone"}, "dorvel run: unknown option '--rot'; did you mean '--root'?"},
      {{"run", "--root=phone", "--scirpt=x"},
       "dorvel run: unknown option '--scirpt'; did you mean '--script'?"},
      {{"veiw"}, "dorvel: unknown command 'veiw'; did you mean 'view'?"},
      {{"view", "--zom", "3"}, "dorvel view: unknown option '--zom'; did you mean '--zoom'?"},
      {{"config", "sho"}, "dorvel config: unknown subcommand 'sho'; did you mean 'show'?"},
      {{"config", "help", "chek"}, "dorvel config: unknown subcommand 'chek'; did you mean 'check'?"},
      {{"days", "lnit", "x.cfg"}, "dorvel days: unknown subcommand 'lnit'; did you mean 'lint'?"},
      {{"days", "lint", "--codepag", "cz", "x.cfg"},
       "dorvel days lint: unknown option '--codepag'; did you mean '--codepage'?"},
      {{"days", "show", "--root", "x", "--day", "2"},
       "dorvel days show: unknown option '--day'; did you mean '--days'?"},
      {{"font", "--colour", "FFFFFF"}, "dorvel font: unknown option '--colour'; did you mean '--color'?"},
      {{"days", "decode", "--codepage", "cz-sk", "-", "-"},
       "unknown code page 'cz-sk'; did you mean 'cz/sk'?"},
      {{"days", "decode", "--codepage", "rus", "-", "-"}, "did you mean 'ru'?"},
      {{"days"}, "dorvel days: a subcommand is required: show, lint, decode, encode, import"},
      {{"config"}, "dorvel config: a subcommand is required: show, get, set, init, check"},
      {{"run", "help", "x"}, "dorvel run: 'x': dorvel run has no subcommands"},
      {{"days", "show", "extra", "--root", "x"}, "dorvel days show: unexpected argument 'extra'"},
  };
  // Every case is a usage error: status 2, the message somewhere on standard error, and nothing at
  // all on standard output.
  for (const Case& c : cases) {
    RunResult r = Dorvel(c.args);
    EXPECT_EQ(r.status, 2) << Line(c.args);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << Line(c.args) << ": " << r.err;
    EXPECT_EQ(r.out, "") << Line(c.args);
  }
  // A word far from every name gets no guess.
  RunResult far = Dorvel({"config", "frobnicate"});
  EXPECT_EQ(far.status, 2);
  EXPECT_EQ(far.err.find("did you mean"), std::string::npos) << far.err;
}

TEST(CommandLine, CodePagesGoByEveryNameOfTheSetting) {
  // 0xE1 is á in the CZ/SK file code page and с in RU/Int's.
  const std::string file = "1.1:\xE1\n";
  // The input is fed on standard input and decoded to standard output ("-" for both). Each single
  // byte must come out as the character the chosen page gives it.
  const RunResult cz = Dorvel({"days", "decode", "--codepage", "cz", "-", "-"}, file);
  const RunResult ru = Dorvel({"days", "decode", "--codepage", "ru", "-", "-"}, file);
  ASSERT_EQ(cz.status, 0) << cz.err;
  ASSERT_EQ(ru.status, 0) << ru.err;
  EXPECT_EQ(cz.out, "1.1:á\n");
  EXPECT_EQ(ru.out, "1.1:с\n");
  // The aliases and different letter cases must all give the CZ/SK output: "sk", "cs", "cz/sk",
  // "CZ/SK" and "Cz".
  for (const char* name : {"sk", "cs", "cz/sk", "CZ/SK", "Cz"}) {
    RunResult r = Dorvel({"days", "decode", "--codepage", name, "-", "-"}, file);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out, cz.out) << name;
  }
  // The same applies to RU/Int: "int", "ru/int", "RU/Int" and "RU" must all give the RU output.
  for (const char* name : {"int", "ru/int", "RU/Int", "RU"}) {
    RunResult r = Dorvel({"days", "decode", "--codepage", name, "-", "-"}, file);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out, ru.out) << name;
  }
  // Each help that takes a code page names the code pages it reads and draws.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"days", "decode", "--help"}, {"days", "lint", "--help"},
        {"days", "import", "--help"}, {"font", "--help"}}) {
    // Each of these helps must name both Windows pages and both file pages.
    RunResult r = Dorvel(args);
    for (const char* page : {"Windows-1250", "Windows-1251", "CZ/SK", "RU/Int"})
      EXPECT_NE(r.out.find(page), std::string::npos) << Line(args) << ": " << page;
  }
  // Only the decode help is required to mention code page 866.
  RunResult days = Dorvel({"days", "decode", "--help"});
  EXPECT_NE(days.out.find("code page 866"), std::string::npos) << days.out;
}

// Every path here contains "missing". Finding that word on standard error checks that the message
// names the input that could not be read, not just that the command failed.
TEST(CommandLine, InputThatCannotBeReadIsStatusTwoInEveryCommand) {
  const std::vector<std::vector<std::string>> cases = {
      {"check", "--root", "missing-folder"},
      {"run", "--root", "missing-folder"},
      {"run", "--root", ".", "--script", "missing.txt"},
      {"font", "--ttf", "missing.ttf", "--codepage", "cz", "--out", "out"},
      {"config", "show", "missing.bcfg"},
      {"config", "check", "missing.bcfg"},
      {"config", "get", "missing.bcfg", "maxPredict"},
      {"config", "set", "missing.bcfg", "maxPredict=1"},
      {"days", "show", "--root", "missing-folder"},
      {"days", "lint", "missing.cfg"},
      {"days", "decode", "--codepage", "cz", "missing.cfg", "-"},
      {"days", "encode", "--codepage", "cz", "missing.txt", "-"},
      {"days", "import", "--codepage", "cz", "missing.calendar"},
  };
  for (const auto& args : cases) {
    RunResult r = Dorvel(args);
    EXPECT_EQ(r.status, 2) << Line(args) << ": " << r.err;
    EXPECT_NE(r.err.find("missing"), std::string::npos) << Line(args) << ": " << r.err;
  }
}

}  // namespace
}  // namespace dorvel::test
