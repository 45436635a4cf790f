// One process that runs the dorvel commands one after another, as the
// fuzzer and a test program do: each command makes its parser once and
// reuses it, and no call may see what an earlier one was given. Every call
// here must end as the same command line does in a fresh dorvel (whose
// standard error is laid out for a terminal; the messages are compared).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "settings/settings.h"
#include "support/phone_folder.h"
#include "support/settings_bytes.h"

namespace dorvel {
namespace {

using test::PhoneFolder;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The command line (without "dorvel") run in this process.
Outcome InProcess(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  const std::string& name = args.front();
  Outcome outcome;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  if (name == "run")
    outcome.status = tools::RunCommand(argc, argv.data());
  else if (name == "config")
    outcome.status = tools::ConfigCommand(argc, argv.data());
  else if (name == "days")
    outcome.status = tools::DaysCommand(argc, argv.data());
  else if (name == "check")
    outcome.status = tools::CheckCommand(argc, argv.data());
  outcome.out = testing::internal::GetCapturedStdout();
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

std::string Line(const std::vector<std::string>& args) {
  std::string line = "dorvel";
  for (const std::string& a : args) line += " " + a;
  return line;
}

TEST(CommandReuse, NoCallSeesWhatAnEarlierOneWasGiven) {
  PhoneFolder phone;
  phone.Write("4:\\ZBin\\etc\\Dorvel_ex.bcfg", test::SettingsFileBytes(kDefaultSettings));
  phone.Write("4:\\ZBin\\etc\\jmena.cfg", "1.1:Nový rok\n2.1:Karina\n3.1:Radmila\n");
  const std::string root = phone.root().string();
  const std::string settings = phone.HostPath("4:\\ZBin\\etc\\Dorvel_ex.bcfg").string();
  const std::string names = phone.HostPath("4:\\ZBin\\etc\\jmena.cfg").string();

  // Each line gives an option, a flag or a subcommand that the line after
  // it leaves out (or a misspelt word after one that parsed): a value kept
  // from the call before shows in the output or the status.
  const std::vector<std::vector<std::string>> lines = {
      {"check", "--root", root, "--date", "2026-01-02", "--json", "--year"},
      {"check", "--root", root, "--date", "2026-01-02"},
      {"check", "--root", root, "--jsn"},
      {"config", "show", "--root", root, "--json"},
      {"config", "show", settings},
      {"config", "get", settings, "maxPredict"},
      {"config", "check", settings},
      {"config", "sho", settings},
      {"days", "lint", "--quiet", "--days", "3", names},
      {"days", "lint", names},
      {"days", "show", "--root", root, "--date", "2026-01-01", "--days", "2", "--by-day"},
      {"days", "show", "--root", root, "--date", "2026-01-01"},
      {"days", "decode", "--codepage", "cz", "--to", "cp1250", names, "-"},
      {"days", "decode", "--codepage", "cz", names, "-"},
      {"days", "decode", names, "-"},
      {"run", "--root", root, "--date", "2026-01-02", "--trace", "-"},
      {"run", "--root", root, "--date", "2026-01-02"},
      {"run", "--date", "2026-01-02"},
  };
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(Line(args));
    const Outcome here = InProcess(args);
    const test::RunResult fresh = test::RunDorvel(args, phone.dir());
    EXPECT_EQ(here.status, fresh.status);
    EXPECT_EQ(here.out, fresh.out);
    EXPECT_EQ(test::Unwrapped(here.err), fresh.err);  // the command laid it out for a terminal
  }
}

}  // namespace
}  // namespace dorvel
