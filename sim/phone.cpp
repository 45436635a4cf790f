// The simulated phone's state and the firmware services, each written once
// against the program's address space: drives and open files, the heap and
// the text services, wide strings, decoded images, the idle screen and the
// CSM dispatcher.
#include "sim/phone.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/drives.h"
#include "sim/host_program.h"
#include "sim/text.h"

namespace dorvel::sim {
namespace fs = std::filesystem;

namespace {

Phone* g_current = nullptr;

// Ids the firmware gives its own CSMs and GUI. Any values do; these are
// easy to spot in a debugger.
constexpr int kIdleCsmId = 0x1D1E;
constexpr int kIdleGuiId = 0x6E1;
constexpr int kProgramCsmId = 0xD05E;

// The firmware's own memory: its records for the program (the CSMs, the
// queue, messages, wide-string headers) and the texts of messages sent to
// it. Far above what they take.
constexpr std::size_t kFirmwareMemoryBytes = 65536;
// The canvas record: only its address matters (it is the handle).
constexpr std::size_t kCanvasRecordBytes = 16;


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

// What the services may touch: a heap block the program holds, a record of
// the firmware's, or the program's own memory.
class Phone::View final : public AddressSpace {
 public:
  explicit View(Phone& phone) : phone_(phone) {}
  std::span<std::byte> Extent(Address address, Access access) override {
    if (phone_.heap_->Contains(address)) return phone_.heap_->Extent(address);
    if (phone_.firmware_memory_->Contains(address)) return phone_.firmware_memory_->Extent(address);
    return phone_.program_->memory().Extent(address, access);
  }

 private:
  Phone& phone_;
};

Phone::Phone(fs::path root, PhoneOptions options, std::unique_ptr<Program> program)
    : program_(program != nullptr ? std::move(program) : std::make_unique<HostProgram>()),
      drives_(std::move(root), options.watch_files),
      options_(options) {
  if (g_current != nullptr) {
    std::fputs("simulated phone: a second phone was created while one exists\n", stderr);
    std::abort();
  }
  g_current = this;
  program_->Attach(*this);
  heap_ = std::make_unique<Heap>(program_->Map(options.heap_bytes, "the heap"));
  firmware_memory_ =
      std::make_unique<Heap>(program_->Map(kFirmwareMemoryBytes, "the firmware's records"));
  view_ = std::make_unique<View>(*this);
  text_ = std::make_unique<TextServices>(*view_, program_->layout(),
                                         [this](std::string text) { Fault(std::move(text)); });
  PowerOn();
}

Phone::~Phone() {
  // Whatever the program still holds (it stayed resident) goes with the
  // heap and the program's memory.
  files_.clear();
  g_current = nullptr;
}

void Phone::PowerOn() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SetDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);

  const ProgramLayout& l = layout();
  idle_csm_ = *NewRecord(l.csm_record.size);
  loader_csm_ = *NewRecord(l.csm_record.size);
  queue_ = *NewRecord(l.csm_queue.size);
  root_record_ = *NewRecord(l.csm_root.size);
  message_ = *NewRecord(l.csm_message.size);
  canvas_ = *NewRecord(kCanvasRecordBytes);
  idle_csm_.Put32(l.csm_record.gui_id, kIdleGuiId);
  queue_.PutPointer(l.csm_queue.processing, loader_csm_.address, l.pointer_size);
  queue_.PutPointer(l.csm_queue.first, idle_csm_.address, l.pointer_size);
  root_record_.Put32(l.csm_root.idle_id, kIdleCsmId);
  root_record_.PutPointer(l.csm_root.queue, queue_.address, l.pointer_size);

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
  // Whatever the program still holds (it stayed resident) goes back with
  // the heap: a new one over the same memory holds nothing.
  for (std::unique_ptr<Heap>* heap : {&heap_, &firmware_memory_}) {
    const MappedRegion region = (*heap)->region();
    heap->reset();
    *heap = std::make_unique<Heap>(region);
  }
  wide_strings_.clear();
  program_csm_ = 0;
  program_csm_data_ = 0;
  program_desc_ = 0;
}

