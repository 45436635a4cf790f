// The resident program: start-up, its state machine (CSM) and its callbacks,
// the message handler and the redraw over the idle screen.
#pragma once

#include "platform/firmware.h"

namespace dorvel {

inline constexpr int ReconfigMsg = 0xDEAF;
inline constexpr int ToggleMsg = 0xAAAC;

extern CsmDescriptor MyCSM_desc;

// The program's entry point; runs once when the firmware loads it.
int main() DORVEL_ENTRY_POINT;
void PatchCSMQueue();
void MyCSM_onCreate(CsmRecord* csm);
void MyCSM_onClose(CsmRecord* csm);
int MyCSM_onMessage(CsmRecord* csm, const CsmMessage* msg);
void Redraw(CsmRecord* idle);
void ReleaseElfImage();
void kill_data(void* data, ReleaseRoutine routine);

// Font slot 1 from the settings: the normal glyph folder, and the reminder
// folder over it when reminders are shown and today has some.
void SetUpNormalFont();
void SetUpReminderFontIfDue();

}  // namespace dorvel
