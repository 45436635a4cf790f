// Bad input for every command, as a user or a hostile file gives it: a
// folder where a file belongs, a file whose reading fails, standard input
// that is a folder or fails, chains of symbolic links as host paths, and a
// file system with no room left. Each has one defined outcome: a message
// that names the problem, its exit status, and nothing lost or left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "launcher.h"
#include "settings/settings.h"
#include "support/phone_folder.h"
#include "support/settings_bytes.h"
#include "support/small_phone.h"

extern char** environ;

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSettings4 = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";

// A file that opens but whose reading fails, whoever runs the test (root
// reads files whatever their permission bits): the reader's own memory at
// address 0, which is never mapped, gives an I/O error.
const fs::path kUnreadable = "/proc/self/mem";

std::string DefaultBytes() { return SettingsFileBytes(kDefaultSettings); }

// Everything under `dir` but the phone folder: each entry's kind and, for a
// file, its bytes; for a link, where it points.
std::map<std::string, std::string> Snapshot(const fs::path& dir, const fs::path& skip) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (path == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = path.lexically_relative(dir).string();
    if (it->is_symlink(ec))
      entries[name] = "link to " + fs::read_symlink(path, ec).string();
    else if (it->is_directory(ec))
      entries[name] = "folder";
    else
      entries[name] = "file " + ReadHostFile(path);
  }
  return entries;
}

// The host files and folders the cases name, beside a phone folder.
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path d = phone_.dir();
    fs::create_directories(d / "folder");
    WriteHostFile(d / "s.bcfg", DefaultBytes());
    WriteHostFile(d / "days.txt", "5.3:Kazimír\n");
    WriteHostFile(d / "names.cfg", "5.3:Kazimir\n");
    WriteHostFile(d / "dates.cfg", "31.2.:Kazimir\n5/3:Anna\n2026-03-05:Bob\n5.3 Eva\n");
    WriteHostFile(d / "put-folder.txt", "start\nput 4:\\ZBin\\etc\\x folder\nclose\n");
    WriteHostFile(d / "put-zero.txt", "start\nput 4:\\ZBin\\etc\\x /dev/zero\nclose\n");
    WriteHostFile(d / "delete-folder.txt", "start\ndelete 4:\\ZBin\\etc\nclose\n");
    WriteHostFile(d / "announce-first.txt", "announce\nstart\nclose\n");
    WriteHostFile(d / "screenshot-out.txt", "start\nscreenshot -\nclose\n");
    WriteHostFile(d / "screenshots-out.txt",
                  "start\nscreenshot -\ntick\nscreenshot /dev/stdout\nclose\n");
    phone_.MakeFolder("4:\\ZBin\\etc");
  }

  std::string Dir() const { return phone_.dir().string(); }
  std::string Root() const { return phone_.root().string(); }

  PhoneFolder phone_;
};

// Standard input: empty, a folder, open but not for reading, or endless
// (/dev/zero); or the command run on a terminal (standard input and output
// both).
enum class Stdin { kEmpty, kFolder, kUnreadable, kZero, kTerminal };

struct Case {
  std::vector<std::string> args;  // "ROOT" stands for the phone folder
  Stdin input;
  int status;
  std::string says;  // on standard error
  std::string never_says = {};  // a hint that would mislead, not said
  std::vector<std::string> unset = {};  // environment variables left out
};

// No display of any kind: no X11, no Wayland, no video driver named.
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

