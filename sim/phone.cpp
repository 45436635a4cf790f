// The simulated phone's state and the services that need it: drives and
// open files, counted memory, wide strings, decoded images, the idle screen
// and the CSM dispatcher.
#include "sim/phone.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "service/resident.h"
#include "service/state.h"
#include "sim/drives.h"
#include "sim/text.h"

namespace dorvel {
// The start of the program's image as the loader places it. The simulated
// loader has no image; one byte gives the release routine an address to
// recognise.
char ELF_BEGIN[1] = {};
}  // namespace dorvel

namespace dorvel::sim {
namespace fs = std::filesystem;

namespace {

Phone* g_current = nullptr;

// Ids the firmware gives its own CSMs and GUI. Any values do; these are
// easy to spot in a debugger.
constexpr int kIdleCsmId = 0x1D1E;
constexpr int kIdleGuiId = 0x6E1;
constexpr int kProgramCsmId = 0xD05E;


// Fills `image` (made the screen's size, its buffer kept when it is) with
// `colour` in one pass: one pixel, then the filled part copied after itself
// until the screen is full.
void PaintPlain(RgbaImage& image, const std::uint8_t (&colour)[4]) {
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  const std::size_t bytes = static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 4;
  image.pixels.resize(bytes);
  std::uint8_t* p = image.pixels.data();
  std::memcpy(p, colour, 4);
  for (std::size_t filled = 4; filled < bytes; filled *= 2)
    std::memcpy(p + filled, p, std::min(filled, bytes - filled));
}

}  // namespace

struct Phone::OpenFile {
  int fd = -1;
  std::string phone_path;  // as the program opened it, for the trace
  bool readable = false;
  bool writable = false;
  bool unreadable = false;  // opens, but reading fails
  ~OpenFile() {
    if (fd != -1) ::close(fd);
  }
};

Phone::Phone(fs::path root, PhoneOptions options)
    : drives_(std::move(root), options.watch_files), options_(options) {
  if (g_current != nullptr) {
    std::fputs("simulated phone: a second phone was created while one exists\n", stderr);
    std::abort();
  }
  g_current = this;
  PowerOn();
}

Phone::~Phone() {
  GiveBackProgramMemory();
  g_current = nullptr;
}

void Phone::PowerOn() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SetDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);

  idle_csm_ = {};
  loader_csm_ = {};
  queue_ = {};
  root_record_ = {};
  idle_csm_.gui_id = kIdleGuiId;
  queue_.processing = &loader_csm_;
  queue_.first = &idle_csm_;
  root_record_.idle_id = kIdleCsmId;
  root_record_.queue = &queue_;

  PaintPlain(background_, kPlainBackground);
  if (options_.wallpaper && !drives_.root().empty()) {
    std::error_code ec;
    const fs::path wallpaper = fs::canonical(drives_.root() / "wallpaper.png", ec);
    const fs::path canonical_root = fs::canonical(drives_.root(), ec);
    if (!wallpaper.empty() && !canonical_root.empty() && IsInside(canonical_root, wallpaper)) {
      if (std::optional<RgbaImage> image = LoadPngFile(wallpaper)) Blend(*image, 0, 0, background_);
    }
  }
  screen_ = background_;  // the same size: the buffer is kept
}

void Phone::GiveBackProgramMemory() {
  files_.clear();
  // Whatever the program still holds (it stayed resident) goes back to the
  // host here.
  for (void* block : blocks_) std::free(block);
  blocks_.clear();
  for (WideString* ws : wide_strings_) {
    ws->~WideString();
    ::operator delete(ws);
  }
  wide_strings_.clear();
}

void Phone::Reset() {
  GiveBackProgramMemory();
  next_handle_ = 1;
  program_csm_.reset();
  program_started_ = false;
  image_released_ = false;
  sched_depth_ = 0;
  run_later_.clear();
  faults_.clear();
  write_failures_.clear();

  trace_ = nullptr;
  observer_ = nullptr;
  keypad_locked_ = false;
  idle_state_ = IdleState::kTop;
  gate_open_ = true;
  read_only_drives_.clear();
  if (!unreadable_paths_.empty()) drives_.Invalidate();  // their images look different now
  unreadable_paths_.clear();
  fail_countdown_ = 0;
  program_allocations_ = 0;

  // What changed on the disk since is seen as a new phone would see it.
  TakeInChanges();
  PowerOn();
}

