// The state record of the trace: the program's state as the host sees it,
// read from the program's globals in place. Buffers the program failed to
// allocate show as null.
#include <algorithm>
#include <cstring>

#include "render/render.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"
#include "sim/text.h"

namespace dorvel::sim {
namespace {

using Json = nlohmann::ordered_json;

Json ByteOrNull(const unsigned char* p) { return p != nullptr ? Json(*p) : Json(nullptr); }

// An 8-bit text in a buffer of `capacity` bytes; never read past it.
Json TextOrNull(const char* text, std::size_t capacity) {
  if (text == nullptr) return nullptr;
  return BytesAsUtf8(std::string_view(text, strnlen(text, capacity)));
}

Json WideOrNull(const WideString* ws) {
  if (ws == nullptr || ws->body == nullptr) return nullptr;
  const std::size_t length = std::min<std::size_t>(ws->body[0], ws->maxlen);
  return Utf16ToUtf8({ws->body + 1, length});
}

Json DayWindow(const unsigned char* days, int entries) {
  if (days == nullptr) return nullptr;
  Json list = Json::array();
  for (int i = 0; i < entries; ++i) list.push_back(days[i]);
  return list;
}

}  // namespace

nlohmann::ordered_json Phone::StateRecord() const {
  // Entries 0 to maxPredict + 1 of the day window, maxPredict as used.
  const int window = MaxPredictInUse() + 2;
  Json font_folder = nullptr;
  Json fullfont = nullptr;
  if (fontPath != nullptr && maxFontNum >= 1 && fontPath[1].path != nullptr) {
    const char* path = fontPath[1].path;
    const std::size_t folder = strnlen(path, fontPath[1].codeOffset);
    font_folder = BytesAsUtf8(std::string_view(path, folder));
    fullfont = fontPath[1].fullfont;
  }
  // png_jmeno has no fixed capacity; it is a terminated text of the program.
  Json drawing = png_jmeno != nullptr ? Json(BytesAsUtf8(png_jmeno)) : Json(nullptr);
  return Json{
      {"op", "state"},
      {"showAll", showAll},
      {"LNG_chngr", LNG_chngr},
      {"load_den", ByteOrNull(load_den)},
      {"load_mesic", ByteOrNull(load_mesic)},
      {"rmnd_den", ByteOrNull(rmnd_den)},
      {"rmnd_mesic", ByteOrNull(rmnd_mesic)},
      {"next_den", DayWindow(next_den, window)},
      {"next_mesic", DayWindow(next_mesic, window)},
      {"dnesni_jmeno", TextOrNull(dnesni_jmeno, kJmenoSize)},
      {"dnesni_poznamka", TextOrNull(dnesni_poznamka, kPoznamkaSize)},
      {"ws_jmeno", WideOrNull(ws_jmeno)},
      {"ws_poznamka", WideOrNull(ws_poznamka)},
      {"ws_vsechno", WideOrNull(ws_vsechno)},
      {"png_jmeno", drawing},
      {"successed_config_filename",
       successed_config_filename != nullptr ? Json(BytesAsUtf8(successed_config_filename))
                                            : Json(nullptr)},
      {"font_folder", font_folder},
      {"fullfont", fullfont},
      {"live_blocks", live_blocks()},
  };
}

}  // namespace dorvel::sim
