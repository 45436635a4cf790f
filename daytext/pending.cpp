// Placeholders until the day-text subsystem is built; delete when it lands.
#include "daytext/daytext.h"
namespace dorvel {
int getNextDay(int, int, int, int) { return 0; }
int nacti_jmena() { return 0; }
int nacti_rmnd() { return 0; }
int vypis_vse() { return 0; }
void UpdateDrawText() {}
}  // namespace dorvel
