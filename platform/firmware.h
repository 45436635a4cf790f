// The phone firmware's services, as the program calls them. This header is
// the whole boundary between the program and the machine it runs on: every
// other folder of the application reaches files, memory, text objects,
// images, the screen, the clock and the state-machine dispatcher only through
// the names declared here. A firmware port (the simulated phone in sim/ is
// one) implements each of them once.
//
// The names are the firmware's own, including those that shadow the C
// library (malloc, free, sprintf, ...). They live in namespace dorvel, so
// unqualified calls from application code, which lives in the same
// namespace, reach these and not the host's.
//
// Each service is linked under the C name "fw_" + its name (fw_malloc,
// fw_FileOpen, ...), whatever the compiler and the namespace: a firmware
// binding written in C or assembly provides exactly these symbols, and on the
// host they never replace the C library's malloc or memcpy. The number in
// DORVEL_SERVICE is the firmware's service number; the build reads the list
// of services from these DORVEL_SERVICE lines, so every service is declared
// with one on a single line.
#pragma once

#include <cstddef>
#include <cstdint>

#define DORVEL_SERVICE(number, name) __asm__("fw_" #name)

// In the phone image the entry point is the C symbol main and the only
// symbol the image exports; ELF_BEGIN is placed by the image's link and
// stays inside it. A host build leaves both to the host's own rules: its
// executables have a main of their own.
#if defined(DORVEL_PHONE_IMAGE)
#define DORVEL_ENTRY_POINT __asm__("main") __attribute__((visibility("default")))
#define DORVEL_IMAGE_SYMBOL __attribute__((visibility("hidden")))
#else
#define DORVEL_ENTRY_POINT
#define DORVEL_IMAGE_SYMBOL
#endif

