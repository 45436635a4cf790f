// What the targets driving the whole program on the simulated phone share:
// one phone for every input, reset rather than rebuilt; and the checks of
// the program's state: every text within its cap, every wide string within
// its capacity, and a close that gives every block back with no misuse of
// the firmware seen.
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/firmware.h"
#include "service/state.h"
#include "sim/phone.h"

namespace dorvel::fuzz {

// The process's one phone over `root` (the same folder at every call), as
// new: built at the first call and reset at each later one, which costs a
// fraction of building a phone (its screens and folder watches are kept).
// The disk as the target has just written it is what the phone sees.
inline sim::Phone& FreshPhone(const std::filesystem::path& root) {
  static std::unique_ptr<sim::Phone> phone;
  if (phone == nullptr)
    phone = std::make_unique<sim::Phone>(root);
  else
    phone->Reset();
  return *phone;
}

inline void CheckWide(const WideString* ws, int capacity) {
  if (ws == nullptr) return;
  FUZZ_CHECK(ws->maxlen == capacity);
  FUZZ_CHECK(WsLength(ws) <= capacity);
  FUZZ_CHECK(ws->body[0] <= capacity);
}

inline void CheckProgramState(const sim::Phone& phone) {
  if (dnesni_jmeno != nullptr) FUZZ_CHECK(strnlen(dnesni_jmeno, kJmenoSize) < kJmenoSize);
  if (dnesni_poznamka != nullptr)
    FUZZ_CHECK(strnlen(dnesni_poznamka, kPoznamkaSize) < kPoznamkaSize);
  CheckWide(ws_vsechno, kWsVsechnoUnits);
  CheckWide(ws_poznamka, kWsPoznamkaUnits);
  CheckWide(ws_jmeno, kWsJmenoUnits);
  // The drawing text has a drawing code per character of the display text.
  if (png_jmeno != nullptr) FUZZ_CHECK(std::strlen(png_jmeno) <= kWsVsechnoUnits);
  FUZZ_CHECK(phone.faults().empty());
  FUZZ_CHECK(phone.write_failures().empty());
}

// Closes the program and checks that it gave back all it held.
inline void CloseAndCheck(sim::Phone& phone) {
  phone.Close();
  FUZZ_CHECK(phone.live_blocks() == 0);
  FUZZ_CHECK(phone.image_released());
  FUZZ_CHECK(phone.faults().empty());
}

}  // namespace dorvel::fuzz
