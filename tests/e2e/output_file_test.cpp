// Every output dorvel writes goes through one writer, whatever the command:
// a day file, a settings record, a screenshot and a trace, each pointed at
// every kind of place a user can point an output at. Each row says what
// the command ends with (exit status, message) and what is on the disk
// after: a regular file replaced with its mode and owner, a link chain kept,
// a FIFO and a device written in place and never replaced, standard output
// appended to, and a failure (a full disk, a read-only folder or file, a
// FIFO nobody reads) that leaves what stood there before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "settings/settings.h"
#include "support/phone_folder.h"
#include "support/settings_bytes.h"

extern char** environ;

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;

// The unprivileged user the rows about permissions run as, when the tests
// run as root (as CI does): root may write any file.
constexpr uid_t kNobody = 65534;

bool IsRoot() { return ::geteuid() == 0; }

// Where a command's standard output goes.
enum class Stdout { kFile, kAppendLog, kClosedPipe };

struct Outcome {
  int status = -1;  // exit status; -1 when a signal ended it
  int signal = 0;
  std::string err;
};

// Runs dorvel with `args` in `cwd`: as the unprivileged user when `as_user`
// (through setpriv when the tests run as root), standard output as asked,
// descriptor 3 open for appending on `fd3` when given.
Outcome RunAs(const std::vector<std::string>& args, const fs::path& cwd, bool as_user,
            Stdout out, const fs::path& log, const std::optional<fs::path>& fd3 = {}) {
  std::vector<std::string> words;
  if (as_user && IsRoot())
    words = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  for (const std::string& w : DorvelCommand()) words.push_back(w);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const fs::path err = cwd / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int pipe_ends[2] = {-1, -1};
  if (out == Stdout::kClosedPipe) {
    // A reader that has gone, as `| head` leaves the pipe.
    if (::pipe(pipe_ends) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
    ::close(pipe_ends[0]);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  } else {
    posix_spawn_file_actions_addopen(
        &actions, 1, log.c_str(),
        O_WRONLY | O_CREAT | (out == Stdout::kAppendLog ? O_APPEND : O_TRUNC), 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd3) posix_spawn_file_actions_addopen(&actions, 3, fd3->c_str(), O_WRONLY | O_APPEND, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // A broken pipe must end the command quietly also where the signal is
  // ignored, as some shells and test runners leave it.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::sigaction(SIGPIPE, &saved, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  Outcome outcome;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << words.front() << ": " << std::strerror(spawned);
    return outcome;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.err = Unwrapped(ReadHostFile(err));  // each message on one line
  fs::remove(err);
  return outcome;
}

// One command that writes an output, and how its bytes begin.
struct Writer {
  std::string name;
  std::vector<std::string> args;  // TARGET stands for the output, ROOT for the phone folder
  std::string begins;             // the output's first bytes
  std::string whole;              // the whole output, when it is known exactly
};

std::vector<Writer> Writers() {
  const std::string record = SettingsFileBytes(kDefaultSettings);
  return {
      {"days decode", {"days", "decode", "--codepage", "cz", "names.cfg", "TARGET"},
       "5.3:Kazim\xC3\xADr\n", "5.3:Kazim\xC3\xADr\n"},
      {"config init", {"config", "init", "--force", "TARGET"}, record.substr(0, 16), record},
      {"run --screenshot", {"run", "--root", "ROOT", "--screenshot", "TARGET"}, "\x89PNG\r\n", ""},
      {"run --trace", {"run", "--root", "ROOT", "--trace", "TARGET"}, "{\"op\":\"start\"}\n", ""},
  };
}

// The kind of an entry, without following a link.
std::string KindOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISCHR(st.st_mode)) return "device";
  if (S_ISREG(st.st_mode)) return "file";
  return "other";
}

// Entries of `folder` that look like a writer's temporary file.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") && name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

std::string Drain(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
  return bytes;
}

class OutputTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = phone_.dir();
    // The unprivileged user reaches the folder, the inputs and the command.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(phone_.root(), fs::perms::owner_all | fs::perms::others_read |
                                       fs::perms::others_exec);
    WriteHostFile(dir_ / "names.cfg", "5.3:Kazim\xEDr\n");
    fs::permissions(dir_ / "names.cfg", fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::others_read);
  }

  // A folder the unprivileged user owns, for the rows run as that user.
  void UserFolder(const fs::path& folder) {
    fs::create_directories(folder);
    if (IsRoot()) {
      EXPECT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    }
  }

  // A file of `bytes` with `mode`, owned by the unprivileged user when
  // the tests run as root.
  void UserFile(const fs::path& file, const std::string& bytes, mode_t mode) {
    WriteHostFile(file, bytes);
    if (IsRoot()) {
      EXPECT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    EXPECT_EQ(::chmod(file.c_str(), mode), 0);
  }

  // Mounts a small tmpfs on `folder`, in a mount namespace of this process
  // only, and fills it. The reason why not, when it cannot.
  std::optional<std::string> FullDisk(const fs::path& folder) {
    fs::create_directories(folder);
    if (!mounted_) {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      mounted_ = folder;
    }
    WriteHostFile(folder / "out", "old");
    FILE* filler = std::fopen((folder / "filler").c_str(), "wb");
    if (filler == nullptr) return std::string("cannot fill the tmpfs");
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string chunk(4096, 'x');
    while (std::fwrite(chunk.data(), 1, chunk.size(), filler) == chunk.size()) {
    }
    std::fclose(filler);
    return std::nullopt;
  }

  void TearDown() override {
    if (mounted_) ::umount2(mounted_->c_str(), MNT_DETACH);
  }

  PhoneFolder phone_;
  fs::path dir_;
  std::optional<fs::path> mounted_;
};

