// The simulated phone: one object that stands in for the firmware. It owns
// the phone folder (the drives), the open files, the program's heap and the
// firmware's own records, the decoded images, the 240 x 320 idle screen, the
// clock and the CSM dispatcher. It runs one program (sim/program.h): the
// application linked into the host's process, or the phone image. Every
// firmware service is written once below, against the program's address
// space; the host build's free functions of platform/firmware.h forward to
// the one Phone that exists at the time. The host (dorvel run, the tests)
// drives it through the methods of its host side.
//
// Typical use:
//   dorvel::sim::Phone phone(root);
//   phone.SetTrace(&std::cout);
//   phone.LoadProgram();          // runs the program's main
//   phone.Deliver(1);             // one message to the program's CSM
//   phone.Close();                // onClose, then the RunLater routines
//   phone.live_blocks();          // 0 when everything was given back
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/firmware.h"
#include "sim/address_space.h"
#include "sim/drives.h"
#include "sim/format.h"
#include "sim/heap.h"
#include "sim/path_table.h"
#include "sim/png_codec.h"
#include "sim/program.h"
#include "sim/text_services.h"

namespace dorvel::sim {

inline constexpr int kScreenWidth = 240;
inline constexpr int kScreenHeight = 320;

// What the idle screen's GUI is doing.
enum class IdleState {
  kTop,     // the idle screen's GUI is on top
  kHidden,  // another GUI is on top of it
  kNone,    // there is no idle-screen CSM: CsmFind finds nothing
};

// Colour of the built-in plain background, used where no wallpaper is.
inline constexpr std::uint8_t kPlainBackground[4] = {0x1E, 0x3A, 0x5F, 0xFF};

// A listener on the host for what the program shows, as it happens: the
// tools that warn about a blank or broken screen (dorvel run, dorvel check)
// watch through it, whether or not a trace is written.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // The program fetched the idle screen's background: a redraw has got past
  // every visibility check and is about to draw.
  virtual void CanvasFetched() {}
  // One ImageDraw as called; `image` is none when the file is missing,
  // unreadable or broken (it then draws nothing).
  virtual void ImageDrawn(int /*x*/, int /*y*/, const char* /*path*/, const RgbaImage* /*image*/) {}
  // The idle screen's rectangle (inclusive, clipped to the screen, never
  // empty) was repainted from its background: what was drawn there is gone.
  virtual void Restored(int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/) {}
  // The firmware repainted the whole idle screen from its background.
  virtual void Repainted() {}
  // One ShowMessage.
  virtual void MessageShown(const char* /*text*/) {}
  // main, a message callback or the close callback (with its RunLater
  // routines) has returned.
  using Callback = sim::Callback;
  virtual void CallbackReturned(Callback /*which*/) {}
};

// Draws `image` over `onto` with its top-left corner at (x, y), clipped to
// `onto`: straight alpha, each channel rounded to the nearest value. The
// phone's ImageDraw is this over the screen.
void Blend(const RgbaImage& image, int x, int y, RgbaImage& onto);

// The inked part of one row of an image: its pixels from `begin` up to
// `end` (exclusive); every pixel outside is clear. begin == end for a row
// with none.
struct InkSpan {
  std::uint16_t begin = 0;
  std::uint16_t end = 0;
};
// The inked part of each row of `image`; none for an image less than two or
// more than 65,535 pixels wide, whose spans would take more than half the
// bytes of its pixels or not fit. Kept beside the decoded pixels, outside
// the image budget, which they can thus exceed by half at most.
std::vector<InkSpan> InkSpans(const RgbaImage& image);
// Blend with the inked part of each row known (InkSpans of `image`): the
// clear pixels around it, which change nothing, are not looked at. A glyph
// has clear rows above and below its letter and clear columns beside it.
void Blend(const RgbaImage& image, const std::vector<InkSpan>& ink, int x, int y, RgbaImage& onto);

