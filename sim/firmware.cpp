// The firmware services of platform/firmware.h on the simulated phone. Those
// that need the phone's state forward to the current Phone; the string
// routines are the host's own.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/firmware.h"
#include "sim/phone.h"

namespace dorvel {

using sim::Phone;

int FileOpen(const char* path, unsigned mode, unsigned permission, unsigned* error) {
  if (error != nullptr) *error = 0;
  return Phone::Current().FileOpen(path, mode, permission);
}

int FileRead(int handle, void* buffer, int count, unsigned* error) {
  if (error != nullptr) *error = 0;
  return Phone::Current().FileRead(handle, buffer, count);
}

int FileWrite(int handle, const void* buffer, int count, unsigned* error) {
  if (error != nullptr) *error = 0;
  return Phone::Current().FileWrite(handle, buffer, count, error);
}

int FileClose(int handle, unsigned* error) {
  if (error != nullptr) *error = 0;
  return Phone::Current().FileClose(handle, error);
}

int FileSeek(int handle, int offset, int origin, unsigned* error, unsigned* error2) {
  if (error != nullptr) *error = 0;
  if (error2 != nullptr) *error2 = 0;
  return Phone::Current().FileSeek(handle, offset, origin);
}

void* malloc(std::size_t size) { return Phone::Current().Malloc(size); }
void free(void* block) { Phone::Current().Free(block); }
void* realloc(void* block, std::size_t size) { return Phone::Current().Realloc(block, size); }

void* memcpy(void* dest, const void* src, std::size_t count) {
  return std::memcpy(dest, src, count);
}

int sprintf(char* out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int written = std::vsprintf(out, format, args);
  va_end(args);
  return written;
}

char* strcat(char* dest, const char* src) { return std::strcat(dest, src); }
char* strcpy(char* dest, const char* src) { return std::strcpy(dest, src); }
std::size_t strlen(const char* text) { return std::strlen(text); }
char* strncat(char* dest, const char* src, std::size_t count) {
  return std::strncat(dest, src, count);
}
char* strncpy(char* dest, const char* src, std::size_t count) {
  return std::strncpy(dest, src, count);
}
void ZeroFill(void* block, int count) {
  if (block != nullptr && count > 0) std::memset(block, 0, static_cast<std::size_t>(count));
}

// ------------------------------------------------------- wide strings ----

WideString* WsAlloc(int capacity) { return Phone::Current().WsAlloc(capacity); }
void WsFree(WideString* ws) { Phone::Current().WsFree(ws); }

int WsLength(const WideString* ws) {
  if (ws == nullptr || ws->body == nullptr) return 0;
  return ws->body[0] < ws->maxlen ? ws->body[0] : ws->maxlen;
}

void WsTruncate(WideString* ws, int length) {
  if (ws == nullptr || ws->body == nullptr || length < 0) return;
  if (length < WsLength(ws)) ws->body[0] = static_cast<std::uint16_t>(length);
}

void WsAppendUnit(WideString* ws, int unit) {
  if (ws == nullptr || ws->body == nullptr) return;
  const int length = WsLength(ws);
  if (length >= ws->maxlen) return;  // full: the unit is dropped
  ws->body[length + 1] = static_cast<std::uint16_t>(unit);
  ws->body[0] = static_cast<std::uint16_t>(length + 1);
}

int WsFormat(WideString* ws, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int length = Phone::Current().WsFormat(ws, format, args);
  va_end(args);
  return length;
}

int WsToUtf8(const WideString* ws, char* out, int* length, int limit) {
  int written = 0;
  if (out != nullptr && limit > 0) {
    const int units = WsLength(ws);
    const std::uint16_t* text = units > 0 ? ws->body + 1 : nullptr;
    for (int i = 0; i < units; ++i) {
      std::uint32_t cp = text[i];
      int consumed = 1;
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        consumed = 2;
      } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        cp = 0xFFFD;  // a lone surrogate
      }
      char bytes[4];
      int n = 0;
      if (cp < 0x80) {
        bytes[n++] = static_cast<char>(cp);
      } else if (cp < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
      }
      // The limit counts the terminating 0: stop at the last whole
      // character that leaves room for it.
      if (written + n + 1 > limit) break;
      std::memcpy(out + written, bytes, static_cast<std::size_t>(n));
      written += n;
      i += consumed - 1;
    }
    out[written] = '\0';
  }
  if (length != nullptr) *length = written;
  return written;
}

// ------------------------------------------------------------- images ----

int ImageHeight(const char* path) { return Phone::Current().ImageHeight(path); }
int ImageWidth(const char* path) { return Phone::Current().ImageWidth(path); }
void ImageDraw(int x, int y, const char* path) { Phone::Current().ImageDraw(x, y, path); }

Canvas IdleCanvas() { return Phone::Current().IdleCanvas(); }
void CanvasRestore(Canvas canvas, int x1, int y1, int x2, int y2, int mode) {
  Phone::Current().CanvasRestore(canvas, x1, y1, x2, y2, mode);
}

void DateTimeNow(CalendarDate* date, ClockTime* time) { Phone::Current().DateTimeNow(date, time); }

// ---------------------------------------------------- state machines ----

CsmRootRecord* CsmRoot() { return Phone::Current().CsmRoot(); }
int CsmCreate(const CsmDescriptor* desc, void* initial_data, int zero) {
  return Phone::Current().CsmCreate(desc, initial_data, zero);
}
CsmRecord* CsmFind(int id) { return Phone::Current().CsmFind(id); }
void SchedLock() { Phone::Current().SchedLock(); }
void SchedUnlock() { Phone::Current().SchedUnlock(); }
void RunLater(void (*routine)()) { Phone::Current().RunLater(routine); }

namespace {
void FirmwareReleaseRoutine(void* data) { Phone::Current().ReleaseBlock(data); }
}  // namespace

ReleaseRoutine FreeRoutineAddress() { return FirmwareReleaseRoutine; }
int KeypadUnlocked() { return Phone::Current().KeypadUnlocked(); }
int GuiOnTop(int gui_id) { return Phone::Current().GuiOnTop(gui_id); }
int DrawGateQuery() { return Phone::Current().DrawGateQuery(); }
void ShowMessage(int flag, const char* text) { Phone::Current().ShowMessage(flag, text); }

}  // namespace dorvel