// What a row prepares, and what it finds after the command.
struct Row {
  std::string name;
  std::string target;  // relative to the test's folder, or a name such as "-"
  bool as_user = false;
  Stdout out = Stdout::kFile;
  int status = 0;      // -1: ended by SIGPIPE
  std::string says;    // on standard error; empty: nothing about the output
  // Makes the target; a reason to skip the row, when it cannot be made here.
  std::function<std::optional<std::string>(const fs::path& dir)> make;
  // Checks the disk (and what reached the target) after one writer.
  std::function<void(const fs::path& dir, const Writer& writer, int fifo)> after;
};

TEST_F(OutputTargets, EveryOutputLandsOrLeavesWhatStoodThere) {
  if (IsRoot() && !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "setpriv (util-linux) is needed to run as an unprivileged user";
  const std::string record = SettingsFileBytes(kDefaultSettings);
  int fifo = -1;  // the reader of the FIFO rows
  auto content_is_new = [](const fs::path& file, const Writer& w) {
    const std::string now = ReadHostFile(file);
    // Compared as a whole: a settings record printed byte by byte helps no one.
    if (!w.whole.empty()) {
      EXPECT_TRUE(now == w.whole) << now.size() << " bytes";
    }
    EXPECT_TRUE(now.starts_with(w.begins)) << now.substr(0, 40);
  };
  auto unchanged = [](const fs::path& file, const std::string& old, const std::string& kind) {
    EXPECT_EQ(KindOf(file), kind);
    if (kind == "file") {
      EXPECT_EQ(ReadHostFile(file), old);
    }
  };

  const std::vector<Row> rows = {
      {"a regular file keeps its mode and owner", "out", false, Stdout::kFile, 0, "",
       [&](const fs::path& d) -> std::optional<std::string> {
         UserFile(d / "out", "old", 0640);
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer& w, int) {
         content_is_new(d / "out", w);
         struct stat st {};
         ASSERT_EQ(::stat((d / "out").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
         if (IsRoot()) {
           EXPECT_EQ(st.st_uid, kNobody);
           EXPECT_EQ(st.st_gid, kNobody);
         }
         EXPECT_TRUE(Temporaries(d).empty());
       }},
      {"its owner's own file, written by that user", "mine/out", true, Stdout::kFile, 0, "",
       [&](const fs::path& d) -> std::optional<std::string> {
         UserFolder(d / "mine");
         UserFile(d / "mine" / "out", "old", 0600);
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer& w, int) {
         content_is_new(d / "mine" / "out", w);
         struct stat st {};
         ASSERT_EQ(::stat((d / "mine" / "out").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0600u);
         EXPECT_TRUE(Temporaries(d / "mine").empty());
       }},
      {"a chain of links stays a chain", "l1", false, Stdout::kFile, 0, "",
       [&](const fs::path& d) -> std::optional<std::string> {
         fs::create_directories(d / "links");
         fs::create_directories(d / "real");
         WriteHostFile(d / "real" / "out", "old");
         fs::create_symlink("../real/out", d / "links" / "l2");
         fs::create_symlink("links/l2", d / "l1");
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer& w, int) {
         EXPECT_EQ(KindOf(d / "l1"), "link");
         EXPECT_EQ(KindOf(d / "links" / "l2"), "link");
         content_is_new(d / "real" / "out", w);
       }},
      {"a FIFO with a reader is written in place", "fifo", false, Stdout::kFile, 0, "",
       [&](const fs::path& d) -> std::optional<std::string> {
         if (::mkfifo((d / "fifo").c_str(), 0644) != 0) return "mkfifo refused";
         // Read and write ends at once: the writer finds a reader, and the
         // bytes wait in the pipe until the command has ended.
         fifo = ::open((d / "fifo").c_str(), O_RDWR | O_NONBLOCK);
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer& w, int reader) {
         EXPECT_EQ(KindOf(d / "fifo"), "fifo");
         const std::string got = Drain(reader);
         if (!w.whole.empty()) {
           EXPECT_TRUE(got == w.whole) << got.size() << " bytes";
         }
         EXPECT_TRUE(got.starts_with(w.begins));
         EXPECT_TRUE(Temporaries(d).empty());
       }},
      {"a FIFO nobody reads is refused, not replaced", "fifo", false, Stdout::kFile, 1,
       "a FIFO that nobody reads",
       [&](const fs::path& d) -> std::optional<std::string> {
         if (::mkfifo((d / "fifo").c_str(), 0644) != 0) return "mkfifo refused";
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer&, int) { unchanged(d / "fifo", "", "fifo"); }},
      {"a device node that takes the bytes stays a device", "null", false, Stdout::kFile, 0, "",
       [&](const fs::path& d) -> std::optional<std::string> {
         if (::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
           return std::string("mknod refused: ") + std::strerror(errno);
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer&, int) {
         unchanged(d / "null", "", "device");
         EXPECT_TRUE(Temporaries(d).empty());
       }},
      {"a device node that is full stays a device", "full", false, Stdout::kFile, 1,
       "No space left on device",
       [&](const fs::path& d) -> std::optional<std::string> {
         if (::mknod((d / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
           return std::string("mknod refused: ") + std::strerror(errno);
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer&, int) { unchanged(d / "full", "", "device"); }},
      {"a full disk keeps the old file and no temporary", "disk/out", false, Stdout::kFile, 1,
       "No space left on device",
       [&](const fs::path& d) { return FullDisk(d / "disk"); },
       [&](const fs::path& d, const Writer&, int) {
         unchanged(d / "disk" / "out", "old", "file");
         EXPECT_TRUE(Temporaries(d / "disk").empty());
       }},
      {"a read-only folder: no new file", "ro/new", true, Stdout::kFile, 1,
       "cannot write in the folder",
       [&](const fs::path& d) -> std::optional<std::string> {
         fs::create_directories(d / "ro");
         fs::permissions(d / "ro", fs::perms::owner_all | fs::perms::others_read |
                                       fs::perms::others_exec);
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer&, int) {
         EXPECT_EQ(KindOf(d / "ro" / "new"), "nothing");
         EXPECT_TRUE(Temporaries(d / "ro").empty());
       }},
      {"a read-only folder: its writable file is not replaced", "ro/old", true, Stdout::kFile, 1,
       "cannot write in the folder",
       [&](const fs::path& d) -> std::optional<std::string> {
         fs::create_directories(d / "ro");
         UserFile(d / "ro" / "old", "old", 0666);
         fs::permissions(d / "ro", fs::perms::owner_all | fs::perms::others_read |
                                       fs::perms::others_exec);
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer&, int) { unchanged(d / "ro" / "old", "old", "file"); }},
      {"a read-only file in the user's own folder", "mine/ro", true, Stdout::kFile, 1,
       "may not be written (Permission denied)",
       [&](const fs::path& d) -> std::optional<std::string> {
         UserFolder(d / "mine");
         UserFile(d / "mine" / "ro", "old", 0444);
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer&, int) {
         unchanged(d / "mine" / "ro", "old", "file");
         struct stat st {};
         ASSERT_EQ(::stat((d / "mine" / "ro").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0444u);
         EXPECT_TRUE(Temporaries(d / "mine").empty());
       }},
      {"a folder is no file", "folder", false, Stdout::kFile, 1, "is a folder",
       [&](const fs::path& d) -> std::optional<std::string> {
         fs::create_directories(d / "folder");
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer&, int) { EXPECT_EQ(KindOf(d / "folder"), "folder"); }},
      {"- appends to standard output opened with >>", "-", false, Stdout::kAppendLog, 0, "",
       [&](const fs::path& d) -> std::optional<std::string> {
         WriteHostFile(d / "log", "old\n");
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer& w, int) {
         const std::string log = ReadHostFile(d / "log");
         ASSERT_TRUE(log.starts_with("old\n"));
         EXPECT_TRUE(log.substr(4).starts_with(w.begins));
         if (!w.whole.empty()) {
           EXPECT_TRUE(log == "old\n" + w.whole) << log.size() << " bytes";
         }
       }},
      {"/dev/stdout is the descriptor, not the file behind it", "/dev/stdout", false,
       Stdout::kAppendLog, 0, "",
       [&](const fs::path& d) -> std::optional<std::string> {
         WriteHostFile(d / "log", "old\n");
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer& w, int) {
         const std::string log = ReadHostFile(d / "log");
         EXPECT_TRUE(log.starts_with("old\n" + w.begins));
         EXPECT_TRUE(Temporaries(d).empty());
       }},
      {"/dev/fd/3 is the descriptor already open", "/dev/fd/3", false, Stdout::kFile, 0, "",
       [&](const fs::path& d) -> std::optional<std::string> {
         WriteHostFile(d / "three", "old\n");
         return std::nullopt;
       },
       [&](const fs::path& d, const Writer& w, int) {
         const std::string three = ReadHostFile(d / "three");
         EXPECT_TRUE(three.starts_with("old\n" + w.begins));
         if (!w.whole.empty()) {
           EXPECT_TRUE(three == "old\n" + w.whole) << three.size() << " bytes";
         }
       }},
      {"a broken pipe ends the command quietly", "-", false, Stdout::kClosedPipe, -1, "",
       [&](const fs::path&) -> std::optional<std::string> { return std::nullopt; },
       [&](const fs::path&, const Writer&, int) {}},
  };

  std::vector<std::string> skipped;
  for (const Row& row : rows) {
    for (const Writer& writer : Writers()) {
      SCOPED_TRACE(row.name + ", " + writer.name);
      // Each row in a folder of its own, beside the inputs.
      const fs::path d = dir_ / "t";
      fs::remove_all(d);
      fs::create_directories(d);
      fs::permissions(d, fs::perms::all);
      fifo = -1;
      if (std::optional<std::string> why = row.make(d)) {
        skipped.push_back(row.name + ": " + *why);
        continue;
      }
      std::vector<std::string> args = writer.args;
      for (std::string& a : args) {
        if (a == "TARGET") a = row.target.starts_with("/") || row.target == "-"
                                   ? row.target
                                   : (d / row.target).string();
        if (a == "ROOT") a = phone_.root().string();
        if (a == "names.cfg") a = (dir_ / "names.cfg").string();
      }
      const std::optional<fs::path> fd3 =
          row.target == "/dev/fd/3" ? std::optional<fs::path>(d / "three") : std::nullopt;
      const Outcome outcome = RunAs(args, d, row.as_user, row.out, d / "log", fd3);
      if (row.status == -1) {
        EXPECT_EQ(outcome.signal, SIGPIPE) << outcome.err;
        EXPECT_EQ(outcome.err.find("writing"), std::string::npos) << outcome.err;
      } else {
        EXPECT_EQ(outcome.status, row.status) << outcome.err;
        EXPECT_EQ(outcome.signal, 0);
      }
      if (!row.says.empty()) {
        EXPECT_NE(outcome.err.find(row.says), std::string::npos) << outcome.err;
      } else {
        EXPECT_EQ(outcome.err.find("cannot write"), std::string::npos) << outcome.err;
      }
      row.after(d, writer, fifo);
      if (fifo >= 0) ::close(fifo);
      if (mounted_ && row.target.starts_with("disk/")) {
        ::umount2(mounted_->c_str(), MNT_DETACH);
        mounted_.reset();
      }
      std::error_code ec;
      fs::permissions(d / "ro", fs::perms::all, ec);
    }
  }
  for (const std::string& why : skipped) {
    // CI runs as root, where every row can be made: there none may skip.
    if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true")
      ADD_FAILURE() << "skipped in CI: " << why;
    else
      std::cout << "[  SKIPPED ] row " << why << "\n";
  }
}

// One process writing into a folder again and again (a run with a script,
// a live view, many frames) must see what changed there since its first
// write: a temporary file a killed write left in between is cleared by the
// next write of its file, while a write in progress keeps its own.
TEST(OutputFileInOneProcess, ALaterWriteClearsWhatAKilledOneLeftSinceTheFirst) {
  PhoneFolder phone;
  const fs::path d = phone.dir();
  const std::string file = (d / "s.bcfg").string();
  std::string error;
  ASSERT_TRUE(host::WriteOutput(file, "first", error)) << error;
  // Its writer gone: no lock held on it.
  WriteHostFile(d / ".s.bcfg.999999999.tmp", "half");
  // A write in progress elsewhere: its writer holds the lock.
  WriteHostFile(d / ".s.bcfg.999999998.tmp", "busy");
  const int held = ::open((d / ".s.bcfg.999999998.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  for (const std::string_view bytes : {"second", "third"}) {
    ASSERT_TRUE(host::WriteOutput(file, bytes, error)) << error;
    EXPECT_EQ(ReadHostFile(d / "s.bcfg"), bytes);
    EXPECT_EQ(Temporaries(d), std::vector<std::string>{".s.bcfg.999999998.tmp"});
  }
  ::close(held);
}

}  // namespace
}  // namespace dorvel::test
