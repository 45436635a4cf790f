// A TrueType font made in the test, with a glyph (a plain box) for only the
// characters asked for: the stand-in for a font that covers almost nothing,
// which no installed font is.
#pragma once

#include <string>
#include <string_view>

namespace dorvel::test {

// The bytes of a TrueType font with one box glyph for every character of
// `characters` (Basic Multilingual Plane only), 1000 units per em.
std::string TinyTrueTypeFont(std::u32string_view characters);

}  // namespace dorvel::test
