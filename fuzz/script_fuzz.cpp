// The scenario-script parser of `dorvel run` on any text: it never throws,
// an error names the script and a line that exists, and an accepted script
// keeps its rules: lines in order, one start before every message and
// state, at most one close after it, counts within their ranges, and every
// put naming a host file that is there.
//
// The script's host files are looked for in a scratch folder holding a file
// "a.txt" and a folder "dir".
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/run/script.h"

namespace {

using namespace dorvel;
using tools::run::Op;

const std::filesystem::path& Base() {
  static const std::filesystem::path base = [] {
    const std::filesystem::path folder = fuzz::ScratchFolder() / "script";
    fuzz::WriteFile(folder / "a.txt", "a host file\n");
    std::filesystem::create_directories(folder / "dir");
    return folder;
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;

  auto parsed = tools::run::ParseScript(text, "fuzz.txt", Base());
  if (auto* error = std::get_if<tools::run::ScriptError>(&parsed)) {
    const std::string& message = error->message;
    FUZZ_CHECK(message.rfind("fuzz.txt:", 0) == 0);
    const std::size_t colon = message.find(':', 9);
    FUZZ_CHECK(colon != std::string::npos && colon > 9);
    const std::string number = message.substr(9, colon - 9);
    FUZZ_CHECK(number.find_first_not_of("0123456789") == std::string::npos);
    const unsigned long line = std::stoul(number);
    FUZZ_CHECK(line >= 1 && line <= lines);
    FUZZ_CHECK(message.size() > colon + 2);
    return 0;
  }
  const auto& script = std::get<tools::run::Script>(parsed);
  int previous_line = 0;
  bool started = false, closed = false;
  for (const tools::run::Command& command : script.commands) {
    FUZZ_CHECK(command.line > previous_line);
    FUZZ_CHECK(command.line >= 1 && static_cast<std::size_t>(command.line) <= lines);
    previous_line = command.line;
    switch (command.op) {
      case Op::kStart:
        FUZZ_CHECK(!started);
        started = true;
        break;
      case Op::kClose:
        FUZZ_CHECK(started && !closed);
        closed = true;
        break;
      case Op::kTick:
        FUZZ_CHECK(command.number >= 1 && command.number <= 1000000);
        [[fallthrough]];
      case Op::kMessage:
      case Op::kToggle:
      case Op::kReconfig:
      case Op::kAnnounce:
      case Op::kState:
        FUZZ_CHECK(started && !closed);
        break;
      case Op::kFailAlloc:
        FUZZ_CHECK(command.number >= 1);
        break;
      case Op::kPut:
        FUZZ_CHECK(std::filesystem::is_regular_file(command.host_file));
        break;
      case Op::kDate:
        FUZZ_CHECK(command.date.year >= 1 && command.date.year <= 9999);
        FUZZ_CHECK(command.date.month >= 1 && command.date.month <= 12);
        FUZZ_CHECK(command.date.day >= 1 && command.date.day <= 31);
        break;
      default:
        break;
    }
  }
  return 0;
}
