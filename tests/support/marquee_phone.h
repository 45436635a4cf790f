// A small phone whose screen moves at every message: the small phone of
// small_phone.h with a glyph of its own colour for every character and a
// name too long for its line, so that the marquee shifts it by one
// character a message. The tests of the animated previews and of the
// window watch it move.
#pragma once

#include <cstdint>
#include <string>

#include "support/small_phone.h"

namespace dorvel::test {

// A colour of its own for each character code (codes 0x20 to 0x7E).
inline void GlyphColour(unsigned char code, std::uint8_t* rgb) {
  rgb[0] = static_cast<std::uint8_t>(code * 37);
  rgb[1] = static_cast<std::uint8_t>(255 - code * 11);
  rgb[2] = static_cast<std::uint8_t>(code * 73 + 40);
}

// The names file: a name on the test day too long for its line.
inline constexpr char kMarqueeNames[] =
    "5.3:Anna Bella Cecilie Dorota Eliska Frantiska Gabriela Hana\n6.3:Bob\n";

class MarqueePhone : public SmallPhone {
 public:
  MarqueePhone() {
    for (unsigned char c : Ascii()) {
      std::uint8_t rgb[3];
      GlyphColour(c, rgb);
      WriteSolidPng(phone.HostPath(std::string(kFont) + std::to_string(c + 2048) + ".png"), 6, 10,
                    rgb[0], rgb[1], rgb[2]);
    }
    settings.enaScroll = 1;
    phone.Write(kNames, kMarqueeNames);
    phone.Write(kSettings, SettingsFileBytes(settings));
    // Runs leave the file as it is: a window watching the folder would take
    // every rewrite for a change on the host.
    write_settings = false;
  }

  // Writes the settings again after a change of `settings`.
  void SaveSettings() const { phone.Write(kSettings, SettingsFileBytes(settings)); }
};

}  // namespace dorvel::test
