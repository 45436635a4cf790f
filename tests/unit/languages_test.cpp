// Languages named where a code page is asked for: each gets the page that
// writes it, judged by the letters the phone draws with that page, and the
// letters it lacks there; a language neither page writes, one that needs no
// page, and a name that is no language are told apart.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/days/languages.h"

namespace dorvel::tools::days {
namespace {

TEST(Languages, EachIsAnsweredWithThePageThatWritesItAndWhatItLacks) {
  struct Case {
    std::string name;
    std::string answer;  // empty: no language
  };
  const std::vector<Case> cases = {
      {"hu", "Hungarian is written with CZ/SK (cz)"},
      {"HU", "Hungarian is written with CZ/SK (cz)"},
      {"magyar", "Hungarian is written with CZ/SK (cz)"},
      {"pl", "Polish is written with CZ/SK (cz)"},
      {"de", "German is written with CZ/SK (cz)"},
      {"ro", "Romanian is written with CZ/SK (cz), which lacks ș, ț, Ș and Ț"},
      {"uk", "Ukrainian is written with RU/Int (ru), which lacks ґ, і, Ґ and І"},
      {"bg", "Bulgarian is written with RU/Int (ru)"},
      {"el", "Greek has no code page here: the settings offer CZ/SK (cz) and RU/Int (ru)"},
      {"en", "English needs no letter beyond ASCII: either page writes it (cz or ru)"},
      {"xx", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageAnswer(c.name), c.answer) << c.name;
}

}  // namespace
}  // namespace dorvel::tools::days
