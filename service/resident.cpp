// Start-up, the program's CSM and close. main runs once: it loads the
// settings, allocates the program state, reads today's texts, sets up the
// glyph font and the drawing text, and registers the CSM through which the
// firmware then delivers every message. Closing the CSM releases everything
// and has the program image freed afterwards.
#include "service/resident.h"

#include "daytext/daytext.h"
#include "render/render.h"
#include "service/state.h"
#include "settings/settings.h"

namespace dorvel {
namespace {

// The single state of the program's CSM.
const int minus11[1] = {-11};
// Body of the CSM's name: length unit + 139 units.
std::uint16_t csm_name_body[140];

constexpr int kCsmDataSize = 40;

unsigned char* AllocByte() {
  auto* p = static_cast<unsigned char*>(malloc(1));
  if (p != nullptr) *p = 0;
  return p;
}

template <typename T>
void Release(T*& p) {
  if (p != nullptr) free(p);
  p = nullptr;
}

void ReleaseWide(WideString*& ws) {
  if (ws != nullptr) WsFree(ws);
  ws = nullptr;
}

}  // namespace

CsmDescriptor MyCSM_desc = {
    MyCSM_onMessage,
    MyCSM_onCreate,
    {0, 0, 0, 0},
    MyCSM_onClose,
    kCsmDataSize,
    1,
    minus11,
    {csm_name_body, kWideMarker1, kWideMarker2, 0, 139, 0},
};

// The reminder glyph folder takes font slot 1 when reminders are shown and
// the last reading of the reminders matched today's window.
void SetUpReminderFontIfDue() {
  CalendarDate date{};
  ClockTime time{};
  DateTimeNow(&date, &time);
  if (settings.shwRmnd == 1 && rmnd_den != nullptr && rmnd_mesic != nullptr &&
      date.day == *rmnd_den && date.month == *rmnd_mesic) {
    char folder[kCfgTextSize];
    FontPathInit(font_rmd, SettingText(settings.fontpath_rmd, folder),
                 static_cast<int>(settings.fullfont), 1);
  }
}

void SetUpNormalFont() {
  char folder[kCfgTextSize];
  FontPathInit(font, SettingText(settings.fontpath, folder), static_cast<int>(settings.fullfont), 1);
}

int main() {
  InitConfig();
  LNG_chngr = CodePageInUse() << 7;

  ws_vsechno = WsAlloc(kWsVsechnoUnits);
  ws_poznamka = WsAlloc(kWsPoznamkaUnits);
  ws_jmeno = WsAlloc(kWsJmenoUnits);

  load_den = AllocByte();
  load_mesic = AllocByte();
  rmnd_den = AllocByte();
  rmnd_mesic = AllocByte();
  next_den = static_cast<unsigned char*>(malloc(kDayWindowSize));
  next_mesic = static_cast<unsigned char*>(malloc(kDayWindowSize));
  if (next_den != nullptr) ZeroFill(next_den, kDayWindowSize);
  if (next_mesic != nullptr) ZeroFill(next_mesic, kDayWindowSize);
  dnesni_jmeno = static_cast<char*>(malloc(kJmenoSize));
  dnesni_poznamka = static_cast<char*>(malloc(kPoznamkaSize));
  if (dnesni_jmeno != nullptr) dnesni_jmeno[0] = '\0';
  if (dnesni_poznamka != nullptr) dnesni_poznamka[0] = '\0';

  nacti_jmena();
  nacti_rmnd();

  SetUpNormalFont();
  SetUpReminderFontIfDue();

  vypis_vse();
  UpdateDrawText();

  PatchCSMQueue();
  return 0;
}

void PatchCSMQueue() {
  WsFormat(&MyCSM_desc.name, "Dorvel 0.59");
  SchedLock();
  CsmQueue* queue = CsmRoot()->queue;
  CsmRecord* marked = queue->processing;
  queue->processing = queue->first;
  unsigned char scratch[kCsmDataSize] = {};
  CsmCreate(&MyCSM_desc, scratch, 0);
  queue->processing = marked;
  SchedUnlock();
}

void MyCSM_onCreate(CsmRecord*) {}

void MyCSM_onClose(CsmRecord*) {
  ReleaseWide(ws_vsechno);
  ReleaseWide(ws_poznamka);
  ReleaseWide(ws_jmeno);

  Release(load_den);
  Release(load_mesic);
  Release(rmnd_den);
  Release(rmnd_mesic);
  Release(next_den);
  Release(next_mesic);
  Release(dnesni_jmeno);
  Release(dnesni_poznamka);
  Release(png_jmeno);

  FontPathFree();
  RunLater(ReleaseElfImage);
}

void ReleaseElfImage() { kill_data(ELF_BEGIN, FreeRoutineAddress()); }

void kill_data(void* data, ReleaseRoutine routine) { routine(data); }

}  // namespace dorvel
