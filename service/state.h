// The program's state, which lives for the program's whole resident life.
// Start-up (service/resident.cpp) allocates the buffers and close releases
// them; the other subsystems read and write them in place. A buffer whose
// allocation failed at start-up stays none, and every user copes with that.
#pragma once

#include "platform/firmware.h"

namespace dorvel {

// Capacities (bytes, or units for wide strings).
inline constexpr int kWsVsechnoUnits = 233;
inline constexpr int kWsPoznamkaUnits = 124;
inline constexpr int kWsJmenoUnits = 104;
inline constexpr int kDayWindowSize = 30;
inline constexpr int kJmenoSize = 102;     // at most 100 bytes + 0
inline constexpr int kPoznamkaSize = 122;  // at most 120 bytes + 0

// Path of the settings file last read or written successfully.
extern const char* successed_config_filename;
// Background of the idle screen, fetched before each draw.
extern Canvas canvasdata;

extern WideString* ws_vsechno;   // combined display text
extern WideString* ws_poznamka;  // today's reminders, decoded
extern WideString* ws_jmeno;     // today's names, decoded

// Day markers, one allocated byte each; 0 means none.
extern unsigned char* load_den;
extern unsigned char* load_mesic;
extern unsigned char* rmnd_den;
extern unsigned char* rmnd_mesic;

// The day window: entry 0 is today.
extern unsigned char* next_den;
extern unsigned char* next_mesic;

extern char* dnesni_jmeno;     // today's names (8-bit, file code page)
extern char* dnesni_poznamka;  // today's reminders
extern char* png_jmeno;        // the drawing text, or none

// Code-page half selector: cfgLngCodePage << 7, so 0 or 128.
extern int LNG_chngr;
// The text is shown only while nonzero.
extern int showAll;
// Font numbers of the normal and the reminder font: both slot 1, so the
// reminder font replaces the normal one.
extern const int font;
extern const int font_rmd;

#if !defined(DORVEL_PHONE_IMAGE)
// Gives every piece of program state, the settings and the renderer's tables
// their initial values, as a fresh load of the program image does. The
// simulated phone, which loads the program into the host's process again and
// again, calls it before main; on the phone every load starts from the
// image's initial data.
void ResetProgramImage();
#endif

}  // namespace dorvel
