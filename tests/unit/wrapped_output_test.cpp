// Messages laid out for a terminal: lines within the width in columns,
// heads and commands never broken, commands on lines of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/phone_folder.h"
#include "tools/wrapped_output.h"

namespace dorvel::tools {
namespace {

// Each case pairs a string with the columns a terminal gives it. A letter of two bytes counts one
// column, each wide character counts two, and a combining accent counts none. Bytes that are not
// UTF-8 count one column each, and so does a character that is cut short.
TEST(Columns, CountsWhatATerminalShowsNotBytes) {
  struct Case {
    std::string text;
    std::size_t columns;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"Kazim\u00edr", 7},               // 8 bytes
      {"\u0414\u043c\u0438\u0442\u0440\u0438\u0439", 7},  // Cyrillic, 14 bytes
      {"\u540d\u524d", 4},               // wide characters
      {"e\u0301", 1},                    // a combining accent takes no column
      {"\xff\xfe", 2},                   // not UTF-8: a column a byte
      {"\xc3", 1},                       // a character cut short
  };
  for (const Case& c : cases) EXPECT_EQ(Columns(c.text), c.columns) << c.text;
}

TEST(WrapForTerminal, LaysOutEachKindOfLine) {
  // Twenty copies of one two-byte letter: 20 columns in 40 bytes. Counting bytes instead of
  // columns would wrongly break the cases built from it.
  const std::string kTwentyLetters =
      "\u010d\u010d\u010d\u010d\u010d\u010d\u010d\u010d\u010d\u010d"
      "\u010d\u010d\u010d\u010d\u010d\u010d\u010d\u010d\u010d\u010d";
  // A case names itself for the failure trace, gives the width in columns and the input, and gives
  // the exact text expected back.
  struct Case {
    const char* what;
    std::size_t width;
    std::string text;
    std::string laid_out;
  };
  // Trace of the width cases at 20 columns. "abcdefghij klmnopqrs" is 10 + 1 + 9 = 20 columns, so
  // it stays and "tuv" goes below, two columns in. "klmnopqrst" makes 21, so it moves down
  // instead. Fifteen two-byte letters after "a: " with " b" come to 20 columns but 35 bytes, and
  // they stay.
  const Case cases[] = {
      {"a line that fits stays", 80, "dorvel run: cannot write the trace 'x'\n",
       "dorvel run: cannot write the trace 'x'\n"},
      {"prose breaks at blanks, continued two columns in", 30,
       "dorvel run: the screen stays blank on every day checked\n",
       "dorvel run: the screen stays\n  blank on every day checked\n"},
      {"the head up to the first ': ' is never broken", 28,
       "/tmp/my phone/names.cfg:7: warning: bad day\n",
       "/tmp/my phone/names.cfg:7:\n  warning: bad day\n"},
      {"a head wider than a line is broken as prose", 16,
       "/tmp/my phone/names.cfg:7: bad\n", "/tmp/my\n  phone/names.cfg:7:\n  bad\n"},
      {"columns, not bytes: 43 columns in 63 bytes fit 50", 50,
       "a: " + std::string(20, 'x') + " " + kTwentyLetters + "\n",
       "a: " + std::string(20, 'x') + " " + kTwentyLetters + "\n"},
      {"indentation stays, continued two further", 20, "    on 5 days: 2026-03-05, 2026-03-06\n",
       "    on 5 days:\n      2026-03-05,\n      2026-03-06\n"},
      {"a fix that is a command goes below its label", 80,
       "    fix: dorvel config set --root p s.bcfg 'fontpath=4:\\ZBin\\font\\normal\\'\n",
       "    fix:\n      dorvel config set --root p s.bcfg 'fontpath=4:\\ZBin\\font\\normal\\'\n"},
      {"a command wider than the line is not broken", 20,
       "fix: dorvel config set --root 'my phone' maxPredict=2\n",
       "fix:\n  dorvel config set --root 'my phone' maxPredict=2\n"},
      {"removing a stray file is a command too, wherever it stands", 30,
       "    fix: rm -- '/tmp/a phone/4/ZBin/etc/.s.bcfg.12345.tmp'\n  rm -- /p/.t.1.tmp\n",
       "    fix:\n      rm -- '/tmp/a phone/4/ZBin/etc/.s.bcfg.12345.tmp'\n  rm -- /p/.t.1.tmp\n"},
      {"a quoted command loses its quotes, the prose goes on below", 80,
       "dorvel run: 'dorvel check --root p --date 2026-03-05' tells why and how to fix it\n",
       "dorvel run:\n  dorvel check --root p --date 2026-03-05\n  tells why and how to fix it\n"},
      {"quoted words inside a quoted command", 80,
       "then run 'dorvel config set --root p 'fontpath=4:\\a\\''.\n",
       "then run\n  dorvel config set --root p 'fontpath=4:\\a\\'\n"},
      {"commands in parentheses", 80,
       "show fewer days (dorvel config set --root p s maxPredict=1) or make smaller glyphs "
       "(dorvel font --size)\n",
       "show fewer days\n  dorvel config set --root p s maxPredict=1\n  or make smaller glyphs\n"
       "  dorvel font --size\n"},
      {"a comma ends a bare command; two commands, two lines", 80,
       "make a folder: dorvel font --ttf F.ttf --out x, then: dorvel config set --root p a=b\n",
       "make a folder:\n  dorvel font --ttf F.ttf --out x\n  then:\n  dorvel config set --root p a=b\n"},
      {"a sentence after a command starts below it", 80,
       "it is not UTF-8; see: dorvel days lint names.cfg. It shows where.\n",
       "it is not UTF-8; see:\n  dorvel days lint names.cfg\n  It shows where.\n"},
      {"a message of a command is no command", 80,
       "dorvel days import: the lines are 8-bit text, not for a terminal\n",
       "dorvel days import: the lines are 8-bit text, not for a terminal\n"},
      {"commands named in prose are no commands", 100,
       "'x': dorvel run has no subcommands; dorvel viewer and (dorvel font always makes the 8) "
       "are words\n",
       "'x': dorvel run has no subcommands; dorvel viewer and (dorvel font always makes the 8) "
       "are words\n"},
      {"written bare, a command comes first or after a colon", 80,
       "run dorvel check --root p or this: dorvel check --root p\n",
       "run dorvel check --root p or this:\n  dorvel check --root p\n"},
      {"a word wider than a line stands alone", 20,
       "see /a/very/long/folder/name/that/goes/on here\n",
       "see\n  /a/very/long/folder/name/that/goes/on\n  here\n"},
      {"empty lines and a last line without its end stay", 80, "a\n\nb", "a\n\nb"},
      {"an indented command on a line that fits still stands alone", 80,
       "  dorvel check --root p, then look again\n",
       "  dorvel check --root p\n    then look again\n"},
      {"blanks between words stay; a tab is a blank; blanks at the end go", 20,
       "a  b   cc dd\tee  \n   \n", "a  b   cc dd ee\n\n"},
      {"a word that ends at the last column stays on its line", 20,
       "abcdefghij klmnopqrs tuv\n", "abcdefghij klmnopqrs\n  tuv\n"},
      {"a word one column too wide goes below", 20, "abcdefghij klmnopqrst uv\n",
       "abcdefghij\n  klmnopqrst uv\n"},
      {"a line exactly as wide as the terminal stays", 20, "abcdefghij klmnopqrs\nx\n",
       "abcdefghij klmnopqrs\nx\n"},
      {"a tab in a line that fits becomes a blank, but in its head", 80, "a\tb: c\td\n",
       "a\tb: c d\n"},
      {"a blank at the end of a line that fits goes", 80, "5.3: Anna \nb\n", "5.3: Anna\nb\n"},
      {"a command after indentation on a line that fits stands alone", 80,
       "   rm -- /p/.t.1.tmp, then run again\n", "   rm -- /p/.t.1.tmp\n     then run again\n"},
      {"more bytes than the width in fewer columns stay", 20, "a: " + kTwentyLetters.substr(0, 30) + " b\n",
       "a: " + kTwentyLetters.substr(0, 30) + " b\n"},
      {"characters beyond ASCII break by their columns", 20, "a: " + kTwentyLetters + "\n",
       "a:\n  " + kTwentyLetters + "\n"},
      {"words beyond ASCII after a head", 20, "f:1: warning: dropped \"1.6 \u017daneta\": no colon\n",
       "f:1: warning:\n  dropped \"1.6\n  \u017daneta\": no colon\n"},
      {"a head too wide for an indented line is broken as prose", 20,
       "          abcdefghijk: z\n", "          abcdefghijk:\n            z\n"},
      {"a command's letters split between lines are none", 80, "see dorv\nel run\nrm -\n- x\n",
       "see dorv\nel run\nrm -\n- x\n"},
      {"dorvel in a path is no command", 30, "/tmp/dorvel-x/a.cfg:7: 5.3: Anna, Eva\n",
       "/tmp/dorvel-x/a.cfg:7: 5.3:\n  Anna, Eva\n"},
      {"a command in a line too wide", 30, "/tmp/x/a.cfg:7: 5.3: dorvel check --root p\n",
       "/tmp/x/a.cfg:7: 5.3:\n  dorvel check --root p\n"},
      {"the last line of a text, without its end, is laid out too", 20,
       "abcdefghij klmnopqrst uv", "abcdefghij\n  klmnopqrst uv"},
  };
  // Every case is laid out at its own width and compared whole, so a misplaced blank or line end
  // fails too.
  for (const Case& c : cases) {
    // The expectation shows only two long strings, so the case's name is attached to any failure
    // in this loop.
    SCOPED_TRACE(c.what);
    const std::string out = WrapForTerminal(c.text, c.width);
    EXPECT_EQ(out, c.laid_out);
  }
}

// A writer that lays out its own lines keeps those the layout keeps, and
// only those.
TEST(StaysAsItIs, AgreesWithTheLayout) {
  // Exactly 80 columns, the most a line can have and still stay at 80. One more x does not stay.
  const std::string kWide(80, 'x');
  struct Case {
    std::string line;
    bool stays;  // at 80 columns
  };
  // Per these cases, a line does not stay with a blank at its end, a tab, a command standing after
  // a head, or a quoted command. Command words used in prose, a lone "dorvel" and "dorvelo" keep
  // it as it is. "rm --" and "farm --" after "fix:" do not stay; "farm -" does.
  const std::vector<Case> cases = {
      {"", true},
      {"j.cfg:3: 5.3: Kaz\u00edm\u00edr", true},
      {kWide, true},
      {kWide + "x", false},
      {"j.cfg:3: 5.3: Anna ", false},
      {"j.cfg:3: 5.3: Anna\tB", false},
      {"j.cfg:3: 5.3: dorvel days lint j.cfg", false},
      {"j.cfg:3: 5.3: see dorvel days lint j.cfg", true},
      {"j.cfg:3: 5.3: see 'dorvel days lint j.cfg'", false},
      {"j.cfg:3: 5.3: dorvel run has no subcommands", true},
      {"j.cfg:3: 5.3: dorvel", true},
      {"j.cfg:3: 5.3: dorvelo days", true},
      {"fix: rm -- x.tmp", false},
      {"fix: farm -- x.tmp", false},
      {"fix: farm - x.tmp", true},
      {"  indented text", true},
  };
  // Each line is also checked at narrower widths. Wherever StaysAsItIs holds, the layout must
  // return the line byte for byte.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(StaysAsItIs(c.line, 80), c.stays);
    // What stays comes out of the layout unchanged, at any width.
    for (std::size_t width : {10u, 20u, 40u, 80u}) {
      SCOPED_TRACE(width);
      if (StaysAsItIs(c.line, width)) {
        EXPECT_EQ(WrapForTerminal(c.line, width), c.line);
      } else if (c.stays) {
        // A line expected to stay may lose that only below 80 columns; at 80 this fails, so
        // StaysAsItIs and the expectation must agree there.
        EXPECT_LT(width, 80u);
      }
    }
  }
}