Phone& Phone::Current() {
  if (g_current == nullptr) {
    std::fputs("simulated phone: a firmware service was called with no phone\n", stderr);
    std::abort();
  }
  return *g_current;
}

void Phone::Fault(std::string text) {
  // Through std::cerr, which the dorvel command lays out for the terminal.
  std::cerr << "simulated phone: " << text << "\n";
  faults_.push_back(std::move(text));
}

void Phone::Trace(const nlohmann::ordered_json& record) {
  if (trace_ == nullptr) return;
  *trace_ << record.dump() << '\n';
}

void Phone::SetDate(int year, int month, int day) {
  date_.year = static_cast<std::uint32_t>(year);
  date_.month = static_cast<std::uint8_t>(month);
  date_.day = static_cast<std::uint8_t>(day);
}

void Phone::SetIdleState(IdleState state) {
  if (state == IdleState::kTop && idle_state_ != IdleState::kTop) Repaint();
  idle_state_ = state;
}

void Phone::SetReadOnly(std::string_view drive, bool on) {
  if (on)
    read_only_drives_.insert(AsciiLower(drive));
  else
    read_only_drives_.erase(AsciiLower(drive));
}

void Phone::SetUnreadable(std::string_view phone_path, bool on) {
  drives_.Invalidate();
  if (on) {
    unreadable_paths_.insert(std::string(phone_path));
    return;
  }
  // Off for the file, however it was spelled when it was made unreadable.
  const std::optional<fs::path> file = Resolve(phone_path);
  std::erase_if(unreadable_paths_, [&](const std::string& marked) {
    if (marked == phone_path) return true;
    const std::optional<fs::path> other = Resolve(marked);
    return file && other && *file == *other;
  });
}

void Phone::Repaint() {
  screen_ = background_;
  if (observer_ != nullptr) observer_->Repainted();
}

std::optional<fs::path> Phone::Resolve(std::string_view phone_path) const {
  return ResolvePhonePath(root(), phone_path, Lookup::kExisting);
}

void Phone::TakeInChanges() {
  const Drives::Changes& changes = drives_.Refresh();
  if (!changes.any) return;
  if (changes.everything) {
    for (auto& [path, decoded] : decoded_) decoded.stale = true;
    return;
  }
  for (const std::string& file : changes.files) {
    if (auto decoded = decoded_.find(file); decoded != decoded_.end()) decoded->second.stale = true;
  }
}

bool Phone::IsReadOnlyDrive(std::string_view drive) const {
  return read_only_drives_.count(AsciiLower(drive)) != 0;
}

bool Phone::IsUnreadable(const fs::path& host_path) {
  for (const std::string& phone_path : unreadable_paths_) {
    std::optional<fs::path> resolved = drives_.Resolve(phone_path, Lookup::kExisting);
    if (resolved && *resolved == host_path) return true;
  }
  return false;
}

// ------------------------------------------------------------- files ----

int Phone::FileOpen(const char* path, unsigned mode, unsigned /*permission*/) {
  const std::string phone_path = path != nullptr ? path : "";
  int handle = -1;
  auto file = std::make_unique<OpenFile>();
  file->phone_path = phone_path;
  std::error_code ec;
  TakeInChanges();
  if (mode == kOpenRead || mode == kOpenReadSettings) {
    std::optional<fs::path> host = drives_.Resolve(phone_path, Lookup::kExisting);
    if (host && fs::is_regular_file(*host, ec)) {
      file->fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
      file->readable = true;
      file->unreadable = IsUnreadable(*host);
    }
  } else if (mode == kOpenWriteCreate) {
    std::optional<PhonePath> parsed = ParsePhonePath(phone_path);
    if (parsed && !IsReadOnlyDrive(parsed->drive)) {
      std::optional<fs::path> host = drives_.Resolve(*parsed, Lookup::kCreateFile);
      if (host && (!fs::exists(*host, ec) || fs::is_regular_file(*host, ec))) {
        file->fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        file->writable = true;
      }
    }
  }
  if (file->fd != -1) {
    handle = next_handle_++;
    files_.emplace(handle, std::move(file));
  }
  if (tracing())
    Trace({{"op", "file_open"},
           {"path", BytesAsUtf8(phone_path)},
           {"mode", mode},
           {"ok", handle != -1}});
  return handle;
}