// The decoded pixels a phone keeps by default: far above any glyph folder
// in use (256 glyphs of 32 x 32 pixels take 1 MiB), and room for one image
// of the largest size decoded at all (kMaxImagePixels).
inline constexpr std::size_t kImageBudget = 64u << 20;

// What a phone is made with.
struct PhoneOptions {
  // Decode the wallpaper into the background. A phone whose screen is never
  // looked at (dorvel days show) saves the decoding and blending.
  bool wallpaper = true;
  // Watch the phone folder for changes (inotify). Without, every file an
  // image or a name comes from is checked again at each message, which
  // misses a file rewritten in place within the host's clock tick.
  bool watch_files = true;
  // Bytes of decoded pixels kept at most; beyond them the images drawn
  // least recently are let go, and decoded again when drawn.
  std::size_t image_budget = kImageBudget;
  // The size of the program's heap (dorvel run --heap).
  std::size_t heap_bytes = Heap::kDefaultBytes;
};

class Phone {
 public:
  // A phone whose drives are the sub-folders of `root`, running `program`
  // (none: the application linked into this process). An empty root gives
  // a phone without drives (every path names nothing). The new phone
  // becomes the current one; only one may exist at a time.
  explicit Phone(std::filesystem::path root = {}, PhoneOptions options = {},
                 std::unique_ptr<Program> program = nullptr);
  ~Phone();
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  // Makes this phone what a new phone over the same folder would be, without
  // building one: the program unloaded (what it held given back), the host
  // side's settings and the date as a new phone has them, the background
  // painted again (the wallpaper read again). The decoded images stay, each
  // until its file changes. For the fuzz targets, which run thousands of
  // inputs a second on one phone.
  void Reset();

  // The phone the firmware services talk to. Aborts with a message when
  // there is none: the program cannot run without its firmware.
  static Phone& Current();
  // The phone that exists, or none.
  static Phone* Existing();

  // ------------------------------------------------------- host side ----
  // JSON Lines of every event go to `out` (none: no trace).
  void SetTrace(std::ostream* out) { trace_ = out; }
  // Whether a trace is written. Records are built only then: a record costs
  // more host work than most of the calls it describes.
  bool tracing() const { return trace_ != nullptr; }
  // Tells `observer` (none: nobody) what the program shows.
  void SetObserver(ScreenObserver* observer) { observer_ = observer; }
  void SetDate(int year, int month, int day);
  void SetKeypadLocked(bool locked) { keypad_locked_ = locked; }
  // Coming back to kTop from another state repaints the idle screen.
  void SetIdleState(IdleState state);
  IdleState idle_state() const { return idle_state_; }
  void SetDrawGate(bool open) { gate_open_ = open; }
  // Opening the drive's files for writing fails while it is read-only.
  void SetReadOnly(std::string_view drive, bool on);
  // The file still opens, but reading it fails; as an image it is broken.
  void SetUnreadable(std::string_view phone_path, bool on);
  // A what-if of a host tool: the program reads `bytes` when it opens the
  // phone path (letter case ignored) for reading, whatever the disk holds,
  // or finds no file there when `bytes` is none. dorvel check tries a fix on
  // the settings record and day files in memory this way before it offers
  // the fix. Images are not affected.
  void SetFileOverride(std::string_view phone_path, std::optional<std::string> bytes);
  // The k-th allocation (malloc, realloc, WsAlloc) from now on fails, once.
  // k >= 1; replaces a pending one. 0 cancels. When it fires, the trace gets
  // {"op":"alloc_failed"}.
  void FailAllocation(long k) { fail_countdown_ = k; }
  // Whether the failure asked for by FailAllocation has not fired yet: the
  // program asked for fewer allocations than k since. A sweep of k = 1, 2,
  // ... has covered every allocation of a scenario once this is true after
  // it.
  bool allocation_failure_pending() const { return fail_countdown_ > 0; }
  // The firmware repaints the whole idle screen from its background.
  void Repaint();