TEST_F(BadInput, EveryCommandRefusesWithAMessageAndLeavesNothingBehind) {
  const std::string bad = kUnreadable.string();
  const std::vector<Case> cases = {
      // dorvel run
      {{"run", "--root", "ROOT", "--script", "folder"}, Stdin::kEmpty, 2,
       "cannot read the script: folder: is a folder"},
      {{"run", "--root", "ROOT", "--script", bad}, Stdin::kEmpty, 2,
       "cannot read the script: " + bad + ": reading failed"},
      {{"run", "--root", "ROOT", "--script", "-"}, Stdin::kFolder, 2,
       "standard input: is a folder"},
      {{"run", "--root", "ROOT", "--script", "-"}, Stdin::kUnreadable, 2,
       "standard input: reading failed"},
      {{"run", "--root", "s.bcfg"}, Stdin::kEmpty, 2, "is not a folder"},
      // An output that cannot be written is a step that failed.
      {{"run", "--root", "ROOT", "--trace", "folder"}, Stdin::kEmpty, 1,
       "cannot write the trace: folder: is a folder"},
      {{"run", "--root", "ROOT", "--screenshot", "folder"}, Stdin::kEmpty, 1,
       "cannot write the screenshot: folder: is a folder"},
      {{"run", "--root", "ROOT", "--script", "put-folder.txt"}, Stdin::kEmpty, 2,
       "put-folder.txt:2: host file 'folder' is a folder"},
      {{"run", "--root", "ROOT", "--script", "delete-folder.txt"}, Stdin::kEmpty, 1,
       "delete-folder.txt:2: cannot delete '4:\\ZBin\\etc': it is a folder"},
      {{"run", "--root", "ROOT", "--script", "announce-first.txt"}, Stdin::kEmpty, 2,
       "announce-first.txt:1: 'announce' before 'start'"},
      // dorvel view with no display: said at once, before the program runs
      {{"view", "--root", "ROOT"}, Stdin::kEmpty, 1,
#if DORVEL_WITH_VIEW
       "dorvel view: cannot open a window: there is no display: DISPLAY and WAYLAND_DISPLAY are "
       "not set",
#else
       "dorvel view: cannot open a window: this dorvel was built without the window",
#endif
       "", kNoDisplay},
      // dorvel config
      {{"config", "show", "folder"}, Stdin::kEmpty, 2, "folder: is a folder"},
      {{"config", "show", bad, "--json"}, Stdin::kEmpty, 2, "reading failed"},
      {{"config", "check", "folder"}, Stdin::kEmpty, 2, "is a folder"},
      {{"config", "check", bad}, Stdin::kEmpty, 2, "reading failed"},
      {{"config", "get", bad, "maxPredict"}, Stdin::kEmpty, 2, "reading failed"},
      {{"config", "set", "folder", "maxPredict=1"}, Stdin::kEmpty, 2, "is a folder"},
      {{"config", "set", bad, "maxPredict=1"}, Stdin::kEmpty, 2, "reading failed"},
      {{"config", "init", "--force", "folder"}, Stdin::kEmpty, 1, "folder: is a folder"},
      // dorvel days
      {{"days", "show", "--root", "s.bcfg"}, Stdin::kEmpty, 2, ""},
      {{"days", "lint", "folder"}, Stdin::kEmpty, 2, "is a folder"},
      {{"days", "lint", bad}, Stdin::kEmpty, 2, "reading failed"},
      {{"days", "decode", "--codepage", "cz", "folder", "out.txt"}, Stdin::kEmpty, 2,
       "is a folder"},
      {{"days", "decode", "--codepage", "cz", bad, "out.txt"}, Stdin::kEmpty, 2,
       "reading failed"},
      {{"days", "decode", "--codepage", "cz", "-", "out.txt"}, Stdin::kFolder, 2,
       "standard input: is a folder"},
      {{"days", "decode", "--codepage", "ru", "-", "-"}, Stdin::kUnreadable, 2,
       "standard input: reading failed"},
      {{"days", "encode", "--codepage", "cz", "-", "out.cfg"}, Stdin::kFolder, 2,
       "standard input: is a folder"},
      {{"days", "encode", "--codepage", "cz", "-", "-"}, Stdin::kUnreadable, 2,
       "standard input: reading failed"},
      // An output that cannot be written is a step that failed.
      {{"days", "encode", "--codepage", "cz", "days.txt", "folder"}, Stdin::kEmpty, 1,
       "folder: is a folder"},
      {{"days", "import", "--codepage", "cz", "folder"}, Stdin::kEmpty, 2, "is a folder"},
      {{"days", "import", "--codepage", "cz", bad}, Stdin::kEmpty, 2, "reading failed"},
      {{"days", "import", "--codepage", "cz", "-"}, Stdin::kFolder, 2,
       "standard input: is a folder"},
      {{"days", "import", "--codepage", "cz", "--out", "out.cfg", "-"}, Stdin::kUnreadable, 2,
       "standard input: reading failed"},
      {{"days", "lint", "-"}, Stdin::kFolder, 2, "standard input: is a folder"},
      {{"days", "lint", "-"}, Stdin::kUnreadable, 2, "standard input: reading failed"},
      // config's FILE "-"
      {{"config", "show", "-"}, Stdin::kFolder, 2, "standard input: is a folder"},
      {{"config", "show", "-", "--json"}, Stdin::kUnreadable, 2, "standard input: reading failed"},
      {{"config", "check", "-"}, Stdin::kUnreadable, 2, "standard input: reading failed"},
      {{"config", "get", "-", "maxPredict"}, Stdin::kFolder, 2, "standard input: is a folder"},
      // dorvel font: a font file that cannot be read
      {{"font", "--ttf", "folder", "--size", "12", "--codepage", "cz", "--out", "glyphs"},
       Stdin::kEmpty, 2, "it is a folder"},
      {{"font", "--ttf", bad, "--size", "12", "--codepage", "cz", "--out", "glyphs"},
       Stdin::kEmpty, 2, "cannot read font file"},
      // '-' is standard input for the font, and standard output for what is
      // written: the animation is WebP, whatever a file's name says; one
      // output at most on standard output, and binary ones never on a
      // terminal.
      {{"font", "--ttf", "-", "--size", "12", "--codepage", "cz", "--out", "glyphs"},
       Stdin::kFolder, 2, "cannot read the font from standard input: standard input: is a folder"},
      {{"font", "--ttf", "-", "--size", "12", "--codepage", "cz", "--out", "glyphs"},
       Stdin::kEmpty, 2, "cannot use font file '<stdin>'"},
      {{"font", "--ttf", "folder", "--codepage", "cz", "--out", "glyphs", "--preview", "-"},
       Stdin::kTerminal, 2, "--preview -: the preview sheet is PNG data, not for a terminal"},
      {{"run", "--root", "ROOT", "--animation", "a.png"}, Stdin::kEmpty, 2,
       "--animation 'a.png': the animation is WebP; name a file ending in .webp"},
      {{"run", "--root", "ROOT", "--trace", "-", "--screenshot", "-"}, Stdin::kEmpty, 2,
       "--trace and --screenshot cannot both go to standard output"},
      {{"run", "--root", "ROOT", "--screenshot", "-"}, Stdin::kTerminal, 2,
       "--screenshot -: the screenshot is PNG data, not for a terminal"},
      {{"run", "--root", "ROOT", "--animation", "/dev/stdout"}, Stdin::kTerminal, 2,
       "not for a terminal; redirect standard output (> FILE)"},
      {{"run", "--root", "ROOT", "--script", "screenshot-out.txt"}, Stdin::kTerminal, 2,
       "screenshot-out.txt:2: screenshot -: the screenshot is PNG data, not for a terminal; "
       "redirect standard output (> FILE)"},
      {{"run", "--root", "ROOT", "--script", "screenshot-out.txt", "--trace", "-"}, Stdin::kEmpty,
       2, "--trace and 'screenshot -' (screenshot-out.txt:2) cannot both go to standard output"},
      {{"run", "--root", "ROOT", "--script", "screenshots-out.txt"}, Stdin::kEmpty, 2,
       "'screenshot -' (screenshots-out.txt:2) and 'screenshot /dev/stdout' "
       "(screenshots-out.txt:4) cannot both go to standard output"},
      {{"days", "encode", "--codepage", "cz", "days.txt", "-"}, Stdin::kTerminal, 2,
       "OUT -: the day file is 8-bit text for the phone, not for a terminal"},
      // Endless input: every reader stops at its own limit and names it.
      {{"run", "--root", "ROOT", "--script", "-"}, Stdin::kZero, 2,
       "standard input: larger than 1 MiB, the limit for a script"},
      {{"run", "--root", "ROOT", "--script", "/dev/zero"}, Stdin::kEmpty, 2,
       "/dev/zero: larger than 1 MiB, the limit for a script"},
      // A put is a step of the script, read when it runs: one that fails
      // is a step that failed, whatever its host file is.
      {{"run", "--root", "ROOT", "--script", "put-zero.txt"}, Stdin::kEmpty, 1,
       "/dev/zero: larger than 256 MiB, the limit for a file put on the phone"},
      {{"config", "check", "-"}, Stdin::kZero, 2,
       "standard input: larger than 64 KiB, the limit for a settings file"},
      {{"config", "get", "/dev/zero", "maxPredict"}, Stdin::kEmpty, 2,
       "/dev/zero: larger than 64 KiB, the limit for a settings file"},
      {{"config", "set", "/dev/zero", "maxPredict=1"}, Stdin::kEmpty, 2,
       "/dev/zero: larger than 64 KiB, the limit for a settings file"},
      {{"days", "lint", "-"}, Stdin::kZero, 2,
       "standard input: larger than 256 MiB, the limit for a day file"},
      {{"days", "decode", "--codepage", "cz", "-", "out.txt"}, Stdin::kZero, 2,
       "standard input: larger than 256 MiB, the limit for a day file"},
      {{"days", "encode", "--codepage", "cz", "-", "out.cfg"}, Stdin::kZero, 2,
       "standard input: larger than 512 MiB, the limit for the text of a day file"},
      {{"days", "import", "--codepage", "cz", "--out", "out.cfg", "-"}, Stdin::kZero, 2,
       "standard input: larger than 16 MiB, the limit for a calendar file"},
      {{"days", "import", "--codepage", "cz", "--out", "out.cfg", "/dev/zero"}, Stdin::kEmpty, 2,
       "/dev/zero: larger than 16 MiB, the limit for a calendar file"},
      {{"font", "--ttf", "/dev/zero", "--size", "12", "--codepage", "cz", "--out", "glyphs"},
       Stdin::kEmpty, 2, "larger than 256 MiB, the limit for a font file"},
      // A language named where a code page is meant gets the page that
      // writes it and the letters that page lacks, not a near spelling.
      {{"days", "encode", "--codepage", "hu", "days.txt", "out.cfg"}, Stdin::kEmpty, 2,
       "'hu' is a language, not a code page: Hungarian is written with CZ/SK (cz)", "'ru'"},
      {{"days", "import", "--codepage", "uk", "days.txt"}, Stdin::kEmpty, 2,
       "Ukrainian is written with RU/Int (ru), which lacks"},
      {{"font", "--ttf", "folder", "--codepage", "el", "--out", "glyphs"}, Stdin::kEmpty, 2,
       "Greek has no code page here"},
      {{"config", "set", "s.bcfg", "Code Page=pl"}, Stdin::kEmpty, 1,
       "\"pl\" is none of them: Polish is written with CZ/SK (cz)"},
      // An item that is not there is a usage error, said in a sentence.
      {{"config", "set", "s.bcfg", "marquee=1"}, Stdin::kEmpty, 2,
       "no item \"marquee\". The items are:"},
      {{"config", "get", "s.bcfg", "maxPredikt"}, Stdin::kEmpty, 2,
       "no item \"maxPredikt\"; did you mean \"maxPredict\"?"},
      {{"config", "set", "s.bcfg", "maxPredict"}, Stdin::kEmpty, 2,
       "\"maxPredict\" is not ITEM=VALUE."},
      // A text in the settings' place is not overwritten, nor is that advised.
      {{"config", "set", "days.txt", "maxPredict=1"}, Stdin::kEmpty, 2,
       "days.txt is not a settings record", "--force"},
      // Dates written as elsewhere are named as dates, with the entry meant.
      {{"days", "lint", "--codepage", "cz", "dates.cfg"}, Stdin::kEmpty, 1,
       "dates.cfg:1: warning: dropped \"31.2.:Kazimir\": the date 31.2. has a full stop before "
       "the colon; write \"31.2:Kazimir\"", "comment"},
      {{"days", "lint", "--codepage", "cz", "dates.cfg"}, Stdin::kEmpty, 1,
       "dates.cfg:2: warning: dropped \"5/3:Anna\": the day and the month are separated by '/'"},
      {{"days", "lint", "--codepage", "cz", "dates.cfg"}, Stdin::kEmpty, 1,
       "dates.cfg:3: warning: dropped \"2026-03-05:Bob\": the date is written year-month-day; "
       "an entry's date is day.month without a year; write \"5.3:Bob\""},
      {{"days", "lint", "--codepage", "cz", "dates.cfg"}, Stdin::kEmpty, 1,
       "dates.cfg:4: warning: dropped \"5.3 Eva\": no colon after the date 5.3; write \"5.3:Eva\""},
      // help and options: a near miss is named, nothing is run
      {{"help", "nosuch"}, Stdin::kEmpty, 2, "unknown command 'nosuch'"},
      {{"help", "confg"}, Stdin::kEmpty, 2, "did you mean 'config'?"},
      {{"help", "config", "nosuch"}, Stdin::kEmpty, 2, "unknown subcommand 'nosuch'"},
      {{"--versio"}, Stdin::kUnreadable, 2, "did you mean '--version'?"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::string shown;
    for (std::string& a : args) {
      if (a == "ROOT") a = Root();
      shown += a + " ";
    }
    SCOPED_TRACE(shown + (c.input == Stdin::kFolder       ? "< folder"
                          : c.input == Stdin::kUnreadable ? "< unreadable"
                          : c.input == Stdin::kZero       ? "< /dev/zero"
                          : c.input == Stdin::kTerminal   ? "on a terminal"
                                                          : ""));
    const auto before = Snapshot(phone_.dir(), phone_.root());
    RunResult r;
    if (!c.unset.empty())
      r = RunDorvelWithout(c.unset, args, phone_.dir());
    else if (c.input == Stdin::kEmpty)
      r = RunDorvel(args, phone_.dir());
    else if (c.input == Stdin::kFolder)
      r = RunDorvelWithStdin(args, phone_.dir(), phone_.dir() / "folder");
    else if (c.input == Stdin::kZero)
      r = RunDorvelWithStdin(args, phone_.dir(), "/dev/zero");
    else if (c.input == Stdin::kTerminal) {
      // The terminal shows standard output and error as one.
      r = RunDorvelOnTerminal(args, phone_.dir(), 80);
      r.err = Unwrapped(r.out);
    } else {
      r = RunDorvelWithUnreadableStdin(args, phone_.dir());
    }
    EXPECT_EQ(r.status, c.status) << r.err;
    // days lint reports what it finds in the file on standard output, with
    // its listing; every other refusal is said on standard error.
    const bool lint = args.size() >= 2 && args[0] == "days" && args[1] == "lint" && c.status == 1;
    const std::string said = lint ? Unwrapped(r.out) : r.err;
    EXPECT_FALSE(said.empty());
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (!c.never_says.empty()) {
      EXPECT_EQ(said.find(c.never_says), std::string::npos) << said;
    }
    // Nothing written, nothing half-written, no temporary file left.
    EXPECT_EQ(Snapshot(phone_.dir(), phone_.root()), before);
  }
}

// A file whose size passes a reader's limit is refused before anything is
// read, however sparse: a settings file of 3 GiB costs no 3 GiB of memory.
// dorvel check reads the record's bytes and one more, and so tells a
// settings file that is too long from one that cannot be read.
TEST_F(BadInput, AFileLargerThanItsReadersLimitIsRefusedBeforeItIsRead) {
  const fs::path d = phone_.dir();
  const fs::path sparse = d / "sparse" / "big.bin";
  fs::create_directories(sparse.parent_path());
  {
    FILE* out = std::fopen(sparse.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
  }
  fs::resize_file(sparse, std::uintmax_t{3} << 30);
  const std::string big = sparse.string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"config", "check", big}, "the limit for a settings file"},
      {{"days", "lint", big}, "the limit for a day file"},
      {{"days", "decode", "--codepage", "cz", big, "out.txt"}, "the limit for a day file"},
      {{"days", "import", "--codepage", "cz", "--out", "out.cfg", big},
       "the limit for a calendar file"},
      {{"run", "--root", Root(), "--script", big}, "the limit for a script"},
  };
  for (const auto& [args, says] : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult r = RunDorvel(args, d);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(big + ": larger than "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d / "out.txt"));
    EXPECT_FALSE(fs::exists(d / "out.cfg"));
  }
  // The phone's settings file as the sparse file (all zeros): judged by its
  // record, not unreadable.
  fs::create_directories(phone_.root() / "4" / "ZBin" / "etc");
  fs::create_hard_link(sparse, phone_.root() / "4" / "ZBin" / "etc" / "Dorvel_ex.bcfg");
  const RunResult check = RunDorvel({"check", "--root", Root()}, d);
  EXPECT_EQ(check.out.find("cannot be read"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("is not a well-formed settings record"), std::string::npos)
      << check.out;
}

