// Examples that cannot rot: every dorvel command line of README.md and
// docs/*.md, written as `dorvel ...` or `build/dorvel ...`, is run here and
// its exit status checked. A command line is a line of a ```sh block, or a
// line after a "$ " prompt in any other block; synopses and output go in
// blocks of their own (```text) where no line is a command.
//
// Each document runs in a folder of its own, prepared as a reader's would
// be after the README's two commands: build/dorvel and build/phone (the
// example phone), phone/ (a copy of it for the examples that change a phone
// folder), examples/ and dorvel itself on the PATH. The lines of a document
// run in order in that one folder, so an example may use what an earlier
// one wrote. A line expects exit status 0 unless its comment says
// "exit status N".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/phone_folder.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = DORVEL_SOURCE_DIR;

struct Example {
  int line = 0;          // in the document, counted from 1
  std::string command;   // as the shell gets it, continuation lines joined
  int status = 0;        // the exit status the example states
};

// The comment that ends a command line, outside quotes: " # ...".
std::size_t CommentStart(const std::string& line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && i > 0 && (line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return i;
    }
  }
  return std::string::npos;
}

bool IsDorvel(const std::string& command) {
  const std::string first = command.substr(0, command.find(' '));
  return first == "dorvel" || first == "build/dorvel";
}

std::vector<Example> Examples(const std::string& markdown) {
  std::vector<Example> examples;
  std::istringstream in(markdown);
  std::string line;
  int number = 0;
  bool in_block = false;
  bool shell_block = false;
  Example pending;
  bool continued = false;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block;
      const std::string lang = line.substr(3);
      shell_block = in_block && (lang == "sh" || lang == "bash" || lang == "shell");
      continued = false;
      continue;
    }
    if (!in_block) continue;
    std::string text = line;
    if (!continued) {
      if (text.rfind("$ ", 0) == 0) {
        text = text.substr(2);
      } else if (!shell_block) {
        continue;
      }
      while (!text.empty() && text.front() == ' ') text.erase(0, 1);
      pending = Example{number, "", 0};
    }
    const bool more = !text.empty() && text.back() == '\\';
    if (more) text.pop_back();
    pending.command += text;
    continued = more;
    if (more) continue;
    std::string& command = pending.command;
    const std::size_t comment = CommentStart(command);
    if (comment != std::string::npos) {
      std::smatch m;
      const std::string note = command.substr(comment);
      if (std::regex_search(note, m, std::regex("exit status ([0-9]+)")))
        pending.status = std::stoi(m[1]);
      command.erase(comment);
    }
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t'))
      command.pop_back();
    // Runs of blanks from joined lines are one.
    command = std::regex_replace(command, std::regex("[ \t]+"), " ");
    if (IsDorvel(command)) examples.push_back(pending);
  }
  return examples;
}

// The folder a reader has after the README's two commands.
void Prepare(const fs::path& dir) {
  const fs::path built_phone = fs::path(DORVEL_BINARY_DIR) / "phone";
  ASSERT_TRUE(fs::exists(built_phone / "4" / "ZBin" / "etc" / "Dorvel_ex.bcfg"))
      << "the build lays out the example phone in " << built_phone;
  fs::create_directories(dir / "build");
  fs::create_directories(dir / "bin");
  // The command as the tests start it (behind the emulator in a build for
  // another processor), under both names the documents use.
  std::string script = "#!/bin/sh\nexec";
  for (const std::string& word : DorvelCommand()) script += " '" + word + "'";
  script += " \"$@\"\n";
  for (const fs::path& file : {dir / "build" / "dorvel", dir / "bin" / "dorvel"}) {
    WriteHostFile(file, script);
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
  }
  fs::copy(built_phone, dir / "build" / "phone", fs::copy_options::recursive);
  fs::copy(built_phone, dir / "phone", fs::copy_options::recursive);
  fs::copy(kSource / "examples", dir / "examples", fs::copy_options::recursive);
  // The phone image, where the build made it (image mode).
  const fs::path image = fs::path(DORVEL_BINARY_DIR) / "phone-image" / "dorvel.elf";
  if (fs::exists(image)) {
    fs::create_directories(dir / "build" / "phone-image");
    fs::copy_file(image, dir / "build" / "phone-image" / "dorvel.elf");
  }
}