int Phone::FileRead(int handle, void* buffer, int count) {
  auto it = files_.find(handle);
  if (it == files_.end() || !it->second->readable || it->second->unreadable) return -1;
  if (buffer == nullptr || count < 0) return -1;
  // A real file system hands over as much as the file holds; only the end
  // of the file makes a read short.
  auto* bytes = static_cast<char*>(buffer);
  int got = 0;
  while (got < count) {
    const ssize_t n = ::read(it->second->fd, bytes + got, static_cast<std::size_t>(count - got));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return got > 0 ? got : -1;
    }
    got += static_cast<int>(n);
  }
  return got;
}

void Phone::WriteFailed(const OpenFile& file, int error_number, unsigned* error) {
  if (error != nullptr) *error = static_cast<unsigned>(error_number);
  Trace({{"op", "file_write"}, {"path", BytesAsUtf8(file.phone_path)}, {"ok", false}});
  const std::string text =
      "writing " + file.phone_path + " failed: " + std::strerror(error_number);
  std::cerr << "simulated phone: " << text << "\n";
  write_failures_.push_back(text);
}

int Phone::FileWrite(int handle, const void* buffer, int count, unsigned* error) {
  auto it = files_.find(handle);
  if (it == files_.end() || !it->second->writable) return -1;
  if (buffer == nullptr || count < 0) return -1;
  // Written through at once, so that the count returned is what the disk
  // really took: a full disk stores part of the bytes, or none.
  const auto* bytes = static_cast<const char*>(buffer);
  int put = 0;
  while (put < count) {
    const ssize_t n = ::write(it->second->fd, bytes + put, static_cast<std::size_t>(count - put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      WriteFailed(*it->second, n < 0 ? errno : EIO, error);
      break;
    }
    put += static_cast<int>(n);
  }
  return put;
}

int Phone::FileClose(int handle, unsigned* error) {
  auto it = files_.find(handle);
  if (it == files_.end()) return -1;
  std::unique_ptr<OpenFile> file = std::move(it->second);
  files_.erase(it);
  const int fd = std::exchange(file->fd, -1);
  // Closing is the last moment a file system can report that the data did
  // not reach the disk (a network or full disk that accepted the write).
  const int closed = ::close(fd);
  const int close_errno = errno;
  // The program's own writes are seen by its next lookups.
  if (file->writable) TakeInChanges();
  if (closed != 0 && file->writable) {
    WriteFailed(*file, close_errno, error);
    return -1;
  }
  return 0;
}

int Phone::FileSeek(int handle, int offset, int origin) {
  auto it = files_.find(handle);
  if (it == files_.end()) return -1;
  int whence = SEEK_SET;
  if (origin == 1) whence = SEEK_CUR;
  else if (origin == 2) whence = SEEK_END;
  else if (origin != 0) return -1;
  const off_t position = ::lseek(it->second->fd, offset, whence);
  return position < 0 || position > 0x7FFFFFFF ? -1 : static_cast<int>(position);
}

// ------------------------------------------------------------ memory ----

bool Phone::TakeAllocation() {
  if (fail_countdown_ > 0 && --fail_countdown_ == 0) {
    Trace({{"op", "alloc_failed"}});
    return false;
  }
  ++program_allocations_;
  return true;
}

void* Phone::Malloc(std::size_t size) {
  if (!TakeAllocation()) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) blocks_.insert(block);
  return block;
}