// A calendar that includes another over and over (each of 18 files
// including the next twice makes 131,072 readings of the last) stops at
// the import's limit of included files, and nothing is written.
TEST_F(BadInput, AnIncludeBombStopsAtTheImportsLimit) {
  const fs::path d = phone_.dir();
  fs::create_directories(d / "bomb");
  for (int i = 0; i < 18; ++i) {
    std::string text = "01/" + std::to_string(i % 18 + 10) + "\tDay " + std::to_string(i) + "\n";
    if (i + 1 < 18) {
      const std::string next = "#include \"c" + std::to_string(i + 1) + ".cal\"\n";
      text += next + next;
    }
    WriteHostFile(d / "bomb" / ("c" + std::to_string(i) + ".cal"), text);
  }
  const RunResult r = RunDorvel(
      {"days", "import", "--codepage", "cz", "--out", "out.cfg", (d / "bomb" / "c0.cal").string()},
      d);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("more than 1000 files included in all, the limit of one import"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(d / "out.cfg"));

  // A long calendar with no includes at all stops at the limit of lines.
  std::string lines;
  for (int i = 0; i < 1'000'001; ++i) lines += "01/01\tx\n";
  WriteHostFile(d / "long.cal", lines);
  const RunResult long_one =
      RunDorvel({"days", "import", "--codepage", "cz", "--out", "out.cfg", "long.cal"}, d);
  EXPECT_EQ(long_one.status, 2) << long_one.err;
  EXPECT_NE(long_one.err.find("long.cal:1000001: more than 1000000 lines"), std::string::npos)
      << long_one.err;
  EXPECT_FALSE(fs::exists(d / "out.cfg"));
}

