// Checks of the program's state on the simulated phone that the targets
// driving the whole program share: every text within its cap, every wide
// string within its capacity, and a close that gives every block back with
// no misuse of the firmware seen.
#pragma once

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/firmware.h"
#include "service/state.h"
#include "sim/phone.h"

namespace dorvel::fuzz {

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