void Phone::Reset() {
  GiveBackProgramMemory();
  next_handle_ = 1;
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
  file_overrides_.clear();
  fail_countdown_ = 0;
  program_allocations_ = 0;
  program_->Reset();

  // What changed on the disk since is seen as a new phone would see it.
  TakeInChanges();
  PowerOn();
}

Phone* Phone::Existing() { return g_current; }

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

// ------------------------------------------------ the program's memory ----

void Phone::Record::Put32(std::uint32_t offset, std::uint32_t value) const {
  std::memcpy(host + offset, &value, sizeof value);
}

void Phone::Record::PutPointer(std::uint32_t offset, Address value, unsigned pointer_size) const {
  if (pointer_size == 8) {
    std::memcpy(host + offset, &value, sizeof value);
  } else {
    Put32(offset, static_cast<std::uint32_t>(value));
  }
}

std::uint32_t Phone::Record::Get32(std::uint32_t offset) const {
  std::uint32_t value;
  std::memcpy(&value, host + offset, sizeof value);
  return value;
}

Address Phone::Record::GetPointer(std::uint32_t offset, unsigned pointer_size) const {
  if (pointer_size != 8) return Get32(offset);
  Address value;
  std::memcpy(&value, host + offset, sizeof value);
  return value;
}

std::optional<Phone::Record> Phone::NewRecord(std::size_t size) {
  std::optional<Address> address = firmware_memory_->Allocate(size, Heap::Owner::kFirmware);
  if (!address) return std::nullopt;
  Record record{*address, firmware_memory_->region().HostAt(*address)};
  std::memset(record.host, 0, size);
  return record;
}

void Phone::FreeRecord(Address record) {
  if (record != 0) firmware_memory_->Free(record);
}

