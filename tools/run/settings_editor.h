// What the phone's settings editor does around a change it saves: it
// covers the idle screen while it runs, announces the change to the
// resident program with the reconfigure message, and closes, and the
// firmware repaints the idle screen as it comes back on top. The program
// frees its field records on a reload and so never clears its old text
// itself: on the phone that repaint takes it away. `dorvel run`'s
// `announce` and `dorvel view` play the editor's part the same way.
#pragma once

#include <functional>
#include <string>

#include "sim/phone.h"

namespace dorvel::tools::run {

// The name the editor announces: the settings file the program on `phone`
// last read its settings from (read from the program's memory, the phone
// image's included), or, when it read none, the name the program accepts
// whatever its settings file.
std::string AnnouncedSettingsName(const sim::Phone& phone);

// The editor's round on `phone`, whose idle screen is in state `idle`:
// the idle screen covered (when it is on top), `announce` delivering the
// reconfigure message, the idle screen back on top and repainted.
void PlaySettingsEditor(sim::Phone& phone, sim::IdleState idle,
                        const std::function<void()>& announce);

}  // namespace dorvel::tools::run