// ------------------------------------------------- settings set, warned --

// Today's date as D.M, for a names file the check (which config set runs on
// today) draws.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_mday) + "." + std::to_string(local.tm_mon + 1);
}

// A value dorvel check would warn of is set all the same, and said at once
// (status 1); a code page by the command line's name is taken. What is on
// the disk afterwards is the value set.
TEST(BadSetting, IsSetAndSaidAtOnceWithTheChecksFix) {
  struct SetCase {
    std::string what;
    std::vector<std::string> assignments;
    bool by_host_path;  // the settings file named by its host path, without --root
    int status;
    std::string says;    // on standard error; empty: nothing
    std::string item, value;  // config get afterwards
  };
  const std::vector<SetCase> cases = {
      {"font path without its backslash", {"fontpath=4:\\font"}, false, 1,
       "font path (fontpath): warning: \"4:\\font\" does not end with '\\'", "fontpath", "4:\\font"},
      {"the same, the file named by its host path", {"fontpath_rmd=4:\\font"}, true, 1,
       "(fontpath_rmd): warning: \"4:\\font\" does not end with '\\'", "fontpath_rmd", "4:\\font"},
      {"a folder the phone does not have", {"fontpath=4:\\fnt\\"}, false, 1,
       "(fontpath): warning: the folder 4:\\fnt\\ does not exist in", "fontpath", "4:\\fnt\\"},
      {"lines past the screen's right edge", {"position=200,75,30,160"}, false, 1,
       "(position): warning: lines run past the right edge of the screen", "position",
       "200,75,30,160"},
      {"a code page by the command line's name", {"Code Page=sk"}, false, 0, "",
       "cfgLngCodePage", "CZ/SK"},
      {"a value check has nothing against", {"maxPredict=1", "fontpath=4:\\font\\"}, true, 0, "",
       "maxPredict", "1"},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.what);
    SmallPhone p;
    p.phone.Write(kNames, Today() + ":Maximilian Alexander\n");
    p.phone.Write(kSettings, SettingsFileBytes(p.settings));
    std::vector<std::string> args = {"config", "set"};
    if (c.by_host_path) {
      args.push_back(p.phone.HostPath(kSettings).string());
    } else {
      args.insert(args.end(), {"--root", p.phone.root().string()});
    }
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    RunResult r = RunDorvel(args, p.phone.dir());
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find("dorvel config: "), std::string::npos) << r.err;
    }
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    RunResult get = RunDorvel({"config", "get", "--root", p.phone.root().string(), c.item},
                              p.phone.dir());
    EXPECT_EQ(get.out, c.value + "\n");
  }
}