// Whatever the text, no line is wider than the width unless it holds a
// command or a word that is wider alone, and no word is lost or changed.
TEST(WrapForTerminal, EveryLineFitsAndNoWordIsLost) {
  // A finding shaped as Findings::Print writes it: a head with file, line, label and setting, an
  // indented line of days, and an indented fix holding a long command.
  const std::string text =
      "4:\\ZBin\\etc\\jmena.cfg:12: Remind font path (fontpath_rmd): warning: the reminder "
      "folder is not set while there are reminders on 5 days; nothing is drawn on those days\n"
      "    on 5 days: 2026-03-05, 2026-03-06, 2026-03-07, 2026-03-08, 2026-03-09\n"
      "    fix: dorvel config set --root build/phone '4:\\ZBin\\etc\\Dorvel_ex.bcfg' "
      "'fontpath_rmd=4:\\ZBin\\font\\remind\\'\n";
  // The widths run from narrower than most words of the head to wider than every line, so both
  // breaking and keeping are exercised.
  for (std::size_t width : {20u, 33u, 47u, 80u, 132u}) {
    SCOPED_TRACE(width);
    const std::string out = WrapForTerminal(text, width);
    std::string words_in, words_out;
    // Lines holding the command may be wider than the width, and so may lines with no blank after
    // their indentation, being one word. For an empty or all-blank line, find_first_not_of gives
    // npos, find from npos gives npos again, and the line is skipped.
    for (std::string_view line : test::SplitLines(out)) {
      const bool command = line.find("dorvel config set") != std::string::npos;
      if (!command && line.find(' ', line.find_first_not_of(' ')) != std::string::npos) {
        EXPECT_LE(Columns(line), width) << line;
      }
    }
    // Only blanks and line ends are removed before comparing. Equal results mean the layout only
    // moved words between lines and changed no other character, quotes included. The text has no
    // tab, which this would not drop.
    auto squeeze = [](const std::string& s) {
      std::string r;
      for (char c : s)
        if (c != ' ' && c != '\n') r += c;
      return r;
    };
    EXPECT_EQ(squeeze(out), squeeze(text));
  }
}

}  // namespace
}  // namespace dorvel::tools
