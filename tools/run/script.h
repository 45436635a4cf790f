// Scenario scripts of `dorvel run`: one command a line, checked as a whole
// before anything runs, so a bad script never leaves half a trace behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/phone.h"

namespace dorvel::tools::run {

enum class Op {
  kDate, kStart, kKeypad, kIdle, kRepaint, kGate, kTick, kMessage, kToggle, kReconfig,
  kAnnounce, kPut, kDelete, kReadOnly, kUnreadable, kFailAlloc, kState, kScreenshot, kClose,
};

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

struct Command {
  Op op{};
  int line = 0;                       // 1-based line of the script
  long number = 0;                    // tick count, message code, fail alloc K
  bool on = false;                    // keypad locked, gate open, readonly/unreadable on
  bool has_text = false;              // reconfig or announce with data
  std::string text;                   // phone path, drive, reconfig data, screenshot file
  std::filesystem::path host_file;    // put: the host file, resolved
  Date date;
  sim::IdleState idle = sim::IdleState::kTop;
};

struct Script {
  std::vector<Command> commands;
};

// A script error: "FILE:LINE: what is wrong".
struct ScriptError {
  std::string message;
};

// Parses and checks a whole script. `label` names it in error messages;
// host files of `put` are relative to `base_folder`.
std::variant<Script, ScriptError> ParseScript(std::string_view text, std::string_view label,
                                              const std::filesystem::path& base_folder);

// The script run without --script: start, tick, close.
Script DefaultScript();

// "YYYY-MM-DD" as a real calendar date.
bool ParseDate(std::string_view text, Date* date);

}  // namespace dorvel::tools::run
