// Files that change while the phone runs are seen at the next message,
// whoever changes them: another process on the host (also rewriting a file
// in place with its size and time kept), a script between messages, or the
// program itself. And the case-insensitive lookup keeps its rule (an exact
// match first, else the first match in byte order) as names come and go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "daytext/daytext.h"
#include "platform/firmware.h"
#include "service/resident.h"
#include "service/state.h"
#include "sim/phone.h"
#include "support/phone_folder.h"

namespace dorvel {
namespace {

namespace fs = std::filesystem;
using test::PhoneFolder;

// Runs `change` in a child process and waits for it: the phone learns of
// it only from the host.
void InAnotherProcess(const std::function<void()>& change) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    change();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void Write(const fs::path& file, const std::string& bytes) { test::WriteHostFile(file, bytes); }

// Overwrites the file's bytes from its start without truncating it or
// making a new file, then puts its modification time back.
void RewriteInPlace(const fs::path& file, const std::string& bytes) {
  const int fd = open(file.c_str(), O_WRONLY);
  if (fd < 0) _exit(2);
  struct stat before {};
  fstat(fd, &before);
  if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) _exit(3);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  futimens(fd, times);
  close(fd);
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& p) {
  return out << "(" << p.r << "," << p.g << "," << p.b << ")";
}

Rgb DrawnAt(const sim::Phone& phone, int x, int y) {
  const std::uint8_t* p = &phone.screen().pixels[(static_cast<std::size_t>(y) * 240 + x) * 4];
  return {p[0], p[1], p[2]};
}

class FileChangesTest : public ::testing::TestWithParam<bool> {
 protected:
  // Param: whether the phone watches its folders (false: the fallback of a
  // host without change notification, which checks every file anew at each
  // message).
  sim::PhoneOptions Options() const {
    sim::PhoneOptions options;
    options.watch_files = GetParam();
    return options;
  }
  fs::path Host(std::string_view rel) const { return phone_.root() / fs::path(rel); }

