// The languages each page serves (see languages.h).
#include "tools/days/languages.h"

#include <array>

#include "tools/days/drawn_chars.h"

namespace dorvel::tools::days {
namespace {

// One row of the table. The words in `names` are matched whole, and `letters` are what each page
// is checked against.
struct Language {
  std::string_view names;  // codes and English names, separated by blanks
  std::string_view title;
  std::u32string_view letters;  // its letters beyond ASCII, both cases
};

// Searched in order; the first row whose names hold the given word answers.
constexpr Language kLanguages[] = {
    {"czech", "Czech", U"áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ"},
    {"slovak", "Slovak", U"áäčďéíĺľňóôŕšťúýžÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ"},
    {"hu hun hungarian magyar", "Hungarian", U"áéíóöőúüűÁÉÍÓÖŐÚÜŰ"},
    {"pl pol polish polski", "Polish", U"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"},
    {"de deu ger german deutsch", "German", U"äöüßÄÖÜ"},
    {"sl slv slovenian slovene", "Slovenian", U"čšžČŠŽ"},
    {"hr hrv croatian bs bosnian", "Croatian", U"čćđšžČĆĐŠŽ"},
    {"ro ron romanian", "Romanian", U"ăâîșțĂÂÎȘȚ"},
    {"en eng english", "English", U""},
    {"fr fra french", "French", U"àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ"},
    {"es spa spanish", "Spanish", U"áéíñóúüÁÉÍÑÓÚÜ"},
    {"it ita italian", "Italian", U"àèéìíîòóùÀÈÉÌÍÎÒÓÙ"},
    {"russian", "Russian",
     U"абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
    {"uk ukr ua ukrainian", "Ukrainian",
     U"абвгґдеєжзиіїйклмнопрстуфхцчшщьюяАБВГҐДЕЄЖЗИІЇЙКЛМНОПРСТУФХЦЧШЩЬЮЯ"},
    {"be bel by belarusian", "Belarusian",
     U"абвгдеёжзійклмнопрстуўфхцчшыьэюяАБВГДЕЁЖЗІЙКЛМНОПРСТУЎФХЦЧШЫЬЭЮЯ"},
    {"bg bul bulgarian", "Bulgarian",
     U"абвгдежзийклмнопрстуфхцчшщъьюяАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЬЮЯ"},
    {"sr srp serbian", "Serbian", U"абвгдђежзијклљмнњопрстћуфхцчџшАБВГДЂЕЖЗИЈКЛЉМНЊОПРСТЋУФХЦЧЏШ"},
    {"mk mkd macedonian", "Macedonian",
     U"абвгдѓежзѕијклљмнњопрстќуфхцчџшАБВГДЃЕЖЗЅИЈКЛЉМНЊОПРСТЌУФХЦЧЏШ"},
    {"el ell gr greek", "Greek", U"αβγδεζηθικλμνξοπρστυφχψωΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ"},
};

// Only ASCII letters are folded and other bytes pass unchanged; the table's names are all
// lower-case ASCII.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Compares whole blank-separated words: in "hu hun hungarian magyar", "hun" matches the second
// word, while "hung" matches none.
bool Names(std::string_view names, std::string_view name) {
  for (std::size_t start = 0; start < names.size();) {
    std::size_t end = names.find(' ', start);
    if (end == std::string_view::npos) end = names.size();
    if (names.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

// A letter is lacking when the page's encode map has no entry for it; lacking letters keep the
// table's order.
std::u32string Lacking(const Language& language, FontCodePage page) {
  const CodePageView& view = View(page);
  std::u32string lacks;
  for (char32_t letter : language.letters)
    if (view.encode.find(letter) == view.encode.end()) lacks.push_back(letter);
  return lacks;
}

}  // namespace

std::optional<LanguagePage> LanguageNamed(std::string_view name) {
  const std::string lower = Lower(name);
  for (const Language& language : kLanguages) {
    if (!Names(language.names, lower)) continue;
    LanguagePage answer;
    answer.language = language.title;
    // A language with no letters beyond ASCII lacks none on either page, so it also gets CZ/SK,
    // the first page tried.
    answer.ascii = language.letters.empty();
    // The page that lacks the fewest of its letters, if it has most of them.
    for (FontCodePage page : {FontCodePage::kCzSk, FontCodePage::kRuInt}) {
      std::u32string lacks = Lacking(language, page);
      // A page lacking more than half the letters is passed over: Hungarian's 18 letters allow at
      // most 9 to be lacking.
      if (2 * lacks.size() > language.letters.size()) continue;
      // Only strictly fewer replaces a page, so on a tie the page found first, CZ/SK, is kept.
      if (!answer.page || lacks.size() < answer.lacks.size()) {
        answer.page = page;
        answer.lacks = std::move(lacks);
      }
    }
    return answer;
  }
  return std::nullopt;
}

// Empty for an unknown name, so callers can tell no language from an answer.
std::string LanguageAnswer(std::string_view name) {
  const std::optional<LanguagePage> language = LanguageNamed(name);
  if (!language) return {};
  // Tested first, since such a language also has a page and would otherwise get the written-with
  // answer.
  if (language->ascii)
    return language->language + " needs no letter beyond ASCII: either page writes it (cz or ru)";
  if (!language->page)
    return language->language + " has no code page here: the settings offer CZ/SK (cz) and RU/Int (ru)";
  std::string answer = language->language + " is written with " + PageName(*language->page) + " (" +
                       std::string(FontCodePageName(*language->page)) + ")";
  if (language->lacks.empty()) return answer;
  answer += ", which lacks ";
  for (std::size_t i = 0; i < language->lacks.size(); ++i) {
    // ", " goes between letters and " and " before the last, so three lacking letters x, y, z read
    // "x, y and z".
    if (i > 0) answer += i + 1 == language->lacks.size() ? " and " : ", ";
    AppendUtf8(answer, language->lacks[i]);
  }
  return answer;
}

}  // namespace dorvel::tools::days
