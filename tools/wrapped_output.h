// Human output that fits its terminal: every message, finding, warning and
// summary is wrapped to the width of the terminal it goes to (80 columns
// when it goes to a file or a pipe), counted in the columns a terminal
// gives each character, not in bytes. Data (trace, day text, JSON, the
// value of a setting) never passes through here.
//
// How a line is laid out:
//   - its own indentation stays; its continuation lines are indented two
//     columns further;
//   - its head, up to the first ": " ("names.cfg:7:", "dorvel config set:"),
//     is never broken, so FILE:LINE: stays at the start of its line;
//   - a command the user should type stands on a line of its own, at the
//     continuation indentation, and is never broken, however wide; the
//     prose around it goes on the lines before and after it;
//   - a word wider than a line stands alone on its line.
//
// A command is text that starts with "dorvel " and a command's name (or
// with "rm -- ", the removal of a file a killed write left). It
// runs to the end of the line, to a ',', ';' or '.' that ends a word, or to
// an unquoted ')'; written in single quotes, in parentheses or in double
// quotes, it runs to its closing mark, which is dropped with the opening
// one. Its words may be quoted for the shell ('my phone').
#pragma once

#include <cstddef>
#include <ostream>
#include <memory>
#include <string>
#include <string_view>

namespace dorvel::tools {

// The width output is wrapped to when it goes to no terminal.
inline constexpr std::size_t kDefaultWidth = 80;

// The columns a terminal gives the UTF-8 text (wcwidth of each character);
// a byte that is not part of a UTF-8 character counts one column.
std::size_t Columns(std::string_view text);

// The width of the terminal behind the file descriptor, or kDefaultWidth
// when it is not a terminal.
std::size_t TerminalWidth(int fd);

// `text` laid out as above in lines of at most `width` columns (but for
// commands and words that are wider). Lines end as in `text`.
std::string WrapForTerminal(std::string_view text, std::size_t width);

// Whether one line (`line`, without its end) comes out of the layout for
// `width` columns just as it is: it fits, holds no tab, does not end with a
// blank and holds no command. A writer of many lines asks this first and
// lays out only the others.
bool StaysAsItIs(std::string_view line, std::size_t width);

// While it lives, everything written to `stream` (std::cout or std::cerr)
// is laid out for the width of the terminal behind it, line by line; the
// stream gets its own buffer back when it goes, after the last line that
// had no end yet.
class WrappedOutput {
 public:
  explicit WrappedOutput(std::ostream& stream);
  ~WrappedOutput();
  WrappedOutput(const WrappedOutput&) = delete;
  WrappedOutput& operator=(const WrappedOutput&) = delete;

  // The width lines are laid out to.
  std::size_t width() const;
  // Hands whole lines a writer laid out itself (WrapForTerminal,
  // StaysAsItIs) straight to the stream's own buffer, after what was
  // written before: a listing of hundreds of thousands of lines knows most
  // of them need nothing. Returns false when the write failed.
  bool WriteLaidOut(std::string_view text);

 private:
  class Buffer;
  std::ostream& stream_;
  std::unique_ptr<Buffer> buffer_;
};

}  // namespace dorvel::tools