std::optional<std::uint32_t> Phone::CallProgram(Address routine, RoutineType type,
                                                std::initializer_list<Address> args) {
  if (program_->stopped()) return std::nullopt;
  return program_->Call(routine, type, std::span<const Address>(args.begin(), args.size()));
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

void Phone::SetFileOverride(std::string_view phone_path, std::optional<std::string> bytes) {
  file_overrides_[AsciiLower(phone_path)] = std::move(bytes);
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

int Phone::FileOpen(Address path, unsigned mode, unsigned /*permission*/, Address error) {
  text_->SetWord(error, 0, "FileOpen", "the error word");
  std::string phone_path;
  if (path != 0) {
    std::optional<std::string_view> text = text_->TextAt(path, "FileOpen", "the path");
    if (!text) return -1;
    phone_path = *text;
  }
  int handle = -1;
  auto file = std::make_unique<OpenFile>();
  file->phone_path = phone_path;
  std::error_code ec;
  TakeInChanges();
  const auto override_it = file_overrides_.find(AsciiLower(phone_path));
  if (override_it != file_overrides_.end() && (mode == kOpenRead || mode == kOpenReadSettings)) {
    // The bytes in memory, behind a file descriptor of their own, so that
    // reading and seeking work as on any file.
    if (const std::optional<std::string>& bytes = override_it->second) {
      const int fd = memfd_create("dorvel-override", MFD_CLOEXEC);
      if (fd != -1 && ::write(fd, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size()) &&
          ::lseek(fd, 0, SEEK_SET) == 0) {
        file->fd = fd;
        file->readable = true;
      } else if (fd != -1) {
        ::close(fd);
      }
    }
  } else if (mode == kOpenRead || mode == kOpenReadSettings) {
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

int Phone::FileRead(int handle, Address buffer, int count, Address error) {
  text_->SetWord(error, 0, "FileRead", "the error word");
  auto it = files_.find(handle);
  if (it == files_.end() || !it->second->readable || it->second->unreadable) return -1;
  if (buffer == 0 || count < 0) return -1;
  auto* bytes = reinterpret_cast<char*>(
      text_->BytesAt(buffer, static_cast<std::uint64_t>(count), Access::kWrite, "FileRead", "the buffer"));
  if (bytes == nullptr) return -1;
  // A real file system hands over as much as the file holds; only the end
  // of the file makes a read short.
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

void Phone::WriteFailed(const OpenFile& file, int error_number, Address error) {
  text_->SetWord(error, static_cast<std::uint32_t>(error_number), "FileWrite", "the error word");
  Trace({{"op", "file_write"}, {"path", BytesAsUtf8(file.phone_path)}, {"ok", false}});
  const std::string text =
      "writing " + file.phone_path + " failed: " + std::strerror(error_number);
  std::cerr << "simulated phone: " << text << "\n";
  write_failures_.push_back(text);
}

int Phone::FileWrite(int handle, Address buffer, int count, Address error) {
  text_->SetWord(error, 0, "FileWrite", "the error word");
  auto it = files_.find(handle);
  if (it == files_.end() || !it->second->writable) return -1;
  if (buffer == 0 || count < 0) return -1;
  const auto* bytes = reinterpret_cast<const char*>(
      text_->BytesAt(buffer, static_cast<std::uint64_t>(count), Access::kRead, "FileWrite", "the buffer"));
  if (bytes == nullptr) return -1;
  // Written through at once, so that the count returned is what the disk
  // really took: a full disk stores part of the bytes, or none.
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

int Phone::FileClose(int handle, Address error) {
  text_->SetWord(error, 0, "FileClose", "the error word");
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

int Phone::FileSeek(int handle, int offset, int origin, Address error, Address error2) {
  text_->SetWord(error, 0, "FileSeek", "the error word");
  text_->SetWord(error2, 0, "FileSeek", "the error word");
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

Address Phone::Malloc(std::uint64_t size) {
  if (!TakeAllocation()) return 0;
  if (size > heap_->region().bytes.size()) return 0;
  return heap_->Allocate(static_cast<std::size_t>(size), Heap::Owner::kProgram).value_or(0);
}

// Frees a block of the program's heap after checking its guards; false
// when it is not one the program holds as `owner`.
bool Phone::FreeBlock(Address block, Heap::Owner owner, const char* service) {
  const std::optional<Heap::Block> held = heap_->Find(block);
  if (!held || held->owner != owner) return false;
  if (!heap_->Free(block)) GuardsOverwritten(service, *held);
  return true;
}

void Phone::GuardsOverwritten(const char* service, const Heap::Block& block) {
  Fault(std::string(service) + ": the bytes around a heap block of " + std::to_string(block.size) +
        " bytes at offset " + std::to_string(block.address - heap_->region().address) +
        " were overwritten (the program wrote outside the block)");
}

void Phone::Free(Address block) {
  if (block == 0) return;
  if (!FreeBlock(block, Heap::Owner::kProgram, "free"))
    Fault("free of a block the program does not hold");
}

Address Phone::Realloc(Address block, std::uint64_t size) {
  if (block == 0) return Malloc(size);
  const std::optional<Heap::Block> held = heap_->Find(block);
  if (!held || held->owner != Heap::Owner::kProgram) {
    Fault("realloc of a block the program does not hold");
    return 0;
  }
  if (!TakeAllocation()) return 0;  // the old block stays valid
  if (!heap_->GuardsIntact(block)) GuardsOverwritten("realloc", *held);
  if (size > heap_->region().bytes.size()) return 0;
  return heap_->Resize(block, static_cast<std::size_t>(size)).value_or(0);
}

// ------------------------------------------------------ wide strings ----

// A wide string's header is a firmware record; its units (the length unit
// and `capacity` units) a block of the program's heap, charged as the same
// bytes in both builds.
Address Phone::WsAlloc(int capacity) {
  if (capacity < 0 || capacity > 0xFFFF) return 0;
  if (!TakeAllocation()) return 0;
  const std::size_t units = static_cast<std::size_t>(capacity) + 1;
  std::optional<Address> body = heap_->Allocate(2 * units, Heap::Owner::kWideString);
  if (!body) return 0;
  std::memset(heap_->region().HostAt(*body), 0, 2 * units);
  const ProgramLayout& l = layout();
  std::optional<Record> header = NewRecord(l.wide_string.size);
  if (!header) {
    heap_->Free(*body);
    return 0;
  }
  header->PutPointer(l.wide_string.body, *body, l.pointer_size);
  header->Put32(l.wide_string.marker1, kWideMarker1);
  header->Put32(l.wide_string.marker2, kWideMarker2);
  const auto maxlen = static_cast<std::uint16_t>(capacity);
  std::memcpy(header->host + l.wide_string.maxlen, &maxlen, sizeof maxlen);
  wide_strings_.emplace(header->address, *body);
  return header->address;
}

void Phone::WsFree(Address ws) {
  if (ws == 0) return;
  auto it = wide_strings_.find(ws);
  if (it == wide_strings_.end()) {
    Fault("WsFree of a wide string the program does not hold");
    return;
  }
  FreeBlock(it->second, Heap::Owner::kWideString, "WsFree");
  FreeRecord(ws);
  wide_strings_.erase(it);
}

// ------------------------------------------------------------ images ----

Phone::DecodedImage* Phone::Image(std::string_view key) {
  if (key.data() == nullptr) return nullptr;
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
  decoded.ink.clear();
  if (decoded.pixels) decoded.ink = InkSpans(*decoded.pixels);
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
    oldest->ink = {};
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

// The path of an image service: none for a null path, and none with a
// fault for one that is not the program's; a missing image either way.
std::string_view Phone::ImagePath(Address path, const char* service) {
  if (path == 0) return {};
  std::optional<std::string_view> text = text_->TextAt(path, service, "the path");
  return text.value_or(std::string_view());
}

int Phone::ImageWidth(Address path) {
  const DecodedImage* decoded = Image(ImagePath(path, "ImageWidth"));
  return decoded != nullptr ? decoded->width : 0;
}

int Phone::ImageHeight(Address path) {
  const DecodedImage* decoded = Image(ImagePath(path, "ImageHeight"));
  return decoded != nullptr ? decoded->height : 0;
}

namespace {

// The alpha bytes of two RGBA pixels read as one 64-bit word.
constexpr std::uint64_t kAlphaBytes =
    std::endian::native == std::endian::little ? 0xFF000000FF000000ull : 0x000000FF000000FFull;

// One pixel of `src` over `dst`: straight alpha, each channel rounded to the
// nearest value.
inline void BlendPixel(const std::uint8_t* src, std::uint8_t* dst) {
  const unsigned a = src[3];
  // Both ends of the formula exactly: nothing of a clear pixel, all of an
  // opaque one. Glyphs are mostly one or the other.
  if (a == 0) return;
  if (a == 255) {
    std::memcpy(dst, src, 4);
    return;
  }
  const unsigned keep = 255 - a;
  dst[0] = static_cast<std::uint8_t>((src[0] * a + dst[0] * keep + 127) / 255);
  dst[1] = static_cast<std::uint8_t>((src[1] * a + dst[1] * keep + 127) / 255);
  dst[2] = static_cast<std::uint8_t>((src[2] * a + dst[2] * keep + 127) / 255);
  dst[3] = static_cast<std::uint8_t>(a + (dst[3] * keep + 127) / 255);
}

// Blends rows y0..y1 of the clipped rectangle; `ink` (none: every pixel may
// be inked) narrows each row to its inked part.
void BlendRows(const RgbaImage& image, const InkSpan* ink, int x, int y, RgbaImage& onto) {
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
  // The clipped columns, in the image's own coordinates.
  const std::int64_t first_col = x0 - x;
  const std::int64_t end_col = x1 - x;
  const std::uint8_t* src_row = image.pixels.data() + static_cast<std::size_t>(y0 - y) * src_stride;
  std::uint8_t* dst_row = onto.pixels.data() + static_cast<std::size_t>(y0) * dst_stride +
                          static_cast<std::size_t>(x0) * 4 - static_cast<std::size_t>(first_col) * 4;
  for (std::int64_t row = y0; row < y1; ++row, src_row += src_stride, dst_row += dst_stride) {
    std::int64_t from = first_col;
    std::int64_t to = end_col;
    if (ink != nullptr) {
      const InkSpan& span = ink[row - y];
      from = std::max<std::int64_t>(from, span.begin);
      to = std::min<std::int64_t>(to, span.end);
      if (from >= to) continue;
    }
    const std::uint8_t* src = src_row + from * 4;
    const std::uint8_t* const end = src_row + to * 4;
    std::uint8_t* dst = dst_row + from * 4;
    // Two pixels at a time while both are clear or both opaque: a glyph is
    // mostly runs of one or the other, and judging two alphas with one load
    // and a mask costs less than judging each. A pair with any other alpha
    // goes pixel by pixel.
    while (end - src >= 8) {
      std::uint64_t pair;
      std::memcpy(&pair, src, 8);
      const std::uint64_t alphas = pair & kAlphaBytes;
      if (alphas == 0) {
      } else if (alphas == kAlphaBytes) {
        std::memcpy(dst, src, 8);
      } else {
        BlendPixel(src, dst);
        BlendPixel(src + 4, dst + 4);
      }
      src += 8;
      dst += 8;
    }
    for (; src != end; src += 4, dst += 4) BlendPixel(src, dst);
  }
}

}  // namespace

void Blend(const RgbaImage& image, int x, int y, RgbaImage& onto) {
  BlendRows(image, nullptr, x, y, onto);
}

void Blend(const RgbaImage& image, const std::vector<InkSpan>& ink, int x, int y, RgbaImage& onto) {
  BlendRows(image, ink.size() == static_cast<std::size_t>(image.height) ? ink.data() : nullptr, x, y,
            onto);
}

std::vector<InkSpan> InkSpans(const RgbaImage& image) {
  if (image.width < 2 || image.width > 0xFFFF || image.height <= 0) return {};
  std::vector<InkSpan> ink(static_cast<std::size_t>(image.height));
  const auto stride = static_cast<std::size_t>(image.width) * 4;
  for (std::size_t row = 0; row < ink.size(); ++row) {
    const std::uint8_t* pixels = image.pixels.data() + row * stride;
    int begin = 0;
    int end = image.width;
    while (begin < end && pixels[static_cast<std::size_t>(begin) * 4 + 3] == 0) ++begin;
    while (end > begin && pixels[static_cast<std::size_t>(end - 1) * 4 + 3] == 0) --end;
    ink[row] = {static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(end)};
  }
  return ink;
}

void Phone::ImageDraw(int x, int y, Address path_address) {
  const std::string_view path = ImagePath(path_address, "ImageDraw");
  if (tracing()) Trace({{"op", "draw"}, {"x", x}, {"y", y}, {"path", BytesAsUtf8(path)}});
  DecodedImage* decoded = Image(path);
  const RgbaImage* image = decoded != nullptr ? Pixels(*decoded) : nullptr;
  if (image != nullptr) Blend(*image, decoded->ink, x, y, screen_);
  if (observer_ != nullptr) observer_->ImageDrawn(x, y, path.data(), image);
}

// ------------------------------------------------------------ screen ----

Address Phone::IdleCanvas() {
  if (observer_ != nullptr) observer_->CanvasFetched();
  return canvas_.address;
}

void Phone::CanvasRestore(Address canvas, int x1, int y1, int x2, int y2, int /*mode*/) {
  if (tracing()) Trace({{"op", "restore"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}});
  // Only the idle screen has a background to restore from.
  if (canvas != canvas_.address) return;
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

void Phone::DateTimeNow(Address date, Address time) {
  const ProgramLayout& l = layout();
  if (date != 0) {
    std::byte* record =
        text_->BytesAt(date, l.calendar_date.size, Access::kWrite, "DateTimeNow", "the date record");
    if (record != nullptr) {
      std::memset(record, 0, l.calendar_date.size);
      std::memcpy(record + l.calendar_date.year, &date_.year, sizeof date_.year);
      std::memcpy(record + l.calendar_date.month, &date_.month, sizeof date_.month);
      std::memcpy(record + l.calendar_date.day, &date_.day, sizeof date_.day);
    }
  }
  if (time != 0) {
    std::byte* record =
        text_->BytesAt(time, l.clock_time_size, Access::kWrite, "DateTimeNow", "the time record");
    if (record != nullptr) std::memset(record, 0, l.clock_time_size);
  }
}

// -------------------------------------------------- state machines ----

int Phone::CsmCreate(Address desc, Address initial_data, int /*zero*/) {
  const ProgramLayout& l = layout();
  const ProgramLayout::CsmDescriptorFields& f = l.csm_descriptor;
  std::string name;
  const std::byte* descriptor = nullptr;
  if (desc != 0) {
    descriptor = text_->BytesAt(desc, f.size, Access::kRead, "CsmCreate", "the descriptor");
    if (descriptor == nullptr) return 0;
    std::optional<TextServices::Wide> wide = text_->WideAt(desc + f.name, "CsmCreate", Access::kRead);
    std::vector<std::uint16_t> units;
    for (int i = 1; wide && i <= wide->Length(); ++i) units.push_back(wide->Unit(i));
    name = Utf16ToUtf8(units);
  }
  const Address queue_processing = queue_.GetPointer(l.csm_queue.processing, l.pointer_size);
  const Address queue_first = queue_.GetPointer(l.csm_queue.first, l.pointer_size);
  if (tracing())
    Trace({{"op", "csm_create"},
           {"name", name},
           {"locked", sched_depth_ > 0},
           {"marked_first", queue_processing == queue_first}});
  if (desc == 0) {
    Fault("CsmCreate without a descriptor");
    return 0;
  }
  if (program_csm_ != 0) {
    Fault("CsmCreate while the program's CSM exists");
    return 0;
  }
  std::int32_t data_size;
  std::memcpy(&data_size, descriptor + f.data_size, sizeof data_size);
  std::optional<Record> record = NewRecord(l.csm_record.size);
  std::optional<Record> data;
  if (record && data_size > 0) {
    data = NewRecord(static_cast<std::size_t>(data_size));
    if (data && initial_data != 0) {
      const std::byte* from = text_->BytesAt(initial_data, static_cast<std::uint64_t>(data_size),
                                      Access::kRead, "CsmCreate", "the initial data");
      if (from != nullptr) std::memcpy(data->host, from, static_cast<std::size_t>(data_size));
    }
  }
  if (!record || (data_size > 0 && !data)) {
    Fault("CsmCreate: the CSM and its data area of " + std::to_string(data_size) +
          " bytes do not fit the firmware's memory");
    if (record) FreeRecord(record->address);
    return 0;
  }
  program_csm_ = record->address;
  program_csm_data_ = data ? data->address : 0;
  program_desc_ = desc;
  const Address on_create = ReadPointer(desc + f.on_create, "CsmCreate");
  if (on_create != 0) CallProgram(on_create, RoutineType::kOfCsm, {program_csm_});
  return kProgramCsmId;
}

Address Phone::CsmFind(int id) const {
  if (id == kIdleCsmId && idle_state_ != IdleState::kNone) return idle_csm_.address;
  if (program_csm_ != 0 && id == kProgramCsmId) return program_csm_;
  return 0;
}

Address Phone::ReadPointer(Address address, const char* service) {
  const unsigned size = layout().pointer_size;
  const std::byte* bytes = text_->BytesAt(address, size, Access::kRead, service, "the descriptor");
  if (bytes == nullptr) return 0;
  Address value = 0;
  std::memcpy(&value, bytes, size);
  return value;
}

void Phone::SchedUnlock() {
  if (sched_depth_ == 0) {
    Fault("SchedUnlock without SchedLock");
    return;
  }
  --sched_depth_;
}

void Phone::ReleaseBlock(Address data) {
  if (data == program_->ImageBegin()) {
    if (image_released_) {
      Fault("the program image was released twice");
      return;
    }
    image_released_ = true;
    if (tracing()) Trace({{"op", "image_released"}});
    program_->ImageReleased();
    return;
  }
  Free(data);
}

int Phone::GuiOnTop(int gui_id) const {
  return idle_state_ == IdleState::kTop && gui_id == kIdleGuiId ? 1 : 0;
}

void Phone::ShowMessage(int /*flag*/, Address text_address) {
  // A terminated text of the program's, or "".
  const char* text = "";
  if (text_address != 0) {
    std::optional<std::string_view> found = text_->TextAt(text_address, "ShowMessage", "the text");
    if (found) text = found->data();
  }
  if (tracing()) Trace({{"op", "show_message"}, {"text", BytesAsUtf8(text)}});
  if (observer_ != nullptr) observer_->MessageShown(text);
}

void Phone::AfterCallback(const char* what, Callback which) {
  if (sched_depth_ != 0) {
    Fault(std::string(what) + " returned with the scheduler lock held");
    sched_depth_ = 0;
  }
  while (!run_later_.empty() && !program_->stopped()) {
    const Address routine = run_later_.front();
    run_later_.pop_front();
    if (routine != 0) CallProgram(routine, RoutineType::kDeferred, {});
    if (sched_depth_ != 0) {
      Fault("a RunLater routine returned with the scheduler lock held");
      sched_depth_ = 0;
    }
  }
  run_later_.clear();
  program_->CallbackReturned(which);
  if (observer_ != nullptr) observer_->CallbackReturned(which);
}

void Phone::LoadProgram() {
  if (program_started_) {
    Fault("the program was loaded twice");
    return;
  }
  program_started_ = true;
  if (tracing()) {
    nlohmann::ordered_json record{{"op", "start"}};
    program_->DescribeStart(record);
    Trace(record);
  }
  TakeInChanges();
  program_->CallbackStarting(Callback::kMain);
  program_->Start();
  AfterCallback("main", Callback::kMain);
  const ProgramLayout& l = layout();
  if (queue_.GetPointer(l.csm_queue.processing, l.pointer_size) != loader_csm_.address) {
    Fault("the CSM queue's processing mark was not restored");
    queue_.PutPointer(l.csm_queue.processing, loader_csm_.address, l.pointer_size);
  }
}

bool Phone::Deliver(int code, const char* text) {
  // A program that stopped gets no message: nothing of one goes in the
  // trace, which ends with what stopped it.
  if (program_->stopped()) return true;
  // The code is a 32-bit word of the message record; shown unsigned.
  if (tracing()) Trace({{"op", "message"}, {"code", static_cast<std::uint32_t>(code)}});
  TakeInChanges();
  ++image_clock_;  // the images a message draws are its most recently used
  if (program_csm_ == 0) return true;
  const ProgramLayout& l = layout();
  const Address on_message = ReadPointer(program_desc_ + l.csm_descriptor.on_message, "the message");
  if (on_message == 0) return true;
  std::optional<Record> data;
  if (text != nullptr) {
    const std::size_t size = std::strlen(text) + 1;
    data = NewRecord(size);
    if (!data) return false;
    std::memcpy(data->host, text, size);
  }
  message_.Put32(l.csm_message.code, static_cast<std::uint32_t>(code));
  message_.PutPointer(l.csm_message.data0, data ? data->address : 0, l.pointer_size);
  const Address marked = queue_.GetPointer(l.csm_queue.processing, l.pointer_size);
  queue_.PutPointer(l.csm_queue.processing, program_csm_, l.pointer_size);
  program_->CallbackStarting(Callback::kMessage);
  CallProgram(on_message, RoutineType::kMessage, {program_csm_, message_.address});
  queue_.PutPointer(l.csm_queue.processing, marked, l.pointer_size);
  AfterCallback("the message callback", Callback::kMessage);
  if (data) FreeRecord(data->address);
  return true;
}

void Phone::Close() {
  // A program that stopped is closed by nobody: its records stay as it
  // left them, for the exit record to show.
  if (program_csm_ == 0 || program_->stopped()) return;
  if (tracing()) Trace({{"op", "csm_close"}});
  TakeInChanges();
  const Address closing = std::exchange(program_csm_, 0);
  program_->CallbackStarting(Callback::kClose);
  const Address on_close =
      ReadPointer(program_desc_ + layout().csm_descriptor.on_close, "the close");
  if (on_close != 0) CallProgram(on_close, RoutineType::kOfCsm, {closing});
  FreeRecord(closing);
  FreeRecord(std::exchange(program_csm_data_, 0));
  AfterCallback("the close callback", Callback::kClose);
  for (const Heap::Block& block : heap_->DamagedBlocks()) GuardsOverwritten("close", block);
}

}  // namespace dorvel::sim
