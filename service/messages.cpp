// The message handler and the redraw over the idle screen. Every message the
// firmware delivers leads to one redraw attempt, which is also what moves a
// marquee on by one character.
#include "daytext/daytext.h"
#include "encoding/codepage.h"
#include "render/render.h"
#include "service/resident.h"
#include "service/state.h"
#include "settings/settings.h"

namespace dorvel {
namespace {

bool NamesThisProgram(const void* data) {
  if (data == nullptr) return false;
  const char* name = static_cast<const char*>(data);
  return stricmp(name, successed_config_filename) == 0 || stricmp(name, "Dorvel_Refresher") == 0;
}

void Reload() {
  FontPathFree();
  InitConfig();
  LNG_chngr = CodePageInUse() << 7;
  nacti_jmena();
  nacti_rmnd();
  showAll = 1;
  SetUpNormalFont();
  vypis_vse();
  UpdateDrawText();
  SetUpReminderFontIfDue();
  ShowMessage(1, "Dorvel config updated!");
}

bool VisibleByKeypad() {
  switch (settings.cfgShowIn) {
    case 0:  // "Locked"
      return KeypadUnlocked() == 0;
    case 1:  // "Unlocked"
      return KeypadUnlocked() != 0;
    default:  // "All", and any other value
      return true;
  }
}

}  // namespace

int MyCSM_onMessage(CsmRecord*, const CsmMessage* msg) {
  if (msg->code == ReconfigMsg && NamesThisProgram(msg->data0)) Reload();
  if (msg->code == ToggleMsg) showAll = showAll == 0 ? 1 : 0;
  CsmRecord* idle = CsmFind(CsmRoot()->idle_id);
  if (idle != nullptr) Redraw(idle);
  return 1;
}

void Redraw(CsmRecord* idle) {
  CalendarDate date{};
  ClockTime time{};
  DateTimeNow(&date, &time);

  if (GuiOnTop(idle->gui_id) == 0 || !VisibleByKeypad()) return;
  if (showAll == 0) return;
  if (DrawGateQuery() == 0) return;

  // The reloads below follow the show settings as they were before a
  // real-time reload of the settings.
  const std::uint32_t names_shown = settings.shwName;
  const std::uint32_t reminders_shown = settings.shwRmnd;

  if (settings.rlLoad != 0) {
    InitConfig();
    // The day files of a changed code page must be decoded with that page.
    LNG_chngr = CodePageInUse() << 7;
    if (names_shown == 1) nacti_jmena();
    if (reminders_shown == 1) nacti_rmnd();
  }

  if (load_den != nullptr && load_mesic != nullptr &&
      (*load_den != date.day || *load_mesic != date.month)) {
    // With names hidden load_den is not renewed, so this fires again at
    // every redraw of the new day.
    if (names_shown == 1) nacti_jmena();
    if (reminders_shown == 1) nacti_rmnd();
  }

  vypis_vse();
  UpdateDrawText();

  canvasdata = IdleCanvas();
  const CfgRect& pos = settings.position;
  PrintText(pos.x1, pos.y1, png_jmeno, static_cast<int>(settings.fontalign), font,
            static_cast<int>(settings.fontspace), static_cast<int>(settings.linespace),
            static_cast<int>(settings.enaScroll), 0, pos.x1 + pos.x2);
}

}  // namespace dorvel
