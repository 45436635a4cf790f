// The display text: today's reminders and names, decoded to wide strings and
// joined into ws_vsechno as the show settings ask (vypis_vse), then turned
// into the 8-bit drawing text png_jmeno (UpdateDrawText). The two always run
// as a pair, so the drawing text matches the texts just composed.
#include "daytext/daytext.h"
#include "encoding/codepage.h"
#include "service/state.h"
#include "settings/settings.h"

namespace dorvel {
namespace {

// The UTF-8 form of ws_vsechno: at most 2 * 233 + 1 bytes are ever asked for.
constexpr int kUtf8Scratch = 512;

// A text counts as present when its 8-bit form is not empty; its wide
// string must exist too, or it cannot be shown.
bool Present(const char* text, const WideString* ws) {
  return text != nullptr && text[0] != '\0' && ws != nullptr;
}

}  // namespace

int vypis_vse() {
  ascii2ws(ws_poznamka, dnesni_poznamka);
  ascii2ws(ws_jmeno, dnesni_jmeno);
  if (ws_vsechno == nullptr) return 0;

  const bool reminders = Present(dnesni_poznamka, ws_poznamka) && settings.shwRmnd != 0;
  const bool names = Present(dnesni_jmeno, ws_jmeno) && settings.shwName != 0;
  if (reminders && names) {
    // The reminders first, marked with a hyphen; the names on a line of
    // their own, indented by two spaces and marked with an asterisk.
    WsFormat(ws_vsechno, "-%w\n  *%w", ws_poznamka, ws_jmeno);
  } else if (reminders) {
    WsFormat(ws_vsechno, "-%w ", ws_poznamka);
  } else if (names) {
    WsFormat(ws_vsechno, "%w ", ws_jmeno);
  } else {
    WsFormat(ws_vsechno, "%s", " ");
  }
  return 0;
}

void UpdateDrawText() {
  char* next = nullptr;
  if (ws_vsechno != nullptr) {
    const int n = WsLength(ws_vsechno);
    // Twice the units and the terminator: enough for every character of one
    // or two UTF-8 bytes. A text rich in three-byte characters (the bullet
    // and the numero sign of RU/Int) is shortened by the platform at a whole
    // character, never cut inside one.
    int limit = 2 * n + 1;
    if (limit > kUtf8Scratch) limit = kUtf8Scratch;
    char buffer[kUtf8Scratch];
    buffer[0] = '\0';
    int length = 0;
    WsToUtf8(ws_vsechno, buffer, &length, limit);
    buffer[kUtf8Scratch - 1] = '\0';
    next = convUTF8_to_ANSI_STR(buffer);
  }
  if (png_jmeno != nullptr) free(png_jmeno);
  png_jmeno = next;
}

}  // namespace dorvel
