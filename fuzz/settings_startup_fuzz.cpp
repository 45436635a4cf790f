// Start-up and reload with a damaged settings file: the program starts on a
// phone whose settings file is the input, draws, is told to reload a second
// damaged file, draws again and closes. It never misuses the firmware, its
// texts stay within their caps, it gives back every block, and it keeps a
// whole record byte for byte (only a file shorter than the record is
// replaced, by the record in force).
//
// Input: the settings file, then (after the part separator) the file read
// at the reload.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/phone_checks.h"
#include "service/resident.h"
#include "settings/settings.h"
#include "sim/host_io.h"

using namespace dorvel;

namespace {

std::string ReadBack(const std::filesystem::path& file) {
  std::string error;
  std::optional<std::string> bytes = sim::ReadHostFile(file, error, {1u << 20, "a settings file"});
  FUZZ_CHECK(bytes.has_value());
  return *bytes;
}

void CheckKeptOrReplaced(const std::filesystem::path& file, std::string_view written) {
  const std::string now = ReadBack(file);
  if (written.size() >= kSettingsSize)
    FUZZ_CHECK(now == written);
  else
    FUZZ_CHECK(now.size() == kSettingsSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> files =
      fuzz::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size), 2);

  // The day files and the glyph are written once; the program writes only
  // its settings file, which each input writes anew.
  static const std::filesystem::path root = fuzz::ScratchFolder() / "settings";
  const std::filesystem::path etc = root / "4" / "ZBin" / "etc";
  static const bool laid_out = [&] {
    fuzz::WriteFile(etc / "jmena.cfg", "5.3:Kazimír\n6.3:Miroslav\n");
    fuzz::WriteFile(etc / "namedays.cfg", "5.3:Kazimir\n");
    fuzz::WriteFile(etc / "remind.cfg", "5.3:Dentist\n");
    // A glyph that any font path ending at drive 4's root finds.
    fuzz::WriteFile(root / "4" / "2113.png", "not really a PNG");
    return true;
  }();
  (void)laid_out;
  const std::filesystem::path file = etc / "Dorvel_ex.bcfg";
  fuzz::WriteFile(file, files[0]);

  sim::Phone& phone = fuzz::FreshPhone(root);
  phone.SetDate(2024, 3, 5);
  phone.LoadProgram();
  FUZZ_CHECK(phone.program_created());
  fuzz::CheckProgramState(phone);
  CheckKeptOrReplaced(file, files[0]);
  phone.Deliver(1, nullptr);
  phone.Deliver(ToggleMsg, nullptr);
  phone.Deliver(ToggleMsg, nullptr);
  fuzz::CheckProgramState(phone);

  fuzz::WriteFile(file, files[1]);
  phone.NoteFilesChanged();
  phone.Deliver(ReconfigMsg, "4:\\ZBin\\etc\\Dorvel_ex.bcfg");
  fuzz::CheckProgramState(phone);
  CheckKeptOrReplaced(file, files[1]);
  phone.Deliver(1, nullptr);
  fuzz::CheckProgramState(phone);
  fuzz::CloseAndCheck(phone);
  return 0;
}