// A glyph folder made where the settings cannot name it is refused before
// anything is written.
TEST_F(BadInput, AGlyphFolderTheSettingsCannotNameIsNotMade) {
  const std::string folder = "4:\\ZBin\\font\\p\xC3\xADsmo\\";
  RunResult r = RunDorvel({"font", "--ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "--codepage", "cz", "--root", Root(), "--out", folder},
                          phone_.dir());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is a folder the settings cannot name: \"font path\" (fontpath) takes "
                       "printable ASCII text"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(phone_.HostPath("4:\\ZBin\\font")));
  // A name of 63 bytes with its backslash still fits; one more does not.
  const std::string long_folder = "4:\\" + std::string(59, 'f') + "\\";
  r = RunDorvel({"font", "--ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "--codepage",
                 "cz", "--root", Root(), "--out", "4:\\" + std::string(60, 'f')},
                phone_.dir());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("64 bytes long"), std::string::npos) << r.err;
  r = RunDorvel({"font", "--ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "--codepage",
                 "cz", "--root", Root(), "--out", long_folder},
                phone_.dir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("dorvel config set --root " + Root() + " 'fontpath=" + long_folder + "'"),
            std::string::npos)
      << r.out;
}

// --------------------------------------------------------- link chains --

TEST_F(BadInput, ALinkChainIsFollowedToItsEndAndStaysAChain) {
  const fs::path d = phone_.dir();
  fs::create_directories(d / "etc");
  WriteHostFile(d / "etc" / "real.bcfg", DefaultBytes());
  WriteHostFile(d / "real.txt", "old");
  // link1 -> link2 -> etc/real.bcfg, relative links resolved from their
  // own folders; the same for a day file.
  fs::create_directories(d / "links");
  fs::create_symlink("../etc/real.bcfg", d / "links" / "link2");
  fs::create_symlink("links/link2", d / "link1");
  fs::create_symlink(d / "real.txt", d / "text2");
  fs::create_symlink("text2", d / "text1");

  RunResult set = RunDorvel({"config", "set", "link1", "maxPredict=2"}, d);
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_TRUE(fs::is_symlink(d / "link1"));
  EXPECT_TRUE(fs::is_symlink(d / "links" / "link2"));
  std::string expected = DefaultBytes();
  expected[offsetof(SettingsBlock, maxPredict)] = 2;
  EXPECT_EQ(ReadHostFile(d / "etc" / "real.bcfg"), expected);
  EXPECT_EQ(RunDorvel({"config", "get", "link1", "maxPredict"}, d).out, "2\n");

  RunResult init = RunDorvel({"config", "init", "--force", "link1"}, d);
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_TRUE(fs::is_symlink(d / "links" / "link2"));
  EXPECT_EQ(ReadHostFile(d / "etc" / "real.bcfg"), DefaultBytes());

  RunResult encode = RunDorvel({"days", "encode", "--codepage", "cz", "days.txt", "text1"}, d);
  ASSERT_EQ(encode.status, 0) << encode.err;
  EXPECT_TRUE(fs::is_symlink(d / "text1"));
  EXPECT_TRUE(fs::is_symlink(d / "text2"));
  EXPECT_EQ(ReadHostFile(d / "real.txt"), "5.3:Kazim\xED" "r\n");

  // A loop has no end: an output that cannot be written, and nothing is
  // created.
  fs::create_symlink("loop2", d / "loop1");
  fs::create_symlink("loop1", d / "loop2");
  const auto before = Snapshot(d, phone_.root());
  RunResult loop = RunDorvel({"config", "init", "--force", "loop1"}, d);
  EXPECT_EQ(loop.status, 1);
  EXPECT_NE(loop.err.find("symbolic links"), std::string::npos) << loop.err;
  EXPECT_EQ(Snapshot(d, phone_.root()), before);
}