  PhoneFolder phone_;
};

TEST_P(FileChangesTest, ChangesByAnotherProcessAreSeenAtTheNextMessage) {
  const std::string narrow = test::SolidPngBytes(2, 3, 255, 0, 0);
  const std::string wide = test::SolidPngBytes(5, 3, 0, 255, 0);
  phone_.Write("4:\\font\\2113.png", narrow);
  phone_.Write("4:\\font\\gone.png", narrow);
  phone_.Write("4:\\font\\UPPER.PNG", narrow);
  phone_.Write("4:\\new\\2113.png", test::SolidPngBytes(7, 3, 0, 0, 255));
  phone_.Write("4:\\real\\target.png", narrow);
  fs::create_symlink(Host("4/real/target.png"), Host("4/alias.png"));

  sim::Phone phone(phone_.root(), Options());
  for (const char* path : {"4:\\font\\2113.png", "4:\\font\\gone.png", "4:\\font\\upper.png",
                           "4:\\alias.png", "4:\\font\\added.png"}) {
    EXPECT_EQ(ImageWidth(path), std::string_view(path) == "4:\\font\\added.png" ? 0 : 2) << path;
  }

  struct Case {
    const char* what;
    std::function<void()> change;
    const char* path;
    int width;
  };
  const Case cases[] = {
      {"replaced by a file renamed over it",
       [&] {
         Write(Host("4/font/tmp"), wide);
         fs::rename(Host("4/font/tmp"), Host("4/font/2113.png"));
       },
       "4:\\font\\2113.png", 5},
      {"removed", [&] { fs::remove(Host("4/font/gone.png")); }, "4:\\font\\gone.png", 0},
      {"added", [&] { Write(Host("4/font/added.png"), wide); }, "4:\\font\\added.png", 5},
      {"an exact spelling added beside a case-insensitive match",
       [&] { Write(Host("4/font/upper.png"), wide); }, "4:\\font\\upper.png", 5},
      {"its link's target rewritten", [&] { Write(Host("4/real/target.png"), wide); },
       "4:\\alias.png", 5},
      {"its folder replaced by another",
       [&] {
         fs::rename(Host("4/font"), Host("4/old"));
         fs::rename(Host("4/new"), Host("4/font"));
       },
       "4:\\font\\2113.png", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InAnotherProcess(c.change);
    phone.Deliver(1, nullptr);  // no program: the phone only takes in the changes
    EXPECT_EQ(ImageWidth(c.path), c.width);
  }
}

TEST_P(FileChangesTest, AFileRewrittenInPlaceIsDrawnAnew) {
  const std::string red = test::SolidPngBytes(4, 4, 255, 0, 0);
  const std::string green = test::SolidPngBytes(4, 4, 0, 255, 0);
  ASSERT_EQ(red.size(), green.size());
  phone_.Write("4:\\font\\2113.png", red);
  sim::Phone phone(phone_.root(), Options());
  ImageDraw(0, 0, "4:\\font\\2113.png");
  EXPECT_EQ(DrawnAt(phone, 1, 1), (Rgb{255, 0, 0}));

  InAnotherProcess([&] { RewriteInPlace(Host("4/font/2113.png"), green); });
  struct stat st {};
  ASSERT_EQ(stat(Host("4/font/2113.png").c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), red.size());  // same size ...
  phone.Deliver(1, nullptr);
  ImageDraw(0, 0, "4:\\font\\2113.png");
  if (GetParam()) {
    EXPECT_EQ(DrawnAt(phone, 1, 1), (Rgb{0, 255, 0}));  // ... and time: only the watch sees it
  }

  // Without its time put back, the fallback sees it too.
  const std::string blue = test::SolidPngBytes(4, 4, 0, 0, 255);
  ASSERT_EQ(blue.size(), red.size());
  InAnotherProcess([&] {
    const timespec later[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, 0}};
    RewriteInPlace(Host("4/font/2113.png"), blue);
    utimensat(AT_FDCWD, Host("4/font/2113.png").c_str(), later, 0);
  });
  phone.Deliver(1, nullptr);
  ImageDraw(0, 0, "4:\\font\\2113.png");
  EXPECT_EQ(DrawnAt(phone, 1, 1), (Rgb{0, 0, 255}));
}

TEST_P(FileChangesTest, TheProgramsOwnWritesAreSeenAtOnce) {
  phone_.Write("4:\\font\\2113.png", test::SolidPngBytes(2, 3, 255, 0, 0));
  sim::Phone phone(phone_.root(), Options());
  EXPECT_EQ(ImageWidth("4:\\font\\2113.png"), 2);
  const std::string wide = test::SolidPngBytes(6, 3, 0, 255, 0);
  unsigned error = 0;
  const int handle = FileOpen("4:\\FONT\\2113.PNG", kOpenWriteCreate, kPermissionNew, &error);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(FileWrite(handle, wide.data(), static_cast<int>(wide.size()), &error),
            static_cast<int>(wide.size()));
  FileClose(handle, &error);
  EXPECT_EQ(ImageWidth("4:\\font\\2113.png"), 6);
}

// A day file removed and written again under another spelling, by another
// process, is read at the next reload.
TEST_P(FileChangesTest, ADayFileRespelledIsReadAtTheNextReload) {
  phone_.Write("4:\\ZBin\\etc\\jmena.cfg", "5.3:Stela\n");
  sim::Phone phone(phone_.root(), Options());
  phone.SetDate(2026, 3, 5);
  phone.LoadProgram();
  ASSERT_NE(dnesni_jmeno, nullptr);
  EXPECT_STREQ(dnesni_jmeno, "Stela");
  InAnotherProcess([&] {
    fs::remove(Host("4/ZBin/etc/jmena.cfg"));
    Write(Host("4/ZBin/etc/JMENA.CFG"), "5.3:Kazimir\n");
  });
  phone.Deliver(ReconfigMsg, "Dorvel_Refresher");
  EXPECT_STREQ(dnesni_jmeno, "Kazimir");
  phone.Close();
}

INSTANTIATE_TEST_SUITE_P(WatchedAndNot, FileChangesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Watched" : "CheckedEachMessage"; });

// The lookup rule while names come and go: an exact match wins, else the
// first case-insensitive match in byte order ('A' < 'a').
TEST(CaseInsensitiveIndexTest, ExactMatchFirstThenFirstInByteOrder) {
  PhoneFolder folder;
  folder.Write("4:\\f\\Abc.png", test::SolidPngBytes(1, 1, 0, 0, 0));
  folder.Write("4:\\f\\aBC.png", test::SolidPngBytes(2, 1, 0, 0, 0));
  folder.Write("4:\\f\\abC.png", test::SolidPngBytes(3, 1, 0, 0, 0));
  sim::Phone phone(folder.root());
  EXPECT_EQ(ImageWidth("4:\\f\\aBC.png"), 2);  // exact
  EXPECT_EQ(ImageWidth("4:\\F\\ABC.PNG"), 1);  // first in byte order
  EXPECT_EQ(ImageWidth("4:\\f\\abc.png"), 1);

  fs::remove(folder.HostPath("4:\\f\\Abc.png"));
  folder.Write("4:\\f\\abc.png", test::SolidPngBytes(4, 1, 0, 0, 0));
  phone.NoteFilesChanged();
  EXPECT_EQ(ImageWidth("4:\\F\\ABC.PNG"), 2);  // "aBC" now sorts first
  EXPECT_EQ(ImageWidth("4:\\f\\abc.png"), 4);  // exact
  folder.Write("4:\\f\\ABC.png", test::SolidPngBytes(5, 1, 0, 0, 0));
  phone.NoteFilesChanged();
  EXPECT_EQ(ImageWidth("4:\\f\\aBc.png"), 5);
}

}  // namespace
}  // namespace dorvel