  // Loads the program: runs its main.
  void LoadProgram();
  // Delivers one message to the program's CSM (nothing when there is none;
  // nothing at all, not even a trace record, once the program stopped).
  // `text`, when given, is the message's data: the phone places a copy in
  // its own memory, as a sender's text lies in the sender's. False when the
  // text does not fit there (nothing is delivered).
  bool Deliver(int code, const char* text = nullptr);
  // Closes the program's CSM, then runs the routines left by RunLater, then
  // checks the guard bytes of the heap blocks the program still holds.
  // Nothing once the program stopped.
  void Close();

  bool program_created() const { return program_csm_ != 0; }
  bool image_released() const { return image_released_; }
  // Whether the program stopped for good (the phone image's faults); the
  // phone calls it no more.
  bool program_stopped() const { return program_->stopped(); }
  Program& program() { return *program_; }
  const Heap& heap() const { return *heap_; }
  // Blocks the program holds from malloc/realloc and WsAlloc.
  long live_blocks() const { return heap_->live_blocks(); }
  // Allocations the program asked for so far (malloc, realloc, WsAlloc),
  // but for those made to fail.
  long program_allocations() const { return program_allocations_; }
  // Faults of the program seen by the firmware (unbalanced scheduler lock,
  // freeing a block it does not hold, ...). Each is also printed on stderr.
  const std::vector<std::string>& faults() const { return faults_; }
  // Writes of the program that the host's disk did not take whole (a full
  // disk, an I/O error), as "writing PATH failed: REASON". Each is also on
  // stderr and in the trace ({"op":"file_write","ok":false}). Not a fault of
  // the program, which sees the short count, but a run that lost data.
  const std::vector<std::string>& write_failures() const { return write_failures_; }

  // The {"op":"state", ...} record of the program's state.
  nlohmann::ordered_json StateRecord() const;
  // The 32-bit word `offset` bytes into the program's global `name` (as
  // Program::Global names it), read through its memory; none when the
  // program has no such global.
  std::optional<std::uint32_t> ProgramWord(std::string_view name, std::size_t offset = 0) const;
  // The terminated text the program's pointer global `name` points at,
  // read through its memory; none when there is no such global, it points
  // nowhere or the text does not end in memory the program may hand over.
  std::optional<std::string> ProgramText(std::string_view name) const;
  // Writes one trace record (a JSON object with "op" first).
  void Trace(const nlohmann::ordered_json& record);

  const RgbaImage& screen() const { return screen_; }
  const RgbaImage& background() const { return background_; }
  bool SaveScreenshot(const std::filesystem::path& file, std::string* error) const;

  // Image files decoded so far (each decoding counts, also of a file
  // decoded before), and the bytes of decoded pixels held now.
  long images_decoded() const { return images_decoded_; }
  std::size_t image_bytes() const { return image_bytes_; }

  const std::filesystem::path& root() const { return drives_.root(); }
  // Resolves a phone path for reading (the file must exist), from the
  // disk as it is now.
  std::optional<std::filesystem::path> Resolve(std::string_view phone_path) const;

  // ----------------------------------------------------- firmware side ----
  // Every service as the program calls it, its pointers as addresses in the
  // program's memory: the host build's free functions of platform/
  // firmware.h call these, and so do the phone image's service traps. A
  // pointer that does not reach the program's memory (or the firmware
  // record it was handed) is a misuse: a fault, and the service does
  // nothing with it.
  int FileOpen(Address path, unsigned mode, unsigned permission, Address error);
  int FileRead(int handle, Address buffer, int count, Address error);
  // A write or close that the disk refuses sets the error word to the
  // host's error number and is reported (write_failures()).
  int FileWrite(int handle, Address buffer, int count, Address error);
  int FileClose(int handle, Address error);
  int FileSeek(int handle, int offset, int origin, Address error, Address error2);

  Address Malloc(std::uint64_t size);
  void Free(Address block);
  Address Realloc(Address block, std::uint64_t size);
  Address WsAlloc(int capacity);
  void WsFree(Address ws);
  // memcpy, sprintf, the string routines and the other wide-string
  // services, over the same view.
  TextServices& text() { return *text_; }