void Phone::Free(void* block) {
  if (block == nullptr) return;
  if (blocks_.erase(block) == 0) {
    Fault("free of a block the program does not hold");
    return;
  }
  std::free(block);
}

void* Phone::Realloc(void* block, std::size_t size) {
  if (block == nullptr) return Malloc(size);
  if (blocks_.count(block) == 0) {
    Fault("realloc of a block the program does not hold");
    return nullptr;
  }
  if (!TakeAllocation()) return nullptr;  // the old block stays valid
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  if (moved == nullptr) return nullptr;
  blocks_.erase(block);
  blocks_.insert(moved);
  return moved;
}

// ------------------------------------------------------ wide strings ----

// A wide string and its body are one host block: the record, then the
// length unit and `capacity` units.
WideString* Phone::WsAlloc(int capacity) {
  if (capacity < 0 || capacity > 0xFFFF) return nullptr;
  if (!TakeAllocation()) return nullptr;
  const std::size_t units = static_cast<std::size_t>(capacity) + 1;
  static_assert(sizeof(WideString) % alignof(std::uint16_t) == 0);
  void* block = ::operator new(sizeof(WideString) + units * sizeof(std::uint16_t));
  auto* body = reinterpret_cast<std::uint16_t*>(static_cast<char*>(block) + sizeof(WideString));
  std::fill_n(body, units, std::uint16_t{0});
  auto* ws = new (block) WideString{body, kWideMarker1, kWideMarker2, 0,
                                    static_cast<std::uint16_t>(capacity), 0};
  wide_strings_.insert(ws);
  return ws;
}

void Phone::WsFree(WideString* ws) {
  if (ws == nullptr) return;
  if (wide_strings_.erase(ws) == 0) {
    Fault("WsFree of a wide string the program does not hold");
    return;
  }
  ws->~WideString();
  ::operator delete(ws);
}

int Phone::WsFormat(WideString* ws, const char* format, std::va_list args) {
  if (ws == nullptr || ws->body == nullptr) return 0;
  std::vector<std::uint16_t>& units = format_units_;
  units.clear();
  for (const char* p = format != nullptr ? format : ""; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'w') {
      const auto* arg = va_arg(args, const WideString*);
      if (arg != nullptr && arg->body != nullptr) {
        const int length = std::min<int>(arg->body[0], arg->maxlen);
        units.insert(units.end(), arg->body + 1, arg->body + 1 + length);
      }
      ++p;
    } else if (p[0] == '%' && p[1] == 's') {
      const char* arg = va_arg(args, const char*);
      for (; arg != nullptr && *arg != '\0'; ++arg) units.push_back(static_cast<unsigned char>(*arg));
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      units.push_back('%');
      ++p;
    } else {
      units.push_back(static_cast<unsigned char>(*p));
    }
  }
  const std::size_t length = std::min<std::size_t>(units.size(), ws->maxlen);
  std::copy_n(units.begin(), length, ws->body + 1);
  ws->body[0] = static_cast<std::uint16_t>(length);
  return static_cast<int>(length);
}

// ------------------------------------------------------------ images ----

Phone::DecodedImage* Phone::Image(const char* path) {
  if (path == nullptr) return nullptr;
  const std::string_view key(path);
  const std::uint64_t hash = PathTable<ImageLookup>::Hash(key);
  const ImageLookup* found = lookups_.Find(key, hash);
  if (found != nullptr && found->generation == drives_.generation()) return found->decoded;
  return LookUpImage(key, hash);
}

namespace {
// Bounds on what the image caches keep: far above any glyph folder in use,
// and a program that asks for ever new paths cannot grow them without end.
constexpr std::size_t kMaxLookups = 16384;
constexpr std::size_t kMaxDecoded = 4096;
}  // namespace

void Phone::ForgetImages() {
  lookups_.Clear();  // they point into decoded_
  decoded_.clear();
  image_bytes_ = 0;
}

