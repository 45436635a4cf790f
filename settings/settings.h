// The settings record: one 1460-byte block that is at once the built-in
// defaults, the settings in force and, byte for byte, the settings file
// "4:\ZBin\etc\Dorvel_ex.bcfg". Every item is preceded by a header giving
// its type, label and bounds, so an editor can present the file; the program
// itself reads only the values, each at its fixed offset.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace dorvel {

// Item types of CfgItemHeader::type.
enum CfgItemType : std::uint32_t {
  kCfgNumber = 1,  // value: u32 within min..max
  kCfgText = 2,    // value: max + 1 bytes of NUL-terminated text
  kCfgChoice = 5,  // value: u32 index, then `max` names of 32 bytes
  kCfgLevel = 9,   // no value; min 1 opens a level, 0 closes it
  kCfgRect = 14,   // value: four i16 x1, y1, x2, y2 within min..max
};

inline constexpr int kCfgLabelSize = 32;
inline constexpr int kCfgChoiceNameSize = 32;
inline constexpr int kCfgTextSize = 64;

struct CfgItemHeader {
  std::uint32_t type;
  char name[kCfgLabelSize];
  std::uint32_t min;
  std::uint32_t max;
};

struct CfgRect {
  std::int16_t x1, y1, x2, y2;
};

using CfgChoiceName = char[kCfgChoiceNameSize];

// Every field lies at its natural alignment, so the record has no padding;
// the offsets below are the file's and are checked at compile time.
struct SettingsBlock {
  CfgItemHeader cfghdr0;  // "XYXY Position"
  CfgRect position;
  CfgItemHeader cfghdr4;  // "Show In ..."
  std::uint32_t cfgShowIn;
  CfgChoiceName cfgRmndbox1[3];
  CfgItemHeader cfghdr5;  // "Show reminders"
  std::uint32_t shwRmnd;
  CfgChoiceName cfgRmndbox2[2];
  CfgItemHeader cfghdr6;  // "Show names"
  std::uint32_t shwName;
  CfgChoiceName cfgRmndbox3[2];
  CfgItemHeader cfghdr7;  // "Numbers of Next Namedays"
  std::uint32_t maxPredict;
  CfgItemHeader cfghdr8;  // "Realtime loading file"
  std::uint32_t rlLoad;
  CfgChoiceName cfgRmndbox5[2];
  CfgItemHeader cfghdr_TEXT_CFG_COLOR_LEVEL_B;  // level "Display conf"
  CfgItemHeader cfghdr81;  // "font path"
  char fontpath[kCfgTextSize];
  CfgItemHeader cfghdr87;  // "Remind font path"
  char fontpath_rmd[kCfgTextSize];
  CfgItemHeader cfghdr82;  // "Capital Font"
  std::uint32_t fullfont;
  CfgChoiceName cfgfontcbox1[2];
  CfgItemHeader cfghdr83;  // "Align"
  std::uint32_t fontalign;
  CfgChoiceName cfgfontcbox2[3];
  CfgItemHeader cfghdr86;  // "Scrollling lines"
  std::uint32_t enaScroll;
  CfgChoiceName cfgfontcbox3[2];
  CfgItemHeader cfghdr85;  // "Pixels between letters"
  std::uint32_t fontspace;
  CfgItemHeader cfghdr84;  // "Pixels between lines"
  std::uint32_t linespace;
  CfgItemHeader cfghdr_TEXT_CFG_COLOR_LEVEL_E;  // end of level
  CfgItemHeader cfghdr11;  // "Code Page"
  std::uint32_t cfgLngCodePage;
  CfgChoiceName cfgRmndbox6[2];
};

inline constexpr std::size_t kSettingsSize = 1460;

static_assert(std::endian::native == std::endian::little,
              "the settings file is little-endian and is loaded by memcpy");
