// The lint's walk over a day file reports the same entries and warnings
// whether it scans the bytes itself or goes through the scanner's events the
// dates' pass kept, whole or cut short by the budget for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daytext/daycollect.h"
#include "tools/days/day_file_lint.h"

namespace dorvel::tools::days {
namespace {

// Everything a walk reports, one line of text each.
class Recorded : public DayFileLint::Reports {
 public:
  void Entry(int line, const DayScanEvent& e) override {
    lines.push_back(std::to_string(line) + " entry " + std::to_string(e.day) + "." +
                    std::to_string(e.month) + " at " + std::to_string(e.offset) + " text " +
                    std::to_string(e.text_start) + "+" + std::to_string(e.text_length) + " digits " +
                    std::to_string(e.day_digits) + "," + std::to_string(e.month_digits) +
                    (e.day_clamped ? " day clamped" : "") + (e.month_clamped ? " month clamped" : "") +
                    " end " + std::to_string(e.end));
  }
  void Warning(int line, std::string_view text, bool per_byte) override {
    lines.push_back(std::to_string(line) + (per_byte ? " byte " : " warning ") + std::string(text));
  }
  std::vector<std::string> lines;
};

std::vector<std::string> Walk(const DayFileLint& lint, const DayFileLint::Replay* replay) {
  Recorded recorded;
  lint.Scan(recorded, replay);
  return recorded.lines;
}

TEST(DayFileLintReplay, ReportsWhatAScanOfTheBytesReports) {
  const std::string kFiles[] = {
      "",
      "5.3:Anna\r\n6.3:Eva\r\n",
      "; a comment\n1.1 Anna\n41.13:Bohuslav\n30.2:Dalimil\n  7.3:Kazim\xEDr\x7F\n\n5/3:x\n31.2.:y\n",
      "0.0:zero\r015.015:clamped\r\n\x81\x98\x01junk\n;\n" + std::string(600, 'x') + "\n5.3:" +
          std::string(600, 'y'),
      std::string("5.3:before a zero byte\n") + '\0' + "6.3:never read\n",
  };
  std::vector<LintDate> dates;
  for (int day = 1; day <= 31; ++day) dates.push_back({day, 3, 2024});
  for (const std::string& bytes : kFiles) {
    SCOPED_TRACE(bytes);
    const DayFileLint lint(bytes, kDayFileNames, FontCodePage::kCzSk);
    const std::vector<std::string> scanned = Walk(lint, nullptr);
    // The whole walk kept, a budget that runs out after an event or two or
    // none, and the events of another file (which are not used).
    for (std::size_t budget : {std::size_t{16} << 20, std::size_t{60}, std::size_t{8}}) {
      SCOPED_TRACE(budget);
      DayFileLint::Replay replay(budget);
      const auto outcomes = lint.OnDates(dates, 1, &replay);
      EXPECT_EQ(outcomes, lint.OnDates(dates, 1));
      EXPECT_EQ(Walk(lint, &replay), scanned);
    }
    const DayFileLint other("1.1:other\n2.2:file\n", kDayFileNames, FontCodePage::kCzSk);
    DayFileLint::Replay replay;
    other.OnDates(dates, 1, &replay);
    EXPECT_EQ(Walk(lint, &replay), scanned);
  }
}

}  // namespace
}  // namespace dorvel::tools::days