  int ImageWidth(Address path);
  int ImageHeight(Address path);
  void ImageDraw(int x, int y, Address path);
  Address IdleCanvas();
  void CanvasRestore(Address canvas, int x1, int y1, int x2, int y2, int mode);
  void DateTimeNow(Address date, Address time);

  Address CsmRoot() const { return root_record_.address; }
  int CsmCreate(Address desc, Address initial_data, int zero);
  Address CsmFind(int id) const;
  void SchedLock() { ++sched_depth_; }
  void SchedUnlock();
  void RunLater(Address routine) { run_later_.push_back(routine); }
  Address FreeRoutineAddress() { return program_->ReleaseRoutine(); }
  // The firmware's release routine: the program's image (ELF_BEGIN) or a
  // heap block.
  void ReleaseBlock(Address data);
  int KeypadUnlocked() const { return keypad_locked_ ? 0 : 1; }
  int GuiOnTop(int gui_id) const;
  int DrawGateQuery() const { return gate_open_ ? 1 : 0; }
  void ShowMessage(int flag, Address text);

  // The program's memory as the services see it: the heap's blocks, the
  // firmware's records, and the program's own memory.
  AddressSpace& memory() { return *view_; }

  // Takes in the files changed on the host outside the program's callbacks
  // (a script's put or delete, a test writing a file) before the next call
  // of the program: images and names whose files changed are looked up on
  // the drive again. Each callback of the program does this by itself.
  void NoteFilesChanged() { TakeInChanges(); }
  // Records a fault of the program (also on stderr).
  void Fault(std::string text);

 private:
  struct OpenFile;
  // A glyph or other image file as last decoded, by its host path. Its
  // size outlives its pixels: a redraw measures every glyph, and the
  // measure of an image let go for the budget costs no decoding.
  struct DecodedImage {
    const std::string* host = nullptr;  // its key in decoded_
    // The file as decoded: another size, time or file is another image.
    std::uintmax_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    std::uintmax_t inode = 0;
    bool stale = true;  // the file changed since: decode again
    int width = 0;      // 0 x 0: the file is no image
    int height = 0;
    std::optional<RgbaImage> pixels;  // none: no image, or let go for the budget
    std::vector<InkSpan> ink;         // InkSpans of the pixels, while they are held
    std::uint64_t last_drawn = 0;     // image_clock_ (the message) when last drawn
  };
  // What a phone path as the program spells it led to, and when.
  struct ImageLookup {
    unsigned long generation = 0;      // Drives::generation() when looked up
    DecodedImage* decoded = nullptr;  // none: missing or unreadable
  };
  class View;
  // A record in the firmware's own memory, written and read in the
  // program's layout.
  struct Record {
    Address address = 0;
    std::byte* host = nullptr;
    void Put32(std::uint32_t offset, std::uint32_t value) const;
    void PutPointer(std::uint32_t offset, Address value, unsigned pointer_size) const;
    std::uint32_t Get32(std::uint32_t offset) const;
    Address GetPointer(std::uint32_t offset, unsigned pointer_size) const;
  };

  // What a new phone and a reset one start with: the date, the firmware's
  // CSM records, the background and the screen.
  void PowerOn();
  // Closes the open files and frees every block the program holds.
  void GiveBackProgramMemory();
  // `size` bytes of the firmware's own memory, zeroed; none when full.
  std::optional<Record> NewRecord(std::size_t size);
  void FreeRecord(Address record);
  // A pointer of the program's layout at `address`; 0 after a fault.
  Address ReadPointer(Address address, const char* service);
  // The path an image service was handed; a null view (data() none) for a
  // null path or one that is not the program's.
  std::string_view ImagePath(Address path, const char* service);
  // Frees a heap block held as `owner`, checking its guards; false when
  // the program holds no such block.
  bool FreeBlock(Address block, Heap::Owner owner, const char* service);
  void GuardsOverwritten(const char* service, const Heap::Block& block);
  // Calls a routine of the program; none when the program stopped.
  std::optional<std::uint32_t> CallProgram(Address routine, RoutineType type,
                                           std::initializer_list<Address> args);
  const ProgramLayout& layout() const { return program_->layout(); }