Phone::DecodedImage* Phone::LookUpImage(std::string_view path, std::uint64_t hash) {
  if (lookups_.size() >= kMaxLookups || decoded_.size() >= kMaxDecoded) ForgetImages();
  ImageLookup& lookup = lookups_.Insert(path, hash);
  lookup.generation = drives_.generation();
  lookup.decoded = nullptr;

  const std::optional<fs::path> host = drives_.Resolve(path, Lookup::kExisting);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || IsUnreadable(*host))
    return nullptr;
  const auto entry = decoded_.try_emplace(host->native()).first;
  DecodedImage& decoded = entry->second;
  decoded.host = &entry->first;
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  const std::int64_t mtime_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  const std::int64_t ctime_ns = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
  const auto inode = static_cast<std::uintmax_t>(st.st_ino);
  if (decoded.stale || decoded.size != size || decoded.mtime_ns != mtime_ns ||
      decoded.ctime_ns != ctime_ns || decoded.inode != inode) {
    decoded.size = size;
    decoded.mtime_ns = mtime_ns;
    decoded.ctime_ns = ctime_ns;
    decoded.inode = inode;
    decoded.stale = false;
    Decode(decoded);
  }
  lookup.decoded = &decoded;
  return lookup.decoded;
}

void Phone::Decode(DecodedImage& decoded) {
  if (decoded.pixels) image_bytes_ -= decoded.pixels->pixels.size();
  decoded.pixels = LoadPngFile(*decoded.host);
  ++images_decoded_;
  decoded.width = decoded.pixels ? decoded.pixels->width : 0;
  decoded.height = decoded.pixels ? decoded.pixels->height : 0;
  if (!decoded.pixels) return;
  MakeRoom(decoded.pixels->pixels.size(), &decoded);
  image_bytes_ += decoded.pixels->pixels.size();
}

void Phone::MakeRoom(std::size_t bytes, const DecodedImage* keep) {
  while (image_bytes_ + bytes > options_.image_budget) {
    DecodedImage* oldest = nullptr;
    for (auto& [path, decoded] : decoded_) {
      if (&decoded == keep || !decoded.pixels) continue;
      if (oldest == nullptr || decoded.last_drawn < oldest->last_drawn) oldest = &decoded;
    }
    if (oldest == nullptr) return;  // the one image alone is over the budget
    image_bytes_ -= oldest->pixels->pixels.size();
    oldest->pixels.reset();
  }
}

const RgbaImage* Phone::Pixels(DecodedImage& decoded) {
  if (!decoded.pixels) {
    // No image, or one let go for the budget.
    if (decoded.width == 0) return nullptr;
    Decode(decoded);
    if (!decoded.pixels) return nullptr;
  }
  decoded.last_drawn = image_clock_;
  return &*decoded.pixels;
}

int Phone::ImageWidth(const char* path) {
  const DecodedImage* decoded = Image(path);
  return decoded != nullptr ? decoded->width : 0;
}

int Phone::ImageHeight(const char* path) {
  const DecodedImage* decoded = Image(path);
  return decoded != nullptr ? decoded->height : 0;
}

