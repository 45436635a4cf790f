// Why a line that begins with a date is not an entry, in the words of the
// date: users write dates as they write them elsewhere (31.2.: with a full
// stop after the month, 5/3:, 2026-03-05:, 5.3.2026:), and the scanner,
// which drops such a line byte by byte, cannot tell a date from a comment
// gone wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvel::tools::days {

struct DateFault {
  std::string why;    // "the date 31.2. has a full stop before the colon"
  std::string entry;  // the line as it should be written, in the file's bytes
};

// The fault of a line (its bytes, without the line end) whose date is not
// written D.M: before its text, into `fault`; false for a line that does
// not begin with a date-like word, or is an entry. The fault's strings are
// written over, keeping their room: a warnings-heavy file asks this of
// every line dropped.
bool BadDate(std::string_view line, DateFault* fault);

}  // namespace dorvel::tools::days
