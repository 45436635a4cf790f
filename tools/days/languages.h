// The languages each setting's page serves. Users name their language where
// a code page is asked for (--codepage hu, Code Page=pl): the answer names
// the page that writes the language, and the letters of it the phone cannot
// draw with that page, worked out from what the phone draws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/font/drawing_codes.h"

namespace dorvel::tools::days {

struct LanguagePage {
  std::string language;            // "Hungarian"
  std::optional<FontCodePage> page;  // the page that serves it, if any
  std::u32string lacks;            // its letters that page cannot draw
  bool ascii = false;              // it needs no letter beyond ASCII
};

// The language `name` names (a language code such as hu, pl, uk, or its
// English name), letter case ignored; none for a name that is no language
// the tools know.
std::optional<LanguagePage> LanguageNamed(std::string_view name);

// "Hungarian is written with CZ/SK (cz), which lacks ő, Ő, ű and Ű", or
// "Greek has no code page here"; empty for a name that is no language.
std::string LanguageAnswer(std::string_view name);

}  // namespace dorvel::tools::days