// -------------------------------------------------------- killed writes --

// A temporary file of a write killed between naming its file and renaming
// it is cleared by the next write of the same file. Whether its writer is
// gone is told by the lock the writer holds, not by the number in the name:
// numbers are reused, and differ between namespaces.
TEST_F(BadInput, TheNextWriteClearsWhatAKilledOneLeft) {
  const fs::path d = phone_.dir();
  // A process number that is not running: a child that has exited.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  // Left by a killed write, under the number of a process that runs now.
  const std::string stale = ".s.bcfg." + std::to_string(getpid()) + ".tmp";
  // A write in progress (this test holds its lock), under a number no
  // process has.
  const std::string busy = ".s.bcfg." + std::to_string(gone) + ".tmp";
  WriteHostFile(d / stale, "half");
  WriteHostFile(d / busy, "busy");
  WriteHostFile(d / ".s.bcfg.notanumber.tmp", "other");
  WriteHostFile(d / ".other.bcfg.1.tmp", "another file's");
  const int held = open((d / busy).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunResult set = RunDorvel({"config", "set", "s.bcfg", "maxPredict=1"}, d);
  close(held);
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_FALSE(fs::exists(d / stale));
  EXPECT_EQ(ReadHostFile(d / busy), "busy");
  EXPECT_TRUE(fs::exists(d / ".s.bcfg.notanumber.tmp"));
  EXPECT_TRUE(fs::exists(d / ".other.bcfg.1.tmp"));
}

// Commands that only read leave a temporary file a killed write left
// where it is, and say what it is and how to remove it; check's fix does
// remove it. A write in progress (its lock held) is no news.
TEST_F(BadInput, CommandsThatOnlyReadReportWhatAKilledWriteLeft) {
  const fs::path d = phone_.dir();
  ASSERT_EQ(RunDorvel({"config", "init", "--root", Root()}, d).status, 0);
  const fs::path etc = phone_.root() / "4" / "ZBin" / "etc";
  const fs::path stale = etc / (".Dorvel_ex.bcfg." + std::to_string(getpid()) + ".tmp");
  const fs::path busy = etc / ".jmena.cfg.1.tmp";
  WriteHostFile(stale, "half");
  WriteHostFile(busy, "busy");
  const int held = open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"run", "--root", Root()},
      {"config", "get", "--root", Root(), "maxPredict"},
      {"check", "--root", Root()},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunDorvel(args, d);
    const std::string said = r.out + r.err;
    EXPECT_NE(said.find("was killed"), std::string::npos) << said;
    EXPECT_NE(said.find("rm -- " + stale.string()), std::string::npos) << said;
    EXPECT_EQ(said.find(busy.filename().string()), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(stale));
  }
  close(held);
  // check's fix, applied, clears it.
  const RunResult check = RunDorvel({"check", "--root", Root()}, d);
  // The command stands whole on a line of its own, below its "fix:".
  const std::size_t fix = check.out.find("fix:", check.out.find(stale.filename().string()));
  ASSERT_NE(fix, std::string::npos) << check.out;
  const std::size_t start = check.out.find("rm -- ", fix);
  ASSERT_NE(start, std::string::npos) << check.out;
  const std::string command = check.out.substr(start, check.out.find('\n', start) - start);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(RunDorvel({"check", "--root", Root()}, d).out.find(stale.filename().string()),
            std::string::npos);
}

