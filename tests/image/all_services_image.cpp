// A small phone image that calls every firmware service once, in the
// order of platform/firmware.h, with arguments a test can recognise, and
// takes the address of one (so that the loader's R_ARM_GLOB_DAT path runs;
// the product image reaches services only through its PLT). Built with the
// phone image's options and layout, never part of the product.
#include "platform/firmware.h"

namespace dorvel {
namespace {

char text[32] = "text";
char out[64];
unsigned error_word;
WideString header;
CalendarDate date;
ClockTime clock;

void Later() {}
int OnMessage(CsmRecord*, const CsmMessage*) { return 1; }

const CsmDescriptor descriptor = {OnMessage, nullptr, {0, 0, 0, 0}, nullptr, 0, 0, nullptr, {}};


}  // namespace

int main() DORVEL_ENTRY_POINT;
int main() {
  FileOpen(text, kOpenWriteCreate, kPermissionNew, &error_word);
  FileRead(11, out, 12, &error_word);
  FileWrite(21, text, 22, &error_word);
  FileClose(31, &error_word);
  FileSeek(41, 42, 2, &error_word, &error_word);
  void* block = malloc(51);
  free(block);
  realloc(block, 71);
  memcpy(out, text, 81);
  sprintf(out, "%d %d %d %s %d", 91, 92, 93, text, 94);
  strcat(out, text);
  strcpy(out, text);
  strlen(text);
  strncat(out, text, 141);
  strncpy(out, text, 151);
  ZeroFill(out, 161);
  WideString* ws = WsAlloc(171);
  WsFree(ws);
  WsLength(&header);
  WsTruncate(&header, 201);
  WsAppendUnit(&header, 211);
  WsFormat(&header, "%s%w", text, &header);
  WsToUtf8(&header, out, reinterpret_cast<int*>(&error_word), 231);
  ImageHeight(text);
  ImageWidth(text);
  ImageDraw(261, 262, text);
  Canvas canvas = IdleCanvas();
  CanvasRestore(canvas, 281, 282, 283, 284, 1);
  DateTimeNow(&date, &clock);
  CsmRoot();
  CsmCreate(&descriptor, out, 0);
  CsmFind(331);
  SchedLock();
  SchedUnlock();
  RunLater(Later);
  FreeRoutineAddress();
  KeypadUnlocked();
  GuiOnTop(411);
  DrawGateQuery();
  ShowMessage(431, text);
  // Taken by address in the code: the address comes from a GOT entry,
  // which the loader fills by name (a pointer stored in data would be a
  // relocation of another kind, which the phone's loader refuses).
  std::size_t (*length)(const char*) = &strlen;
  __asm__ volatile("" : "+r"(length));
  return static_cast<int>(length(text));
}

}  // namespace dorvel
