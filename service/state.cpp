// Definitions of the program state declared in service/state.h.
#include "service/state.h"

#include "render/render.h"
#include "settings/settings.h"

namespace dorvel {

// Empty until a LoadConfigData call succeeds; NamesThisProgram compares reconfigure messages with
// it.
const char* successed_config_filename = "";
Canvas canvasdata = nullptr;

WideString* ws_vsechno = nullptr;
WideString* ws_poznamka = nullptr;
WideString* ws_jmeno = nullptr;

unsigned char* load_den = nullptr;
unsigned char* load_mesic = nullptr;
unsigned char* rmnd_den = nullptr;
unsigned char* rmnd_mesic = nullptr;
unsigned char* next_den = nullptr;
unsigned char* next_mesic = nullptr;

char* dnesni_jmeno = nullptr;
char* dnesni_poznamka = nullptr;
char* png_jmeno = nullptr;

int LNG_chngr = 0;
// Starts at 1 so the text shows from the first redraw; each ToggleMsg flips it between 0 and 1.
int showAll = 1;
const int font = 1;
const int font_rmd = 1;

#if !defined(DORVEL_PHONE_IMAGE)
void ResetProgramImage() {
  successed_config_filename = "";
  canvasdata = nullptr;
  ws_vsechno = ws_poznamka = ws_jmeno = nullptr;
  load_den = load_mesic = rmnd_den = rmnd_mesic = nullptr;
  next_den = next_mesic = nullptr;
  dnesni_jmeno = dnesni_poznamka = png_jmeno = nullptr;
  LNG_chngr = 0;
  showAll = 1;
  // Copies the compile-time defaults back, so a host reload does not inherit the record loaded
  // from a file by the previous run.
  settings = kDefaultSettings;
  for (Dim*& head : ycoord) head = nullptr;
  fontPath = nullptr;
  maxFontNum = 0;
  // Clears remembered glyph widths so the next load measures every glyph again.
  ForgetGlyphWidths();
}
#endif

}  // namespace dorvel
