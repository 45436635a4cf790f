// The firmware services of platform/firmware.h for the host build: each
// turns its pointers into addresses of the program's memory and hands the
// call to the current Phone, which implements every service once for both
// builds (the phone image's traps do the same from its registers).
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/firmware.h"
#include "sim/host_program.h"
#include "sim/phone.h"

namespace dorvel {
namespace {

using sim::Address;
using sim::Phone;
using sim::ToAddress;
using sim::FromAddress;

// Looks up the current phone again on every call instead of keeping one, so each service below
// goes to whichever phone is current when it is called.
Phone& P() { return Phone::Current(); }

// The services of memory and texts. Host tools run parts of the program
// (the day-file readers, the text conversions) without a phone: they get
// these over the host's own memory.
sim::TextServices& T() {
  // With a phone, memory and text services act on that phone's memory; with none, a single set
  // over the host's own memory is built at first use and kept.
  if (Phone* phone = Phone::Existing()) return phone->text();
  // Messages from the phone-less services go to stderr with a fixed prefix, since there is no
  // phone to show them.
  static sim::TextServices bare(sim::HostMemory(), sim::HostLayout(), [](std::string text) {
    std::fprintf(stderr, "simulated phone: %s\n", text.c_str());
  });
  return bare;
}

// The variadic arguments of the host build: its va_list.
class HostArgs final : public sim::VariadicArgs {
 public:
  // Works on a copy, so the caller keeps its own list and ends it itself after this object is
  // gone.
  explicit HostArgs(std::va_list args) { va_copy(args_, args); }
  // Ends the copy made in the constructor, so each va_copy has exactly one va_end.
  ~HostArgs() override { va_end(args_); }
  // Copying is deleted: each copy would end the same va_list again.
  HostArgs(const HostArgs&) = delete;
  HostArgs& operator=(const HostArgs&) = delete;

  // Reads an int, the promoted type of char and short arguments too, and hands on its bits; -1
  // becomes 0xFFFFFFFF, and the format decides the sign.
  std::uint32_t Int() override { return static_cast<std::uint32_t>(va_arg(args_, int)); }
  // Read for the 'l' length, whose argument is a long.
  std::uint64_t Long() override { return static_cast<std::uint64_t>(va_arg(args_, long)); }
  // Host pointers are turned into addresses of the program's memory, like every pointer passed to
  // the phone.
  Address Pointer() override { return ToAddress(va_arg(args_, const void*)); }