std::vector<fs::path> Documents() {
  std::vector<fs::path> docs = {kSource / "README.md"};
  std::vector<fs::path> more;
  for (const auto& entry : fs::directory_iterator(kSource / "docs"))
    if (entry.path().extension() == ".md") more.push_back(entry.path());
  std::sort(more.begin(), more.end());
  docs.insert(docs.end(), more.begin(), more.end());
  return docs;
}

TEST(DocsExamples, EveryCommandLineRunsWithTheStatusItStates) {
  int total = 0;
  for (const fs::path& doc : Documents()) {
    const std::vector<Example> examples = Examples(ReadHostFile(doc));
    if (examples.empty()) continue;
    PhoneFolder folder;
    Prepare(folder.dir());
    if (HasFatalFailure()) return;
    const std::string path = (folder.dir() / "bin").string() + ":" + std::getenv("PATH");
    for (const Example& e : examples) {
      ++total;
      const std::string where = fs::relative(doc, kSource).string() + ":" + std::to_string(e.line);
      RunResult r = RunProgram({"/bin/sh", "-c", "PATH='" + path + "'; " + e.command},
                               folder.dir());
#if !defined(DORVEL_WITH_WEBP)
      // A build without WebP (the one for the phone's processor) must say
      // so for an example that writes an animation.
      if (e.command.find("--animation") != std::string::npos) {
        EXPECT_EQ(r.status, 2) << where << ": " << e.command << "\n" << r.err;
        EXPECT_NE(r.err.find("built without WebP"), std::string::npos) << where << "\n" << r.err;
        continue;
      }
#endif
#if !defined(DORVEL_WITH_IMAGE_MODE)
      // A build without image mode (the one for the phone's processor) must
      // say so for an example that runs the phone image.
      if (e.command.find("--image") != std::string::npos) {
        EXPECT_EQ(r.status, 2) << where << ": " << e.command << "\n" << r.err;
        EXPECT_NE(r.err.find("built without image mode"), std::string::npos) << where << "\n"
                                                                            << r.err;
        continue;
      }
#endif
      EXPECT_EQ(r.status, e.status) << where << ": " << e.command << "\n" << r.err;
    }
  }
  // The README alone has more than a dozen; finding none means the reading
  // of the documents broke.
  EXPECT_GT(total, 20);
}

// The reading of the documents itself: blocks, prompts, continuations and
// the stated status.
TEST(DocsExamples, CommandLinesAreFoundAsWritten) {
  const std::string doc =
      "Text `dorvel run` is no command line.\n"
      "```sh\n"
      "build/dorvel days show --root build/phone   # the idle screen\n"
      "dorvel font --ttf x.ttf \\\n"
      "    --codepage cz --color '#FFFFFF' --out f   # exit status 2\n"
      "$EDITOR jmena.txt\n"
      "```\n"
      "```text\n"
      "dorvel run --root DIR [--date YYYY-MM-DD]\n"
      "$ dorvel --version\n"
      "dorvel 0.59\n"
      "```\n";
  const std::vector<Example> examples = Examples(doc);
  ASSERT_EQ(examples.size(), 3u);
  EXPECT_EQ(examples[0].command, "build/dorvel days show --root build/phone");
  EXPECT_EQ(examples[0].line, 3);
  EXPECT_EQ(examples[0].status, 0);
  EXPECT_EQ(examples[1].command, "dorvel font --ttf x.ttf --codepage cz --color '#FFFFFF' --out f");
  EXPECT_EQ(examples[1].status, 2);
  EXPECT_EQ(examples[2].command, "dorvel --version");
  EXPECT_EQ(examples[2].line, 10);
}

}  // namespace
}  // namespace dorvel::test
