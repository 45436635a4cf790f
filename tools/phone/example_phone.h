// The generated parts of the example phone folder that the build lays out:
// its settings file and its wallpaper. The glyph folders come from
// `dorvel font`, the day files from examples/phone/.
#pragma once

#include "settings/settings.h"
#include "tools/font/rgba_image.h"

namespace dorvel::tools {

// Phone paths of the example phone's two glyph folders (trailing separator
// included, as the renderer puts the file number right after it).
inline constexpr const char kExampleNormalFont[] = "4:\\ZBin\\font\\normal\\";
inline constexpr const char kExampleRemindFont[] = "4:\\ZBin\\font\\remind\\";

// The program's default record with the example phone's fonts and a layout
// for the 240 x 320 screen.
SettingsBlock MakeExampleSettings();

// A 240 x 320 picture made here: a dusk sky, stars and hills, dark where
// the text goes so that light glyphs stand out.
RgbaImage MakeExampleWallpaper();

// The build helper's entry: `SETTINGS_FILE WALLPAPER_FILE`, writing both
// (folders created as needed). Returns the exit status.
int ExamplePhoneMain(int argc, char** argv);

}  // namespace dorvel::tools