// `config set` killed at any moment leaves the old record or the new one,
// and, once another write of the file has run, no temporary file.
TEST_F(BadInput, AKilledSetLeavesTheOldOrTheNewRecordAndNoTemporaryFile) {
  const fs::path d = phone_.dir();
  const std::string old_bytes = DefaultBytes();
  std::string new_bytes = old_bytes;
  new_bytes[offsetof(SettingsBlock, maxPredict)] = 3;
  WriteHostFile(d / "s.bcfg", old_bytes);
  // Through the emulator, when the tests are built for another processor.
  std::vector<std::string> words{DORVEL_LAUNCHER DORVEL_BINARY, "config", "set",
                                 (d / "s.bcfg").string(), "maxPredict=3"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (int round = 0; round < 60; ++round) {
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(round * 150));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string now = ReadHostFile(d / "s.bcfg");
    EXPECT_TRUE(now == old_bytes || now == new_bytes) << "round " << round;
    WriteHostFile(d / "s.bcfg", old_bytes);
  }
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(RunDorvel({"config", "set", "s.bcfg", "maxPredict=1"}, d).status, 0);
  for (const auto& entry : fs::directory_iterator(d))
    EXPECT_NE(entry.path().filename().string().rfind(".s.bcfg", 0), 0u) << entry.path();
}

