// Every file dorvel writes for its user goes through here: screenshots,
// frames, animations, previews, glyph folders, day files, settings records,
// traces. One set of rules, so that no output can harm what it is pointed
// at:
//
//   "-", /dev/stdout, /dev/fd/1   standard output, through std::cout
//   /dev/stderr, /dev/fd/N        the descriptor already open, as it is
//                                 (so `>>` appends and nothing is renamed)
//   a regular file, or nothing    written atomically: a temporary file in
//                                 the same folder, flushed to the disk and
//                                 renamed over the target, with the old
//                                 file's mode, owner and group; a chain of
//                                 symbolic links is followed to its end and
//                                 stays a chain
//   a device, a FIFO              written in place, never unlinked or
//                                 replaced
//
// A file the user may not write (access(2) says so) is refused, however
// its folder lets a rename go around it. A failure leaves at the path
// whatever stood there before and says what failed; a broken pipe ends
// the process quietly, as it would a shell tool's (`dorvel ... | head`).
//
// The temporary file holds a lock (flock) for as long as its writer lives:
// a temporary file whose lock nobody holds was left by a write that was
// killed, and the next write of the same file removes it; commands that
// only read can find such files (StrayTemporaries) and say so.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dorvel::host {

// One output being written. Bytes go out as they are written (a regular
// file's into its temporary file); Finish makes them land. An output
// destroyed without a successful Finish leaves the target as it was (a
// descriptor or a device keeps what it was sent).
class OutputFile {
 public:
  // Opens the output `target` names (the rules above). Nothing, with
  // `error` saying what failed ("out.png: the folder cannot be written
  // (Permission denied)"), when it cannot be written at all.
  static std::unique_ptr<OutputFile> Open(const std::string& target, std::string& error);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Sends bytes; false once a write has failed (Finish then says why).
  bool Write(std::string_view bytes);
  // Flushes everything; for a regular file, flushes it to the disk and
  // renames it over the target. False, with `error` saying what failed,
  // when some byte did not land; the target is then as it was.
  bool Finish(std::string& error);

  // The output in messages: the path as given, or "standard output".
  const std::string& name() const { return name_; }

 private:
  enum class Kind { kStandardOutput, kDescriptor, kInPlace, kAtomic };
  explicit OutputFile(std::string name) : name_(std::move(name)) {}
  bool Flush();
  bool Fail(const std::string& what, int error_number);
  void Discard();

  std::string name_;
  Kind kind_ = Kind::kStandardOutput;
  int fd_ = -1;
  bool own_fd_ = false;
  std::string buffer_;
  std::string error_;  // the first failure, as Finish reports it
  bool finished_ = false;
  // A regular file: where it lands, the temporary name it gets for the
  // rename (a named temporary file has it from the start).
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool named_ = false;
};

// The whole of `bytes` to `target`, as one OutputFile; false with `error`
// saying what failed.
bool WriteOutput(const std::string& target, std::string_view bytes, std::string& error);

// An output that text is streamed into (a trace). Its bytes go to the
// OutputFile in large pieces; Finish flushes the stream and finishes the
// file.
class OutputStream : public std::ostream {
 public:
  explicit OutputStream(std::unique_ptr<OutputFile> file);
  ~OutputStream() override;
  bool Finish(std::string& error);
  const std::string& name() const { return file_->name(); }

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<OutputFile> file_;
};

// Standard output through the system calls, so that a failed write is
// seen: makes std::cout write through it. Once, at the start of main.
void InstallStandardOutput();
// Flushes std::cout. False when some write to standard output failed; the
// first such call sets `error` to what failed, later ones leave it empty
// (it has been said).
bool FlushStandardOutput(std::string& error);

// Temporary files that writes of files in `folder` were killed before they
// could remove (no process holds their lock). Each is left where it is.
std::vector<std::filesystem::path> StrayTemporaries(const std::filesystem::path& folder);

}  // namespace dorvel::host