void Blend(const RgbaImage& image, int x, int y, RgbaImage& onto) {
  // The clipped rectangle in 64 bits: a position near the ends of the int
  // range plus the image's size must not wrap.
  const std::int64_t x0 = std::max<std::int64_t>(0, x);
  const std::int64_t y0 = std::max<std::int64_t>(0, y);
  const std::int64_t x1 = std::min<std::int64_t>(onto.width, std::int64_t{x} + image.width);
  const std::int64_t y1 = std::min<std::int64_t>(onto.height, std::int64_t{y} + image.height);
  if (x0 >= x1 || y0 >= y1) return;
  // Pointer steps through both images: the cost of a pixel is its formula,
  // not its two indexes.
  const auto src_stride = static_cast<std::size_t>(image.width) * 4;
  const auto dst_stride = static_cast<std::size_t>(onto.width) * 4;
  const auto row_bytes = static_cast<std::size_t>(x1 - x0) * 4;
  const std::uint8_t* src_row =
      image.pixels.data() + static_cast<std::size_t>(y0 - y) * src_stride +
      static_cast<std::size_t>(x0 - x) * 4;
  std::uint8_t* dst_row = onto.pixels.data() + static_cast<std::size_t>(y0) * dst_stride +
                          static_cast<std::size_t>(x0) * 4;
  for (std::int64_t row = y0; row < y1; ++row, src_row += src_stride, dst_row += dst_stride) {
    std::uint8_t* dst = dst_row;
    for (const std::uint8_t *src = src_row, *end = src_row + row_bytes; src != end;
         src += 4, dst += 4) {
      const unsigned a = src[3];
      // Both ends of the formula exactly: nothing of a clear pixel, all of
      // an opaque one. Glyphs are mostly one or the other.
      if (a == 0) continue;
      if (a == 255) {
        std::memcpy(dst, src, 4);
        continue;
      }
      const unsigned keep = 255 - a;
      dst[0] = static_cast<std::uint8_t>((src[0] * a + dst[0] * keep + 127) / 255);
      dst[1] = static_cast<std::uint8_t>((src[1] * a + dst[1] * keep + 127) / 255);
      dst[2] = static_cast<std::uint8_t>((src[2] * a + dst[2] * keep + 127) / 255);
      dst[3] = static_cast<std::uint8_t>(a + (dst[3] * keep + 127) / 255);
    }
  }
}

void Phone::ImageDraw(int x, int y, const char* path) {
  if (tracing())
    Trace({{"op", "draw"}, {"x", x}, {"y", y}, {"path", BytesAsUtf8(path != nullptr ? path : "")}});
  DecodedImage* decoded = Image(path);
  const RgbaImage* image = decoded != nullptr ? Pixels(*decoded) : nullptr;
  if (image != nullptr) Blend(*image, x, y, screen_);
  if (observer_ != nullptr) observer_->ImageDrawn(x, y, path, image);
}

// ------------------------------------------------------------ screen ----

Canvas Phone::IdleCanvas() {
  if (observer_ != nullptr) observer_->CanvasFetched();
  return &background_;
}

void Phone::CanvasRestore(Canvas canvas, int x1, int y1, int x2, int y2, int /*mode*/) {
  if (tracing()) Trace({{"op", "restore"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}});
  // Only the idle screen has a background to restore from.
  if (canvas != &background_) return;
  const int left = std::max(0, x1);
  const int top = std::max(0, y1);
  const int right = std::min(kScreenWidth - 1, x2);
  const int bottom = std::min(kScreenHeight - 1, y2);
  if (left > right || top > bottom) return;
  for (int row = top; row <= bottom; ++row) {
    const std::size_t from = (static_cast<std::size_t>(row) * kScreenWidth + left) * 4;
    const std::size_t bytes = static_cast<std::size_t>(right - left + 1) * 4;
    std::memcpy(&screen_.pixels[from], &background_.pixels[from], bytes);
  }
  if (observer_ != nullptr) observer_->Restored(left, top, right, bottom);
}

bool Phone::SaveScreenshot(const fs::path& file, std::string* error) const {
  return WritePngFile(file, screen_, error);
}

void Phone::DateTimeNow(CalendarDate* date, ClockTime* time) const {
  if (date != nullptr) *date = date_;
  if (time != nullptr) *time = ClockTime{};
}

// -------------------------------------------------- state machines ----

int Phone::CsmCreate(const CsmDescriptor* desc, void* initial_data, int /*zero*/) {
  std::string name;
  if (desc != nullptr && desc->name.body != nullptr) {
    const int length = std::min<int>(desc->name.body[0], desc->name.maxlen);
    name = Utf16ToUtf8({desc->name.body + 1, static_cast<std::size_t>(length)});
  }
  if (tracing())
    Trace({{"op", "csm_create"},
           {"name", name},
           {"locked", sched_depth_ > 0},
           {"marked_first", queue_.processing == queue_.first}});
  if (desc == nullptr) {
    Fault("CsmCreate without a descriptor");
    return 0;
  }
  if (program_csm_ != nullptr) {
    Fault("CsmCreate while the program's CSM exists");
    return 0;
  }
  program_csm_ = std::make_unique<ProgramCsm>();
  program_csm_->desc = desc;
  if (desc->data_size > 0) {
    program_csm_->data.assign(static_cast<std::size_t>(desc->data_size), 0);
    if (initial_data != nullptr)
      std::memcpy(program_csm_->data.data(), initial_data, program_csm_->data.size());
  }
  if (desc->onCreate != nullptr) desc->onCreate(&program_csm_->record);
  return kProgramCsmId;
}