 private:
  std::va_list args_;
};

}  // namespace

// The error outputs are passed as addresses too, and the phone writes the error code through them.
int FileOpen(const char* path, unsigned mode, unsigned permission, unsigned* error) {
  return P().FileOpen(ToAddress(path), mode, permission, ToAddress(error));
}
int FileRead(int handle, void* buffer, int count, unsigned* error) {
  return P().FileRead(handle, ToAddress(buffer), count, ToAddress(error));
}
int FileWrite(int handle, const void* buffer, int count, unsigned* error) {
  return P().FileWrite(handle, ToAddress(buffer), count, ToAddress(error));
}
int FileClose(int handle, unsigned* error) { return P().FileClose(handle, ToAddress(error)); }
int FileSeek(int handle, int offset, int origin, unsigned* error, unsigned* error2) {
  return P().FileSeek(handle, offset, origin, ToAddress(error), ToAddress(error2));
}

// These are dorvel's own allocation functions: the blocks come from the phone, and its address is
// turned back into a host pointer.
void* malloc(std::size_t size) { return FromAddress<void>(P().Malloc(size)); }
void free(void* block) { P().Free(ToAddress(block)); }
void* realloc(void* block, std::size_t size) {
  return FromAddress<void>(P().Realloc(ToAddress(block), size));
}
// Goes through T(), not P(), so host tools without a phone can still copy and format.
void* memcpy(void* dest, const void* src, std::size_t count) {
  return FromAddress<void>(T().Memcpy(ToAddress(dest), ToAddress(src), count));
}
// HostArgs lives in an inner block, so its copy of the list is ended before va_end ends the
// original.
int sprintf(char* out, const char* format, ...) {
  std::va_list list;
  va_start(list, format);
  int written;
  {
    HostArgs args(list);
    written = T().Sprintf(ToAddress(out), ToAddress(format), args);
  }
  va_end(list);
  return written;
}
char* strcat(char* dest, const char* src) {
  return FromAddress<char>(T().Strcat(ToAddress(dest), ToAddress(src)));
}
char* strcpy(char* dest, const char* src) {
  return FromAddress<char>(T().Strcpy(ToAddress(dest), ToAddress(src)));
}
std::size_t strlen(const char* text) {
  return static_cast<std::size_t>(T().Strlen(ToAddress(text)));
}
char* strncat(char* dest, const char* src, std::size_t count) {
  return FromAddress<char>(T().Strncat(ToAddress(dest), ToAddress(src), count));
}
char* strncpy(char* dest, const char* src, std::size_t count) {
  return FromAddress<char>(T().Strncpy(ToAddress(dest), ToAddress(src), count));
}
void ZeroFill(void* block, int count) { T().ZeroFill(ToAddress(block), count); }

// Allocating and freeing a wide string need the phone; reading and changing one only needs the
// text services.
WideString* WsAlloc(int capacity) { return FromAddress<WideString>(P().WsAlloc(capacity)); }
void WsFree(WideString* ws) { P().WsFree(ToAddress(ws)); }
int WsLength(const WideString* ws) { return T().WsLength(ToAddress(ws)); }
void WsTruncate(WideString* ws, int length) { T().WsTruncate(ToAddress(ws), length); }
void WsAppendUnit(WideString* ws, int unit) { T().WsAppendUnit(ToAddress(ws), unit); }
int WsFormat(WideString* ws, const char* format, ...) {
  std::va_list list;
  va_start(list, format);
  int length;
  {
    HostArgs args(list);
    // As in sprintf, the copied list is ended when the block closes, before the original.
    length = T().WsFormat(ToAddress(ws), ToAddress(format), args);
  }
  va_end(list);
  return length;
}
int WsToUtf8(const WideString* ws, char* out, int* length, int limit) {
  return T().WsToUtf8(ToAddress(ws), ToAddress(out), ToAddress(length), limit);
}

int ImageHeight(const char* path) { return P().ImageHeight(ToAddress(path)); }
int ImageWidth(const char* path) { return P().ImageWidth(ToAddress(path)); }
void ImageDraw(int x, int y, const char* path) { P().ImageDraw(x, y, ToAddress(path)); }

// The phone's canvas address comes back as an untyped host pointer.
Canvas IdleCanvas() { return FromAddress<void>(P().IdleCanvas()); }
void CanvasRestore(Canvas canvas, int x1, int y1, int x2, int y2, int mode) {
  P().CanvasRestore(ToAddress(canvas), x1, y1, x2, y2, mode);
}

void DateTimeNow(CalendarDate* date, ClockTime* time) {
  P().DateTimeNow(ToAddress(date), ToAddress(time));
}

CsmRootRecord* CsmRoot() { return FromAddress<CsmRootRecord>(P().CsmRoot()); }
int CsmCreate(const CsmDescriptor* desc, void* initial_data, int zero) {
  return P().CsmCreate(ToAddress(desc), ToAddress(initial_data), zero);
}
CsmRecord* CsmFind(int id) { return FromAddress<CsmRecord>(P().CsmFind(id)); }
void SchedLock() { P().SchedLock(); }
void SchedUnlock() { P().SchedUnlock(); }
void RunLater(void (*routine)()) {
  // The routine reaches the phone as its host address, kept as a plain number.
  P().RunLater(static_cast<Address>(reinterpret_cast<std::uintptr_t>(routine)));
}
ReleaseRoutine FreeRoutineAddress() {
  // The reverse of RunLater: the phone's number is made into a host function pointer.
  return reinterpret_cast<ReleaseRoutine>(static_cast<std::uintptr_t>(P().FreeRoutineAddress()));
}
int KeypadUnlocked() { return P().KeypadUnlocked(); }
int GuiOnTop(int gui_id) { return P().GuiOnTop(gui_id); }
int DrawGateQuery() { return P().DrawGateQuery(); }
void ShowMessage(int flag, const char* text) { P().ShowMessage(flag, ToAddress(text)); }

}  // namespace dorvel