// ------------------------------------------------------------ full disk --

// A small tmpfs filled to the last page, mounted in a mount namespace of
// the test's own, so that nothing outside the test ever sees it.
class FullDisk : public BadInput {
 protected:
  void SetUp() override {
    BadInput::SetUp();
    disk_ = phone_.dir() / "disk";
    fs::create_directories(disk_);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k") != 0) {
      const std::string why = std::strerror(errno);
      // CI runs as root, where mounting works: there it must not skip.
      if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true")
        FAIL() << "cannot mount a tmpfs in CI: " << why;
      GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }

  // Takes the last free byte of the disk.
  void Fill() {
    std::string chunk(4096, 'x');
    const fs::path filler = disk_ / "filler";
    FILE* out = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::setvbuf(out, nullptr, _IONBF, 0);
    while (std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size()) {
    }
    std::fclose(out);
  }

  fs::path disk_;
  bool mounted_ = false;
};

TEST_F(FullDisk, EveryWriteThatFindsNoRoomSaysSoAndLosesNothing) {
  // A phone folder on the disk: drive 4 without a settings file, so the
  // program writes one at start-up; the tools' files beside it.
  const fs::path root = disk_ / "phone";
  fs::create_directories(root / "4" / "ZBin" / "etc");
  WriteHostFile(disk_ / "s.bcfg", DefaultBytes());
  WriteHostFile(phone_.dir() / "script.txt",
                "start\nput 4:\\ZBin\\etc\\jmena.cfg days.txt\nclose\n");
  Fill();
  const std::string trace = (phone_.dir() / "trace.jsonl").string();

  // The program's own write of its settings file: the disk takes no byte.
  RunResult run = RunDorvel({"run", "--root", root.string(), "--trace", trace}, phone_.dir());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("simulated phone: writing 4:\\ZBin\\etc\\Dorvel_ex.bcfg failed: "
                         "No space left on device"),
            std::string::npos)
      << run.err;
  const auto records = ParseTrace(ReadHostFile(trace));
  const auto writes = OpsNamed(records, "file_write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], (nlohmann::json{{"op", "file_write"}, {"path", kSettings4}, {"ok", false}}));
  // The program saw the short write and went on to drive 0, which is not
  // there; it runs on its defaults.
  EXPECT_EQ(OpsNamed(records, "csm_create").size(), 1u);
  EXPECT_EQ(OpsNamed(records, "exit").back()["live_blocks"], 0);

  // A put onto the full disk; the trace and a screenshot written there.
  RunResult put = RunDorvel({"run", "--root", root.string(), "--script", "script.txt"},
                            phone_.dir());
  EXPECT_EQ(put.status, 1);
  EXPECT_NE(put.err.find("script.txt:2: cannot put"), std::string::npos) << put.err;
  RunResult traced = RunDorvel(
      {"run", "--root", phone_.root().string(), "--trace", (disk_ / "t.jsonl").string()},
      phone_.dir());
  EXPECT_EQ(traced.status, 1);
  EXPECT_NE(traced.err.find("writing the trace failed"), std::string::npos) << traced.err;
  RunResult shot = RunDorvel(
      {"run", "--root", phone_.root().string(), "--screenshot", (disk_ / "s.png").string()},
      phone_.dir());
  EXPECT_EQ(shot.status, 1);
  EXPECT_NE(shot.err.find("cannot write the screenshot"), std::string::npos) << shot.err;

  // The tools' atomic writes: the old file stays whole, no temporary file.
  RunResult set = RunDorvel({"config", "set", (disk_ / "s.bcfg").string(), "maxPredict=2"},
                            phone_.dir());
  EXPECT_EQ(set.status, 1);
  EXPECT_NE(set.err.find("No space left on device"), std::string::npos) << set.err;
  EXPECT_EQ(ReadHostFile(disk_ / "s.bcfg"), DefaultBytes());
  RunResult encode = RunDorvel({"days", "encode", "--codepage", "cz", "days.txt",
                                (disk_ / "jmena.cfg").string()},
                               phone_.dir());
  EXPECT_EQ(encode.status, 1);
  EXPECT_NE(encode.err.find("No space left on device"), std::string::npos) << encode.err;
  EXPECT_FALSE(fs::exists(disk_ / "jmena.cfg"));
  for (const auto& entry : fs::directory_iterator(disk_))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

}  // namespace
}  // namespace dorvel::test