  bool TakeAllocation();  // false when this allocation is the one to fail
  void WriteFailed(const OpenFile& file, int error_number, Address error);
  bool IsReadOnlyDrive(std::string_view drive) const;
  bool IsUnreadable(const std::filesystem::path& host_path);
  // Reads what changed on the host and forgets what it invalidates.
  void TakeInChanges();
  DecodedImage* Image(std::string_view path);
  DecodedImage* LookUpImage(std::string_view path, std::uint64_t hash);
  // Decodes the file of `decoded` (again), within the budget.
  void Decode(DecodedImage& decoded);
  // The pixels to draw, decoded again when they were let go; none for a
  // file that is no image.
  const RgbaImage* Pixels(DecodedImage& decoded);
  // Lets go of the pixels drawn least recently until `bytes` more fit in
  // the budget; `keep` stays.
  void MakeRoom(std::size_t bytes, const DecodedImage* keep);
  // Forgets every decoded image and lookup.
  void ForgetImages();
  // Runs the routines RunLater left, then checks the scheduler lock.
  void AfterCallback(const char* what, Callback which);

  // First, so that the memory it placed for the phone outlives the heaps.
  std::unique_ptr<Program> program_;
  std::unique_ptr<Heap> heap_;              // the program's
  std::unique_ptr<Heap> firmware_memory_;   // the firmware's own records
  std::unique_ptr<AddressSpace> view_;  // a View
  std::unique_ptr<TextServices> text_;
  Drives drives_;
  PhoneOptions options_;
  std::ostream* trace_ = nullptr;
  ScreenObserver* observer_ = nullptr;
  CalendarDate date_{};
  bool keypad_locked_ = false;
  IdleState idle_state_ = IdleState::kTop;
  bool gate_open_ = true;
  std::set<std::string> read_only_drives_;     // lower case
  std::set<std::string> unreadable_paths_;     // phone paths as given
  std::map<std::string, std::optional<std::string>> file_overrides_;  // by lower-case phone path
  long fail_countdown_ = 0;
  long program_allocations_ = 0;

  std::map<int, std::unique_ptr<OpenFile>> files_;
  int next_handle_ = 1;

  // The wide strings the program holds: header -> the heap block of its
  // units. The header is a firmware record; the units are charged to the
  // program's heap, the same bytes in both builds.
  std::map<Address, Address> wide_strings_;

  // Images are looked up once per phone path and decoded once per file;
  // both hold until the drives report a change (a new generation), and a
  // decoded image until its own file changes. So a redraw, which measures
  // and draws each glyph several times, costs no file access at all.
  std::unordered_map<std::string, DecodedImage> decoded_;
  PathTable<ImageLookup> lookups_;
  // Decoded pixels are kept within a byte budget (options_.image_budget),
  // those drawn by the earliest messages let go first.
  std::size_t image_bytes_ = 0;
  std::uint64_t image_clock_ = 0;
  long images_decoded_ = 0;
  RgbaImage background_;
  RgbaImage screen_;

  // CSM machinery, in the firmware's memory. The idle CSM is the queue's
  // first; the loader's CSM is the one marked as processing while the
  // program loads.
  Record idle_csm_;
  Record loader_csm_;
  Record queue_;
  Record root_record_;
  Record message_;      // the record of the message being delivered
  Record canvas_;       // the idle screen's canvas: its handle is its address
  Address program_csm_ = 0;       // the program's CSM record
  Address program_csm_data_ = 0;  // its data area
  Address program_desc_ = 0;      // the program's descriptor
  bool program_started_ = false;
  int sched_depth_ = 0;
  std::deque<Address> run_later_;
  bool image_released_ = false;

  std::vector<std::string> faults_;
  std::vector<std::string> write_failures_;
};

}  // namespace dorvel::sim
