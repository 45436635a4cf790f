// The phone firmware's services, as the program calls them. This header is
// the whole boundary between the program and the machine it runs on: every
// other folder of the application reaches files, memory, text objects,
// images, the screen, the clock and the state-machine dispatcher only through
// the names declared here. A firmware port (the simulated phone in sim/ is
// one) implements each of them once.
//
// The names are the firmware's own, including those that shadow the C
// library (malloc, free, sprintf, ...). They live in namespace dorvel, so
// they never clash with the host's; unqualified calls from application code,
// which lives in the same namespace, reach these and not the host's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dorvel {

// ---------------------------------------------------------------- files ----
// `error` points to a word the firmware may write; the program never reads it.

// Open modes the program uses.
inline constexpr unsigned kOpenRead = 0;             // day files
inline constexpr unsigned kOpenReadSettings = 0x8000; // settings file
inline constexpr unsigned kOpenWriteCreate = 0x302;  // write from start, create
inline constexpr unsigned kPermissionNew = 0x180;    // with kOpenWriteCreate

// Returns a handle, or -1 when the file cannot be opened.
int FileOpen(const char* path, unsigned mode, unsigned permission, unsigned* error);
// Returns the bytes read (at most count), or -1 when reading fails.
int FileRead(int handle, void* buffer, int count, unsigned* error);
// Returns the bytes written, or -1.
int FileWrite(int handle, const void* buffer, int count, unsigned* error);
int FileClose(int handle, unsigned* error);
// origin 0: from the start, 2: from the end. Returns the new position from the
// start, or -1.
int FileSeek(int handle, int offset, int origin, unsigned* error, unsigned* error2);

// ------------------------------------------------ memory, 8-bit strings ----
// malloc returns none (nullptr) when memory is short.
void* malloc(std::size_t size);
void free(void* block);
void* realloc(void* block, std::size_t size);
void* memcpy(void* dest, const void* src, std::size_t count);
int sprintf(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* strcat(char* dest, const char* src);
char* strcpy(char* dest, const char* src);
std::size_t strlen(const char* text);
char* strncat(char* dest, const char* src, std::size_t count);
char* strncpy(char* dest, const char* src, std::size_t count);
void ZeroFill(void* block, int count);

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
WideString* WsAlloc(int capacity);
void WsFree(WideString* ws);
int WsLength(const WideString* ws);
void WsTruncate(WideString* ws, int length);
void WsAppendUnit(WideString* ws, int unit);
// Replaces the whole content. "%w" takes a WideString*, "%s" an 8-bit text;
// the rest of the format is copied a byte to a unit. Returns the new length.
int WsFormat(WideString* ws, const char* format, ...);
// UTF-8 of ws into out, always ending with a 0 byte, at most `limit` bytes
// with that 0 byte; never cuts inside a character. *length receives the bytes
// written without the 0. Returns the same count.
int WsToUtf8(const WideString* ws, char* out, int* length, int limit);

// --------------------------------------------------------------- images ----
// PNG images by file path. A missing, unreadable or broken image measures
// 0 x 0 and draws nothing.
int ImageHeight(const char* path);
int ImageWidth(const char* path);
void ImageDraw(int x, int y, const char* path);

// --------------------------------------------------------------- screen ----
using Canvas = void*;
// Handle of the idle screen's background.
Canvas IdleCanvas();
// Repaints the rectangle with inclusive corners from the background; the
// last argument is always 1.
void CanvasRestore(Canvas canvas, int x1, int y1, int x2, int y2, int mode);

// ----------------------------------------------------------------- date ----
struct CalendarDate {
  std::uint32_t year;
  std::uint8_t month;  // 1..12
  std::uint8_t day;    // 1..31
};
struct ClockTime {     // the firmware's time record; the program ignores it
  std::uint8_t raw[8];
};
void DateTimeNow(CalendarDate* date, ClockTime* time);

// ------------------------------------------- state machines and messages ----
struct CsmRecord;
struct CsmMessage;

struct CsmDescriptor {
  int (*onMessage)(CsmRecord* csm, const CsmMessage* msg);
  void (*onCreate)(CsmRecord* csm);
  std::uint32_t reserved[4];  // all 0
  void (*onClose)(CsmRecord* csm);
  int data_size;
  int state_count;
  const int* states;
  WideString name;
};

// A CSM as the firmware keeps it. For the idle-screen CSM, gui_id is the id
// of its GUI.
struct CsmRecord {
  int id;
  const CsmDescriptor* desc;
  int gui_id;
};

struct CsmQueue {
  CsmRecord* processing;  // the CSM whose message is being processed
  CsmRecord* first;       // the first CSM of the queue
};

struct CsmRootRecord {
  int idle_id;            // id of the idle-screen CSM
  CsmQueue* queue;
};

struct CsmMessage {
  int code;
  const void* data0;      // first data word
};

CsmRootRecord* CsmRoot();
// Creates a CSM from desc on behalf of the CSM the queue marks as being
// processed; initial_data holds desc->data_size bytes for the call only.
int CsmCreate(const CsmDescriptor* desc, void* initial_data, int zero);
CsmRecord* CsmFind(int id);
void SchedLock();
void SchedUnlock();
// Calls routine once, after the current callback has returned.
void RunLater(void (*routine)());
using ReleaseRoutine = void (*)(void*);
// The firmware's memory-release routine; given ELF_BEGIN it frees the
// program's loaded image.
ReleaseRoutine FreeRoutineAddress();
int KeypadUnlocked();
int GuiOnTop(int gui_id);
int DrawGateQuery();
void ShowMessage(int flag, const char* text);

// Start of the program's loaded image, provided by the loader.
extern char ELF_BEGIN[];

}  // namespace dorvel
