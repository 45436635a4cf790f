// Day texts: the day window, the readers of the name-day and reminder files,
// and the display text composed from them.
#pragma once

namespace dorvel {

// Fills next_den/next_mesic entries 0..n+1 (at least 0 and 1) with the date
// and the days after it. Always 0.
int getNextDay(int day, int month, int year, int n);

// Read today's (and the next maxPredict days') names / reminders into
// dnesni_jmeno / dnesni_poznamka and set the day markers. Always 0.
int nacti_jmena();
int nacti_rmnd();

// Decodes both texts and composes ws_vsechno by the show settings. Always 0.
int vypis_vse();
// Turns ws_vsechno into the drawing text png_jmeno (or none).
void UpdateDrawText();

}  // namespace dorvel
