// The whole day-text chain on the simulated phone, in both code pages: the
// program starts on a phone whose day files are the input, redraws, moves
// to the next day, reloads and closes. Today's names and reminders stay
// within their caps, the display and drawing texts within theirs, and the
// close gives back every block.
//
// Input: code page, maxPredict (0..3, or a damaged value), shown texts,
// real-time loading, the date; then the names file and, after the part
// separator, the reminders file.
#include <string>

#include "daytext/daytext.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/phone_checks.h"
#include "service/resident.h"
#include "settings/settings.h"

using namespace dorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Header header(data, size);
  const std::uint8_t mode = header.Byte();
  SettingsBlock record = kDefaultSettings;
  record.cfgLngCodePage = mode & 1;
  record.maxPredict = (mode >> 1) & 7;  // 4..7: a damaged value
  record.shwName = (mode >> 4) & 1 ? 1 : 0;
  record.shwRmnd = (mode >> 5) & 1 ? 0 : 1;
  record.rlLoad = (mode >> 6) & 1;
  record.enaScroll = (mode >> 7) & 1;
  const int month = header.Pick(1, 12);
  const int day = header.Pick(1, 31);
  const int year = header.Pick(2020, 2030);
  const std::vector<std::string_view> files = fuzz::SplitParts(header.Rest(), 2);

  // The files are written over those of the input before; the program
  // writes only its settings file, which each input writes anew.
  static const std::filesystem::path root = fuzz::ScratchFolder() / "daytext";
  const std::filesystem::path etc = root / "4" / "ZBin" / "etc";
  fuzz::WriteFile(etc / "Dorvel_ex.bcfg",
                  std::string_view(reinterpret_cast<const char*>(&record), sizeof record));
  const bool cz = record.cfgLngCodePage == 0;
  fuzz::WriteFile(etc / (cz ? "namedays.cfg" : "jmena.cfg"), files[0]);
  std::error_code ec;
  std::filesystem::remove(etc / (cz ? "jmena.cfg" : "namedays.cfg"), ec);
  fuzz::WriteFile(etc / "remind.cfg", files[1]);

  sim::Phone& phone = fuzz::FreshPhone(root);
  phone.SetDate(year, month, day);
  phone.LoadProgram();
  FUZZ_CHECK(phone.program_created());
  fuzz::CheckProgramState(phone);
  phone.Deliver(1, nullptr);
  fuzz::CheckProgramState(phone);
  // The next day: the window moves on, across a month or a year end too.
  phone.SetDate(month == 12 && day == 31 ? year + 1 : year, month, day == 31 ? 1 : day + 1);
  phone.Deliver(1, nullptr);
  fuzz::CheckProgramState(phone);
  phone.Deliver(ToggleMsg, nullptr);
  phone.Deliver(ToggleMsg, nullptr);
  phone.Deliver(ReconfigMsg, "Dorvel_Refresher");
  fuzz::CheckProgramState(phone);
  fuzz::CloseAndCheck(phone);
  return 0;
}
