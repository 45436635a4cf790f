// The settings record's defaults and its file: loading it, or writing the
// record in force where no complete file can be read.
#include "settings/settings.h"

#include "platform/firmware.h"
#include "service/state.h"

namespace dorvel {
namespace {

// Copies at most size - 1 bytes and zero-fills the rest, so each field ends in 0 and no byte is
// left unset; for example "No" into a 32-byte name leaves 30 zero bytes.
constexpr void CopyText(char* field, std::size_t size, const char* text) {
  std::size_t i = 0;
  for (; text[i] != '\0' && i + 1 < size; ++i) field[i] = text[i];
  for (; i < size; ++i) field[i] = '\0';
}

constexpr CfgItemHeader Header(CfgItemType type, const char* label, std::uint32_t min,
                               std::uint32_t max) {
  // Value-initialised so every byte not set below is 0, keeping the default record byte-exact.
  CfgItemHeader h{};
  h.type = type;
  CopyText(h.name, sizeof h.name, label);
  h.min = min;
  h.max = max;
  return h;
}

// N is deduced from both arrays, so a name count that differs from the list's length fails to
// compile.
template <std::size_t N>
constexpr void Choices(CfgChoiceName (&list)[N], const char* const (&names)[N]) {
  for (std::size_t i = 0; i < N; ++i) CopyText(list[i], kCfgChoiceNameSize, names[i]);
}

// Called only by the constinit definitions below, so it runs at compile time.
constexpr SettingsBlock MakeDefaults() {
  SettingsBlock s{};
  s.cfghdr0 = Header(kCfgRect, "XYXY Position", 0, 239);
  s.position = {5, 75, 130, 160};
  s.cfghdr4 = Header(kCfgChoice, "Show In ...", 0, 3);
  s.cfgShowIn = 2;
  Choices(s.cfgRmndbox1, {"Locked", "Unlocked", "All"});
  s.cfghdr5 = Header(kCfgChoice, "Show reminders", 0, 2);
  s.shwRmnd = 1;
  Choices(s.cfgRmndbox2, {"No", "Yes"});
  s.cfghdr6 = Header(kCfgChoice, "Show names", 0, 2);
  s.shwName = 1;
  Choices(s.cfgRmndbox3, {"No", "Yes"});
  s.cfghdr7 = Header(kCfgNumber, "Numbers of Next Namedays", 0, 3);
  s.maxPredict = 0;
  s.cfghdr8 = Header(kCfgChoice, "Realtime loading file", 0, 2);
  s.rlLoad = 0;
  Choices(s.cfgRmndbox5, {"No", "Yes"});
  s.cfghdr_TEXT_CFG_COLOR_LEVEL_B = Header(kCfgLevel, "Display conf", 1, 0);
  s.cfghdr81 = Header(kCfgText, "font path", 0, 63);
  CopyText(s.fontpath, sizeof s.fontpath, "4:\\");
  s.cfghdr87 = Header(kCfgText, "Remind font path", 0, 63);
  CopyText(s.fontpath_rmd, sizeof s.fontpath_rmd, "4:\\");
  s.cfghdr82 = Header(kCfgChoice, "Capital Font", 0, 2);
  s.fullfont = 0;
  Choices(s.cfgfontcbox1, {"Yes", "No"});
  s.cfghdr83 = Header(kCfgChoice, "Align", 0, 3);
  s.fontalign = 0;
  Choices(s.cfgfontcbox2, {"Left", "Center", "Right"});
  s.cfghdr86 = Header(kCfgChoice, "Scrollling lines", 0, 2);
  s.enaScroll = 0;
  Choices(s.cfgfontcbox3, {"Yes", "No"});
  s.cfghdr85 = Header(kCfgNumber, "Pixels between letters", 0, 10);
  s.fontspace = 1;
  s.cfghdr84 = Header(kCfgNumber, "Pixels between lines", 0, 10);
  s.linespace = 1;
  s.cfghdr_TEXT_CFG_COLOR_LEVEL_E = Header(kCfgLevel, "", 0, 0);
  s.cfghdr11 = Header(kCfgChoice, "Code Page", 0, 2);
  s.cfgLngCodePage = 1;
  Choices(s.cfgRmndbox6, {"RU/Int", "CZ/SK"});
  return s;
}

}  // namespace

// constinit requires compile-time initialisation, so the defaults are in place before main runs
// InitConfig.
constinit SettingsBlock settings = MakeDefaults();
#if !defined(DORVEL_PHONE_IMAGE)
constinit const SettingsBlock kDefaultSettings = MakeDefaults();
#endif

int LoadConfigData(const char* path) {
  unsigned error = 0;
  auto* scratch = static_cast<unsigned char*>(malloc(kSettingsSize));
  // Without scratch memory nothing is read or written and settings stays as it was.
  if (scratch == nullptr) return -1;

  int result = -1;
  bool loaded = false;
  int handle = FileOpen(path, kOpenReadSettings, 0, &error);
  if (handle != -1) {
    // Reading into scratch first means a short read never leaves settings partly overwritten; only
    // exactly 1460 bytes are copied in.
    int got = FileRead(handle, scratch, static_cast<int>(kSettingsSize), &error);
    FileClose(handle, &error);
    if (got == static_cast<int>(kSettingsSize)) {
      memcpy(&settings, scratch, kSettingsSize);
      result = 0;
      loaded = true;
    }
  }
  if (!loaded) {
    // Missing, unreadable or cut short: store the record in force instead.
    handle = FileOpen(path, kOpenWriteCreate, kPermissionNew, &error);
    if (handle != -1) {
      int put = FileWrite(handle, &settings, static_cast<int>(kSettingsSize), &error);
      // A short write counts as failure, so successed_config_filename keeps its earlier value.
      result = put == static_cast<int>(kSettingsSize) ? 0 : -1;
      FileClose(handle, &error);
    }
  }
  free(scratch);
  if (result == 0) successed_config_filename = path;
  return result;
}

int InitConfig() {
  // Drive 0 is tried only when drive 4 can be neither read in full nor written.
  if (LoadConfigData(kSettingsPathDrive4) == 0) return 0;
  return LoadConfigData(kSettingsPathDrive0);
}

int MaxPredictInUse() {
  // A stored 7, for instance, is used as 3 while the record keeps 7.
  return settings.maxPredict > 3 ? 3 : static_cast<int>(settings.maxPredict);
}

int CodePageInUse() { return settings.cfgLngCodePage == 0 ? 0 : 1; }

const char* SettingText(const char (&field)[kCfgTextSize], char (&out)[kCfgTextSize]) {
  // Byte 63 of field is never read: a 0 among bytes 0..62 returns at once, otherwise out[63] is
  // set to 0.
  for (int i = 0; i < kCfgTextSize - 1; ++i) {
    out[i] = field[i];
    if (field[i] == '\0') return out;
  }
  out[kCfgTextSize - 1] = '\0';
  return out;
}

}  // namespace dorvel
