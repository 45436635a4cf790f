// Day texts: the day window, the readers of the name-day and reminder files,
// and the display text composed from them. The scanner and the collecting
// steps that the readers are built from are in daytext/dayscan.h and
// daytext/daycollect.h.
#pragma once

namespace dorvel {

// Fills next_den/next_mesic entries 0..n+1 (at least 0 and 1) with the date
// and the days after it. Always 0. Does nothing while the window is none.
int getNextDay(int day, int month, int year, int n);

// The day window's rule on caller-owned arrays of `capacity` entries:
// entries 0..n+1 are written, n being cut to capacity - 2 so that nothing is
// written past the arrays. getNextDay is this on next_den/next_mesic.
void FillDayWindow(unsigned char* den, unsigned char* mesic, int capacity, int day, int month,
                   int year, int n);

// Read today's (and the next maxPredict days') names / reminders into
// dnesni_jmeno / dnesni_poznamka and set the day markers. Always 0.
int nacti_jmena();
int nacti_rmnd();

// The names file that the code page selects (0 RU/Int: namedays.cfg, any
// other: jmena.cfg), and the reminders file.
const char* NamesFilePath(int codepage);
inline constexpr const char kRemindersFilePath[] = "4:\\ZBin\\etc\\remind.cfg";

// Decodes both texts and composes ws_vsechno by the show settings. Always 0.
int vypis_vse();
// Turns ws_vsechno into the drawing text png_jmeno (or none).
void UpdateDrawText();

}  // namespace dorvel