static_assert(sizeof(CfgItemHeader) == 44);
static_assert(sizeof(CfgRect) == 8);
static_assert(sizeof(SettingsBlock) == kSettingsSize);
static_assert(offsetof(SettingsBlock, cfghdr0) == 0);
static_assert(offsetof(SettingsBlock, position) == 44);
static_assert(offsetof(SettingsBlock, cfghdr4) == 52);
static_assert(offsetof(SettingsBlock, cfgShowIn) == 96);
static_assert(offsetof(SettingsBlock, cfgRmndbox1) == 100);
static_assert(offsetof(SettingsBlock, cfghdr5) == 196);
static_assert(offsetof(SettingsBlock, shwRmnd) == 240);
static_assert(offsetof(SettingsBlock, cfgRmndbox2) == 244);
static_assert(offsetof(SettingsBlock, cfghdr6) == 308);
static_assert(offsetof(SettingsBlock, shwName) == 352);
static_assert(offsetof(SettingsBlock, cfgRmndbox3) == 356);
static_assert(offsetof(SettingsBlock, cfghdr7) == 420);
static_assert(offsetof(SettingsBlock, maxPredict) == 464);
static_assert(offsetof(SettingsBlock, cfghdr8) == 468);
static_assert(offsetof(SettingsBlock, rlLoad) == 512);
static_assert(offsetof(SettingsBlock, cfgRmndbox5) == 516);
static_assert(offsetof(SettingsBlock, cfghdr_TEXT_CFG_COLOR_LEVEL_B) == 580);
static_assert(offsetof(SettingsBlock, cfghdr81) == 624);
static_assert(offsetof(SettingsBlock, fontpath) == 668);
static_assert(offsetof(SettingsBlock, cfghdr87) == 732);
static_assert(offsetof(SettingsBlock, fontpath_rmd) == 776);
static_assert(offsetof(SettingsBlock, cfghdr82) == 840);
static_assert(offsetof(SettingsBlock, fullfont) == 884);
static_assert(offsetof(SettingsBlock, cfgfontcbox1) == 888);
static_assert(offsetof(SettingsBlock, cfghdr83) == 952);
static_assert(offsetof(SettingsBlock, fontalign) == 996);
static_assert(offsetof(SettingsBlock, cfgfontcbox2) == 1000);
static_assert(offsetof(SettingsBlock, cfghdr86) == 1096);
static_assert(offsetof(SettingsBlock, enaScroll) == 1140);
static_assert(offsetof(SettingsBlock, cfgfontcbox3) == 1144);
static_assert(offsetof(SettingsBlock, cfghdr85) == 1208);
static_assert(offsetof(SettingsBlock, fontspace) == 1252);
static_assert(offsetof(SettingsBlock, cfghdr84) == 1256);
static_assert(offsetof(SettingsBlock, linespace) == 1300);
static_assert(offsetof(SettingsBlock, cfghdr_TEXT_CFG_COLOR_LEVEL_E) == 1304);
static_assert(offsetof(SettingsBlock, cfghdr11) == 1348);
static_assert(offsetof(SettingsBlock, cfgLngCodePage) == 1392);
static_assert(offsetof(SettingsBlock, cfgRmndbox6) == 1396);

// The settings in force. Only LoadConfigData writes it. Its initial value
// is the built-in defaults, byte-exact (every unused byte 0).
extern SettingsBlock settings;

#if !defined(DORVEL_PHONE_IMAGE)
// The built-in defaults once more, for the host: the tools and the simulated
// phone, which loads the program again and again in one process. The phone
// image keeps them only as the initial value of `settings`; each load starts
// from the image's initial data.
extern const SettingsBlock kDefaultSettings;
#endif

inline constexpr const char kSettingsPathDrive4[] = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";
inline constexpr const char kSettingsPathDrive0[] = "0:\\ZBin\\etc\\Dorvel_ex.bcfg";

// Reads the record from `path`, or, when the file is missing, unreadable or
// shorter than the record, writes the record in force there. 0 on success
// (and successed_config_filename = path), -1 otherwise.
int LoadConfigData(const char* path);
// LoadConfigData on drive 4, else on drive 0.
int InitConfig();

// A damaged or hand-made file may hold values outside their bounds. The
// record keeps them byte for byte (a later write stores them again); these
// give every use a safe value.

// maxPredict as used: at most 3.
int MaxPredictInUse();
// cfgLngCodePage as used: 0 (RU/Int) or 1 (CZ/SK); anything but 0 is CZ/SK.
int CodePageInUse();
// A 64-byte text value as a terminated text: copied into `out`, cut at 63
// bytes when the field has no terminating zero.
const char* SettingText(const char (&field)[kCfgTextSize], char (&out)[kCfgTextSize]);

}  // namespace dorvel