namespace dorvel {

// ---------------------------------------------------------------- files ----
// `error` points to a word the firmware sets: 0, or a nonzero code when the
// call failed. The program never reads it; it goes by the returned values.

// Open modes the program uses.
inline constexpr unsigned kOpenRead = 0;             // day files
inline constexpr unsigned kOpenReadSettings = 0x8000; // settings file
inline constexpr unsigned kOpenWriteCreate = 0x302;  // write from start, create
inline constexpr unsigned kPermissionNew = 0x180;    // with kOpenWriteCreate

// Returns a handle, or -1 when the file cannot be opened.
int FileOpen(const char* path, unsigned mode, unsigned permission, unsigned* error)
    DORVEL_SERVICE(0x0A, FileOpen);
// Returns the bytes read (at most count), or -1 when reading fails.
int FileRead(int handle, void* buffer, int count, unsigned* error) DORVEL_SERVICE(0x0B, FileRead);
// Returns the bytes written, or -1. On a full disk fewer than count bytes
// are written (possibly 0).
int FileWrite(int handle, const void* buffer, int count, unsigned* error)
    DORVEL_SERVICE(0x0C, FileWrite);
// 0, or -1 when the file could not be closed; for a written file that means
// its last bytes may not have reached the disk.
int FileClose(int handle, unsigned* error) DORVEL_SERVICE(0x0D, FileClose);
// origin 0: from the start, 2: from the end. Returns the new position from the
// start, or -1.
int FileSeek(int handle, int offset, int origin, unsigned* error, unsigned* error2)
    DORVEL_SERVICE(0x0F, FileSeek);

// ------------------------------------------------ memory, 8-bit strings ----
// malloc returns none (nullptr) when memory is short.
void* malloc(std::size_t size) DORVEL_SERVICE(0x14, malloc);
void free(void* block) DORVEL_SERVICE(0x15, free);
void* realloc(void* block, std::size_t size) DORVEL_SERVICE(0xBA, realloc);
void* memcpy(void* dest, const void* src, std::size_t count) DORVEL_SERVICE(0x11E, memcpy);
int sprintf(char* out, const char* format, ...) DORVEL_SERVICE(0x16, sprintf)
    __attribute__((format(printf, 2, 3)));
char* strcat(char* dest, const char* src) DORVEL_SERVICE(0x17, strcat);
char* strcpy(char* dest, const char* src) DORVEL_SERVICE(0x1A, strcpy);
std::size_t strlen(const char* text) DORVEL_SERVICE(0x1B, strlen);
char* strncat(char* dest, const char* src, std::size_t count) DORVEL_SERVICE(0x114, strncat);
char* strncpy(char* dest, const char* src, std::size_t count) DORVEL_SERVICE(0x116, strncpy);
void ZeroFill(void* block, int count) DORVEL_SERVICE(0x11D, ZeroFill);

// --------------------------------------------------------- wide strings ----
// The firmware's text object of UTF-16 units. body[0] holds the length in
// units, the text follows from body[1]; maxlen is the capacity in units, so
// the body has maxlen + 1 units. A statically allocated header (the CSM name)
// has exactly this layout.
struct WideString {
  std::uint16_t* body;
  std::uint32_t marker1;   // kWideMarker1
  std::uint32_t marker2;   // kWideMarker2
  std::uint32_t reserved;  // 0
  std::uint16_t maxlen;
  std::uint16_t reserved2; // 0
};
inline constexpr std::uint32_t kWideMarker1 = 0x55AACCCC;
inline constexpr std::uint32_t kWideMarker2 = 0x3333AA55;

// An empty wide string of `capacity` units, or none.
WideString* WsAlloc(int capacity) DORVEL_SERVICE(0x125, WsAlloc);
void WsFree(WideString* ws) DORVEL_SERVICE(0x129, WsFree);
int WsLength(const WideString* ws) DORVEL_SERVICE(0x123, WsLength);
void WsTruncate(WideString* ws, int length) DORVEL_SERVICE(0x126, WsTruncate);
void WsAppendUnit(WideString* ws, int unit) DORVEL_SERVICE(0x1C, WsAppendUnit);
// Replaces the whole content. "%w" takes a WideString*, "%s" an 8-bit text;
// the rest of the format is copied a byte to a unit. Returns the new length.
int WsFormat(WideString* ws, const char* format, ...) DORVEL_SERVICE(0x124, WsFormat);
// UTF-8 of ws into out, always ending with a 0 byte, at most `limit` bytes
// with that 0 byte; never cuts inside a character. *length receives the bytes
// written without the 0. Returns the same count.
int WsToUtf8(const WideString* ws, char* out, int* length, int limit)
    DORVEL_SERVICE(0x1E2, WsToUtf8);

// --------------------------------------------------------------- images ----
// PNG images by file path. A missing, unreadable or broken image measures
// 0 x 0 and draws nothing.
int ImageHeight(const char* path) DORVEL_SERVICE(0x21, ImageHeight);
int ImageWidth(const char* path) DORVEL_SERVICE(0x22, ImageWidth);
void ImageDraw(int x, int y, const char* path) DORVEL_SERVICE(0x23, ImageDraw);

// --------------------------------------------------------------- screen ----
using Canvas = void*;
// Handle of the idle screen's background.
Canvas IdleCanvas() DORVEL_SERVICE(0x80F1, IdleCanvas);
// Repaints the rectangle with inclusive corners from the background; the
// last argument is always 1.
void CanvasRestore(Canvas canvas, int x1, int y1, int x2, int y2, int mode)
    DORVEL_SERVICE(0x25, CanvasRestore);

// ----------------------------------------------------------------- date ----
struct CalendarDate {
  std::uint32_t year;
  std::uint8_t month;  // 1..12
  std::uint8_t day;    // 1..31
};
struct ClockTime {     // the firmware's time record; the program ignores it
  std::uint8_t raw[8];
};
void DateTimeNow(CalendarDate* date, ClockTime* time) DORVEL_SERVICE(0xB4, DateTimeNow);

// ------------------------------------------- state machines and messages ----
// The records below lie in the firmware's memory, or (the descriptor and the
// CSM's name) in the program's image where the firmware reads them. Each
// field the program uses sits at the firmware's byte offset on the phone,
// checked at the end of this header; words the program never touches are
// kept as reserved words so that the others land where the firmware has
// them. On a 64-bit host the same fields stand in the same order at their
// natural offsets.
struct CsmRecord;
struct CsmMessage;

// The program's CSM descriptor, a constant record of the program's.
struct CsmDescriptor {
  int (*onMessage)(CsmRecord* csm, const CsmMessage* msg);
  void (*onCreate)(CsmRecord* csm);
  std::uint32_t reserved[4];  // all 0
  void (*onClose)(CsmRecord* csm);
  int data_size;              // bytes of the CSM's data area
  int state_count;
  const int* states;
  WideString name;            // a statically allocated header
};

// A CSM as the firmware keeps it. Of its words the program reads only, in
// the idle-screen CSM, the id of its GUI.
struct CsmRecord {
  std::uint32_t reserved[11];
  int gui_id;
};

struct CsmQueue {
  std::uint32_t reserved;
  CsmRecord* processing;  // the CSM whose message is being processed
  CsmRecord* first;       // the first CSM of the queue
};

struct CsmRootRecord {
  std::uint32_t reserved;
  int idle_id;            // id of the idle-screen CSM
  CsmQueue* queue;
};

// The second argument of a CSM's message callback.
struct CsmMessage {
  std::uint32_t reserved;
  int code;
  std::uint32_t reserved2;
  const void* data0;      // first data word
};

CsmRootRecord* CsmRoot() DORVEL_SERVICE(0x8106, CsmRoot);
// Creates a CSM from desc on behalf of the CSM the queue marks as being
// processed; initial_data holds desc->data_size bytes for the call only.
int CsmCreate(const CsmDescriptor* desc, void* initial_data, int zero)
    DORVEL_SERVICE(0x107, CsmCreate);
CsmRecord* CsmFind(int id) DORVEL_SERVICE(0x108, CsmFind);
void SchedLock() DORVEL_SERVICE(0x146, SchedLock);
void SchedUnlock() DORVEL_SERVICE(0x147, SchedUnlock);
// Calls routine once, after the current callback has returned.
void RunLater(void (*routine)()) DORVEL_SERVICE(0x171, RunLater);
using ReleaseRoutine = void (*)(void*);
// The firmware's memory-release routine; given ELF_BEGIN it frees the
// program's loaded image.
ReleaseRoutine FreeRoutineAddress() DORVEL_SERVICE(0x8015, FreeRoutineAddress);
int KeypadUnlocked() DORVEL_SERVICE(0x43, KeypadUnlocked);
int GuiOnTop(int gui_id) DORVEL_SERVICE(0x135, GuiOnTop);
int DrawGateQuery() DORVEL_SERVICE(0x14D, DrawGateQuery);
void ShowMessage(int flag, const char* text) DORVEL_SERVICE(0x148, ShowMessage);

// The first byte of the program's loaded image.
extern char ELF_BEGIN[] __asm__("ELF_BEGIN") DORVEL_IMAGE_SYMBOL;

// ---------------------------------------------------- byte layouts ----
// On the phone, a 32-bit target, the firmware's offsets.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(WideString) == 20);
static_assert(offsetof(WideString, marker1) == 4 && offsetof(WideString, marker2) == 8);
static_assert(offsetof(WideString, reserved) == 12 && offsetof(WideString, maxlen) == 16);
static_assert(offsetof(WideString, reserved2) == 18);
static_assert(sizeof(CalendarDate) == 8);
static_assert(offsetof(CalendarDate, month) == 4 && offsetof(CalendarDate, day) == 5);
static_assert(sizeof(ClockTime) == 8);
static_assert(offsetof(CsmDescriptor, onCreate) == 4 && offsetof(CsmDescriptor, reserved) == 8);
static_assert(offsetof(CsmDescriptor, onClose) == 24 && offsetof(CsmDescriptor, data_size) == 28);
static_assert(offsetof(CsmDescriptor, state_count) == 32);
static_assert(offsetof(CsmDescriptor, states) == 36 && offsetof(CsmDescriptor, name) == 40);
static_assert(sizeof(CsmDescriptor) == 60);
static_assert(offsetof(CsmRecord, gui_id) == 0x2C);
static_assert(offsetof(CsmQueue, processing) == 4 && offsetof(CsmQueue, first) == 8);
static_assert(offsetof(CsmRootRecord, idle_id) == 4 && offsetof(CsmRootRecord, queue) == 8);
static_assert(offsetof(CsmMessage, code) == 4 && offsetof(CsmMessage, data0) == 0xC);
#endif

}  // namespace dorvel