CsmRecord* Phone::CsmFind(int id) {
  if (id == kIdleCsmId && idle_state_ != IdleState::kNone) return &idle_csm_;
  if (program_csm_ != nullptr && id == kProgramCsmId) return &program_csm_->record;
  return nullptr;
}

void Phone::SchedUnlock() {
  if (sched_depth_ == 0) {
    Fault("SchedUnlock without SchedLock");
    return;
  }
  --sched_depth_;
}

void Phone::ReleaseBlock(void* data) {
  if (data == ELF_BEGIN) {
    if (image_released_) {
      Fault("the program image was released twice");
      return;
    }
    image_released_ = true;
    if (tracing()) Trace({{"op", "image_released"}});
    return;
  }
  Free(data);
}

int Phone::GuiOnTop(int gui_id) const {
  return idle_state_ == IdleState::kTop && gui_id == kIdleGuiId ? 1 : 0;
}

void Phone::ShowMessage(int /*flag*/, const char* text) {
  if (tracing())
    Trace({{"op", "show_message"}, {"text", BytesAsUtf8(text != nullptr ? text : "")}});
  if (observer_ != nullptr) observer_->MessageShown(text != nullptr ? text : "");
}

void Phone::AfterCallback(const char* what, ScreenObserver::Callback which) {
  if (sched_depth_ != 0) {
    Fault(std::string(what) + " returned with the scheduler lock held");
    sched_depth_ = 0;
  }
  while (!run_later_.empty()) {
    void (*routine)() = run_later_.front();
    run_later_.pop_front();
    if (routine != nullptr) routine();
    if (sched_depth_ != 0) {
      Fault("a RunLater routine returned with the scheduler lock held");
      sched_depth_ = 0;
    }
  }
  if (observer_ != nullptr) observer_->CallbackReturned(which);
}

void Phone::LoadProgram() {
  if (program_started_) {
    Fault("the program was loaded twice");
    return;
  }
  program_started_ = true;
  if (tracing()) Trace({{"op", "start"}});
  TakeInChanges();
  ResetProgramImage();
  dorvel::main();
  AfterCallback("main", ScreenObserver::Callback::kMain);
  if (queue_.processing != &loader_csm_) {
    Fault("the CSM queue's processing mark was not restored");
    queue_.processing = &loader_csm_;
  }
}

void Phone::Deliver(int code, const void* data) {
  // The code is a 32-bit word of the message record; shown unsigned.
  if (tracing()) Trace({{"op", "message"}, {"code", static_cast<std::uint32_t>(code)}});
  TakeInChanges();
  ++image_clock_;  // the images a message draws are its most recently used
  if (program_csm_ == nullptr || program_csm_->desc->onMessage == nullptr) return;
  CsmMessage message{};
  message.code = code;
  message.data0 = data;
  CsmRecord* const marked = queue_.processing;
  queue_.processing = &program_csm_->record;
  program_csm_->desc->onMessage(&program_csm_->record, &message);
  queue_.processing = marked;
  AfterCallback("the message callback", ScreenObserver::Callback::kMessage);
}

void Phone::Close() {
  if (program_csm_ == nullptr) return;
  if (tracing()) Trace({{"op", "csm_close"}});
  TakeInChanges();
  std::unique_ptr<ProgramCsm> closing = std::move(program_csm_);
  if (closing->desc->onClose != nullptr) closing->desc->onClose(&closing->record);
  closing.reset();
  AfterCallback("the close callback", ScreenObserver::Callback::kClose);
}

}  // namespace dorvel::sim
