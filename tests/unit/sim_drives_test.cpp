// The drives of the simulated phone: how phone paths find files in the
// phone folder (letter case, symbolic links, paths that try to leave it)
// and how the file services behave on them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sstream>

#include "platform/firmware.h"
#include "sim/drives.h"
#include "sim/phone.h"
#include "support/phone_folder.h"

namespace dorvel {
namespace {

namespace fs = std::filesystem;
using sim::Lookup;
using sim::ResolvePhonePath;
using test::PhoneFolder;

// Fixture shared by the drive and file-service tests: SetUp lays out a few phone files plus two
// host files beside the phone folder, and Resolved turns a lookup into a root-relative string so
// cases can be compared as plain text.
class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    phone_.Write("4:\\ZBin\\etc\\jmena.cfg", "names");
    // These two names differ only in letter case, so a case-insensitive lookup has two candidates
    // here; byte order puts "Abc" first because 'A' (0x41) sorts before 'a' (0x61).
    phone_.Write("4:\\Pics\\Abc.png", "upper first");
    phone_.Write("4:\\Pics\\aBC.png", "lower first");
    phone_.Write("a:\\note.txt", "drive a");
    // Outside the phone folder, beside it.
    test::WriteHostFile(phone_.dir() / "secret.txt", "secret");
    // The "outside" folder and secret.txt lie in dir(), beside root(), so they are the targets the
    // escape tests aim links and ".." paths at.
    fs::create_directories(phone_.dir() / "outside");
    test::WriteHostFile(phone_.dir() / "outside" / "secret.txt", "secret");
  }

  // The file a phone path resolves to, relative to DIR; "" when nothing.
  std::string Resolved(std::string_view path, Lookup lookup = Lookup::kExisting) {
    // A failed lookup gives an empty optional, which becomes "", so "no file" and "refused" look
    // the same to the cases.
    std::optional<fs::path> host = ResolvePhonePath(phone_.root(), path, lookup);
    if (!host) return "";
    // The root is made canonical first, so a resolved path whose links are already followed shares
    // its spelling and the relative form comes out as "4/..." rather than a "../" climb.
    return host->lexically_relative(fs::canonical(phone_.root())).generic_string();
  }

  PhoneFolder phone_;
};

TEST_F(DrivesTest, NamesMatchWithoutRegardToCaseExactMatchFirst) {
  struct Case {
    const char* path;
    const char* file;
  };
  const Case cases[] = {
      {"4:\\ZBin\\etc\\jmena.cfg", "4/ZBin/etc/jmena.cfg"},
      {"4:\\zbin\\ETC\\JMENA.CFG", "4/ZBin/etc/jmena.cfg"},
      {"4:\\Pics\\aBC.png", "4/Pics/aBC.png"},  // exact match wins
      {"4:\\Pics\\Abc.png", "4/Pics/Abc.png"},
      {"4:\\pics\\ABC.PNG", "4/Pics/Abc.png"},  // first in byte order: 'A' < 'a'
      {"A:\\NOTE.txt", "a/note.txt"},           // drive names too
      {"4:\\ZBin\\etc\\missing.cfg", ""},
      {"7:\\ZBin\\etc\\jmena.cfg", ""},         // no such drive
  };
  // Resolved uses Lookup::kExisting by default, so a missing file and an unknown drive both have
  // to give "".
  for (const Case& c : cases) EXPECT_EQ(Resolved(c.path), c.file) << c.path;
}

TEST_F(DrivesTest, MalformedPathsResolveToNothing) {
  // The explicit length keeps the NUL: 11 characters, the NUL, then 10 more make 22. Without it
  // the string would stop at "4:\ZBin\etc", which is a well-formed path.
  const std::string with_nul("4:\\ZBin\\etc\0\\jmena.cfg", 22);
  const std::string_view paths[] = {
      "ZBin\\etc\\jmena.cfg",             // no drive
      "4:ZBin\\etc\\jmena.cfg",           // no backslash after the colon
      "4:/ZBin/etc/jmena.cfg",            // host separators
      "4:\\ZBin/etc\\jmena.cfg",          // '/' inside a name
      "4:\\ZBin\\\\etc\\jmena.cfg",       // empty name
      "4:\\ZBin\\etc\\jmena.cfg\\",       // trailing separator
      "4:\\ZBin\\.\\etc\\jmena.cfg",      // "."
      "4:\\ZBin\\etc\\..\\etc\\jmena.cfg",  // ".." even when it stays inside
      "4:\\",                             // the drive itself
      ":\\ZBin\\etc\\jmena.cfg",          // empty drive name
      "..:\\secret.txt",                  // ".." as the drive
      "4\\:\\x",                          // separator in the drive name
      "",
      with_nul,
  };
  // Each path must fail parsing and also resolve to nothing under kCreateFile, the lookup that
  // accepts a final name that does not exist yet.
  for (std::string_view path : paths) {
    EXPECT_FALSE(sim::ParsePhonePath(path)) << path;
    EXPECT_EQ(Resolved(path, Lookup::kCreateFile), "") << path;
  }
}

TEST_F(DrivesTest, PathsNeverLeaveThePhoneFolder) {
  const fs::path outside = phone_.dir() / "outside";
  // Links inside the phone folder that lead out of it: a folder, a file, a whole drive and a
  // dangling link whose target does not exist yet.
  fs::create_directory_symlink(outside, phone_.root() / "4" / "out");
  fs::create_symlink(outside / "secret.txt", phone_.root() / "4" / "link.txt");
  fs::create_directory_symlink(outside, phone_.root() / "5");  // a whole drive
  fs::create_symlink(outside / "new.txt", phone_.root() / "4" / "dangling.txt");
  // A link that stays inside is followed.
  fs::create_symlink(phone_.root() / "4" / "ZBin" / "etc" / "jmena.cfg",
                     phone_.root() / "4" / "alias.cfg");

  // "4:\OUT\secret.txt" reaches the "out" link only through the case-insensitive match, so that
  // route must be refused as well.
  const char* escapes[] = {
      "4:\\..\\..\\secret.txt", "4:\\..\\secret.txt",   "/etc/passwd",
      "4:\\/etc/passwd",        "4:\\out\\secret.txt",  "4:\\link.txt",
      "5:\\secret.txt",         "4:\\OUT\\secret.txt",
  };
  // Both lookups are checked, because creating a file must not escape where reading could not.
  for (const char* path : escapes) {
    EXPECT_EQ(Resolved(path), "") << path;
    EXPECT_EQ(Resolved(path, Lookup::kCreateFile), "") << path;
  }
  // A link that stays inside is followed and reported as its target's path, not as the link's own
  // name.
  EXPECT_EQ(Resolved("4:\\alias.cfg"), "4/ZBin/etc/jmena.cfg");

  // Creating through a dangling link would write outside: refused.
  sim::Phone phone(phone_.root());
  unsigned error = 0;
  // Each open would create new.txt outside the folder; -1 for all three and no file in "outside"
  // show nothing was written.
  EXPECT_EQ(FileOpen("4:\\dangling.txt", kOpenWriteCreate, kPermissionNew, &error), -1);
  EXPECT_EQ(FileOpen("4:\\out\\new.txt", kOpenWriteCreate, kPermissionNew, &error), -1);
  EXPECT_EQ(FileOpen("5:\\new.txt", kOpenWriteCreate, kPermissionNew, &error), -1);
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  // Image reads go through the same resolution, so a width of 0 means the outside image was never
  // read.
  EXPECT_EQ(ImageWidth("4:\\out\\secret.txt"), 0);
}

TEST_F(DrivesTest, ThePhoneFolderMayItselfBeALink) {
  const fs::path link = phone_.dir() / "phone-link";
  fs::create_directory_symlink(phone_.root(), link);
  // A root given through a link still resolves, while a missing root (even with kCreateFile) and
  // an empty root resolve to nothing.
  EXPECT_TRUE(ResolvePhonePath(link, "4:\\ZBin\\etc\\jmena.cfg", Lookup::kExisting));
  EXPECT_FALSE(ResolvePhonePath(phone_.dir() / "none", "4:\\x", Lookup::kCreateFile));
  EXPECT_FALSE(ResolvePhonePath({}, "4:\\ZBin\\etc\\jmena.cfg", Lookup::kExisting));
}

TEST_F(DrivesTest, CreateFoldersMakesMissingFoldersAsSpelled) {
  // The existing "ZBin" is matched from "ZBIN" and keeps its spelling; the new folders "New" and
  // "Deep" take the path's own spelling.
  EXPECT_EQ(Resolved("4:\\ZBIN\\New\\Deep\\f.txt", Lookup::kCreateFolders),
            "4/ZBin/New/Deep/f.txt");
  EXPECT_TRUE(fs::is_directory(phone_.root() / "4" / "ZBin" / "New" / "Deep"));
  // Even a drive folder that does not exist yet ("9") is made under this lookup.
  EXPECT_EQ(Resolved("9:\\x.txt", Lookup::kCreateFolders), "9/x.txt");
}

// ------------------------------------------------------- file services ----

class FileServicesTest : public DrivesTest {
 protected:
  // Parses the JSON records the phone wrote to trace_ since SetTrace pointed it there.
  std::vector<nlohmann::json> Trace() { return test::ParseTrace(trace_.str()); }

  std::ostringstream trace_;
  // One error word shared by the calls that do not need to check theirs.
  unsigned error_ = 0;
};

TEST_F(FileServicesTest, ReadsSeeksAndTracesEveryOpen) {
  sim::Phone phone(phone_.root());
  phone.SetTrace(&trace_);
  // Both read modes must behave alike; the loop opens the file once per mode.
  for (unsigned mode : {kOpenRead, kOpenReadSettings}) {
    const int handle = FileOpen("4:\\ZBIN\\etc\\jmena.cfg", mode, 0, &error_);
    ASSERT_NE(handle, -1);
    char buffer[16] = {};
    EXPECT_EQ(FileRead(handle, buffer, 3, &error_), 3);
    EXPECT_EQ(std::string(buffer, 3), "nam");
    // The file holds "names", 5 bytes: after 3 are read only 2 remain, and the next read returns 0
    // at the end.
    EXPECT_EQ(FileRead(handle, buffer, 16, &error_), 2);  // at most what is left
    EXPECT_EQ(FileRead(handle, buffer, 16, &error_), 0);
    // Whence 2 with offset 0 lands at the end and returns 5, the size; whence 0 with offset 1
    // returns 1, so the next 4 bytes are "ames".
    EXPECT_EQ(FileSeek(handle, 0, 2, &error_, &error_), 5);  // the size
    EXPECT_EQ(FileSeek(handle, 1, 0, &error_, &error_), 1);
    EXPECT_EQ(FileRead(handle, buffer, 4, &error_), 4);
    EXPECT_EQ(std::string(buffer, 4), "ames");
    EXPECT_EQ(FileWrite(handle, "x", 1, &error_), -1);  // opened for reading
    EXPECT_EQ(FileClose(handle, &error_), 0);
    // A second close and a read on the closed handle both fail, so a handle cannot be used again
    // once it is closed.
    EXPECT_EQ(FileClose(handle, &error_), -1);
    EXPECT_EQ(FileRead(handle, buffer, 1, &error_), -1);
  }
  EXPECT_EQ(FileOpen("4:\\ZBin\\etc\\none.cfg", kOpenRead, 0, &error_), -1);
  EXPECT_EQ(FileOpen("4:\\ZBin\\etc", kOpenRead, 0, &error_), -1);  // a folder
  EXPECT_EQ(FileOpen("4:\\ZBin\\etc\\jmena.cfg", 0x1234, 0, &error_), -1);  // unknown mode

  const std::vector<nlohmann::json> trace = Trace();
  // Five records: the two successful opens from the loop, then the three failed opens just above,
  // in call order; the path is kept as the caller spelled it.
  ASSERT_EQ(trace.size(), 5u);
  EXPECT_EQ(trace[0], (nlohmann::json{{"op", "file_open"},
                                      {"path", "4:\\ZBIN\\etc\\jmena.cfg"},
                                      {"mode", 0},
                                      {"ok", true}}));
  EXPECT_EQ(trace[1]["mode"], 0x8000);
  EXPECT_EQ(trace[2]["ok"], false);
  EXPECT_EQ(trace[4]["mode"], 0x1234);
}

// A disk that takes only part of the bytes (here the host's limit on the
// size of a file, which fails a write past it as a full disk does): the
// write returns what was really stored, sets the error word, and the phone
// reports the loss in the trace, on stderr and in write_failures().
TEST_F(FileServicesTest, AShortWriteReturnsWhatWasStoredAndIsReported) {
  sim::Phone phone(phone_.root());
  std::ostringstream trace;
  phone.SetTrace(&trace);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of ending the test
  // process.
  void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // With the limit at 1000 bytes, the 1460-byte write can store only 1000 and the next write none.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int handle = FileOpen("4:\\ZBin\\etc\\big.cfg", kOpenWriteCreate, kPermissionNew, &error_);
  const std::string bytes(1460, 'x');
  unsigned write_error = 0;
  const int put = FileWrite(handle, bytes.data(), 1460, &write_error);
  unsigned again_error = 0;
  const int again = FileWrite(handle, bytes.data(), 10, &again_error);
  // 77 is a sentinel: a 0 after the close shows the close cleared the error word.
  unsigned close_error = 77;
  const int closed = FileClose(handle, &close_error);
  // The limit and handler are put back before the first ASSERT, so a failing check cannot leave
  // the process limited for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_handler);

  ASSERT_NE(handle, -1);
  EXPECT_EQ(put, 1000);
  EXPECT_EQ(write_error, static_cast<unsigned>(EFBIG));
  EXPECT_EQ(again, 0);
  EXPECT_NE(again_error, 0u);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(close_error, 0u);
  EXPECT_EQ(phone_.Read("4:\\ZBin\\etc\\big.cfg")->size(), 1000u);
  // One failure is recorded for each of the two writes.
  ASSERT_EQ(phone.write_failures().size(), 2u);
  EXPECT_EQ(phone.write_failures()[0],
            "writing 4:\\ZBin\\etc\\big.cfg failed: " + std::string(std::strerror(EFBIG)));
  EXPECT_TRUE(phone.faults().empty()) << "the disk's failure is no fault of the program";
  const auto writes = test::OpsNamed(test::ParseTrace(trace.str()), "file_write");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], (nlohmann::json{{"op", "file_write"},
                                       {"path", "4:\\ZBin\\etc\\big.cfg"},
                                       {"ok", false}}));
}

TEST_F(FileServicesTest, WriteModeCreatesOrTruncatesInAnExistingFolder) {
  sim::Phone phone(phone_.root());
  // An existing file, matched without regard to case, is truncated.
  int handle = FileOpen("4:\\zbin\\ETC\\JMENA.cfg", kOpenWriteCreate, kPermissionNew, &error_);
  ASSERT_NE(handle, -1);
  char buffer[4];
  EXPECT_EQ(FileRead(handle, buffer, 1, &error_), -1);  // opened for writing
  EXPECT_EQ(FileWrite(handle, "ab", 2, &error_), 2);
  EXPECT_EQ(FileClose(handle, &error_), 0);
  EXPECT_EQ(phone_.Read("4:\\ZBin\\etc\\jmena.cfg"), "ab");
  // Exactly one entry in the folder: no second file was made under the caller's spelling.
  EXPECT_EQ(std::distance(fs::directory_iterator(phone_.HostPath("4:\\ZBin\\etc")),
                          fs::directory_iterator()),
            1);

  // A new file keeps the spelling of the path.
  handle = FileOpen("4:\\zbin\\etc\\New.CFG", kOpenWriteCreate, kPermissionNew, &error_);
  ASSERT_NE(handle, -1);
  FileClose(handle, &error_);
  EXPECT_TRUE(fs::exists(phone_.root() / "4" / "ZBin" / "etc" / "New.CFG"));

  // No folders are made for it, and folders are not files.
  EXPECT_EQ(FileOpen("4:\\ZBin\\new\\x.cfg", kOpenWriteCreate, kPermissionNew, &error_), -1);
  EXPECT_EQ(FileOpen("8:\\x.cfg", kOpenWriteCreate, kPermissionNew, &error_), -1);
  EXPECT_EQ(FileOpen("4:\\ZBin\\etc", kOpenWriteCreate, kPermissionNew, &error_), -1);
  EXPECT_FALSE(fs::exists(phone_.root() / "4" / "ZBin" / "new"));
}

TEST_F(FileServicesTest, ReadOnlyDriveRefusesWritingOnly) {
  sim::Phone phone(phone_.root());
  // Read-only status applies per drive: writing to an existing file or creating a new one is
  // refused, while reading still works.
  phone.SetReadOnly("4", true);
  EXPECT_EQ(FileOpen("4:\\ZBin\\etc\\jmena.cfg", kOpenWriteCreate, kPermissionNew, &error_), -1);
  EXPECT_EQ(FileOpen("4:\\ZBin\\etc\\other.cfg", kOpenWriteCreate, kPermissionNew, &error_), -1);
  EXPECT_EQ(phone_.Read("4:\\ZBin\\etc\\jmena.cfg"), "names");
  const int reading = FileOpen("4:\\ZBin\\etc\\jmena.cfg", kOpenRead, 0, &error_);
  EXPECT_NE(reading, -1);
  FileClose(reading, &error_);
  // Other drives are not affected; drive names ignore case.
  phone.SetReadOnly("A", true);
  EXPECT_EQ(FileOpen("a:\\x.txt", kOpenWriteCreate, kPermissionNew, &error_), -1);
  phone.SetReadOnly("a", false);
  int handle = FileOpen("a:\\x.txt", kOpenWriteCreate, kPermissionNew, &error_);
  EXPECT_NE(handle, -1);
  FileClose(handle, &error_);
  phone.SetReadOnly("4", false);
  handle = FileOpen("4:\\ZBin\\etc\\other.cfg", kOpenWriteCreate, kPermissionNew, &error_);
  EXPECT_NE(handle, -1);
  FileClose(handle, &error_);
}

TEST_F(FileServicesTest, UnreadableFileOpensButReadingFails) {
  phone_.Write("4:\\g\\2113.png", test::SolidPngBytes(3, 4, 0, 0, 0));
  sim::Phone phone(phone_.root());
  phone.SetUnreadable("4:\\ZBin\\etc\\jmena.cfg", true);
  phone.SetUnreadable("4:\\G\\2113.PNG", true);  // names it by another spelling
  // The open succeeds and seeking still reports the 5-byte size; only reading returns -1.
  const int handle = FileOpen("4:\\ZBin\\ETC\\jmena.cfg", kOpenReadSettings, 0, &error_);
  ASSERT_NE(handle, -1);
  char buffer[8];
  EXPECT_EQ(FileRead(handle, buffer, 8, &error_), -1);
  EXPECT_EQ(FileSeek(handle, 0, 2, &error_, &error_), 5);
  FileClose(handle, &error_);
  // Images marked unreadable give 0 for both width and height.
  EXPECT_EQ(ImageWidth("4:\\g\\2113.png"), 0);
  EXPECT_EQ(ImageHeight("4:\\g\\2113.png"), 0);

  phone.SetUnreadable("4:\\ZBin\\etc\\jmena.cfg", false);
  phone.SetUnreadable("4:\\g\\2113.png", false);  // off by any spelling
  const int again = FileOpen("4:\\ZBin\\etc\\jmena.cfg", kOpenRead, 0, &error_);
  EXPECT_EQ(FileRead(again, buffer, 8, &error_), 5);
  FileClose(again, &error_);
  EXPECT_EQ(ImageWidth("4:\\g\\2113.png"), 3);
}

TEST_F(FileServicesTest, BadHandlesAndArgumentsFailQuietly) {
  sim::Phone phone(phone_.root());
  char buffer[4];
  EXPECT_EQ(FileRead(-1, buffer, 4, &error_), -1);
  EXPECT_EQ(FileRead(12345, buffer, 4, &error_), -1);
  EXPECT_EQ(FileWrite(-1, buffer, 4, &error_), -1);
  EXPECT_EQ(FileSeek(99, 0, 0, &error_, &error_), -1);
  EXPECT_EQ(FileOpen(nullptr, kOpenRead, 0, &error_), -1);
  // A null error pointer is accepted by open, read, seek and close.
  const int handle = FileOpen("4:\\ZBin\\etc\\jmena.cfg", kOpenRead, 0, nullptr);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(FileRead(handle, buffer, -1, nullptr), -1);
  // Whence 7 is not a known origin, and -10 from the start would land before the first byte; both
  // fail with -1.
  EXPECT_EQ(FileSeek(handle, 0, 7, nullptr, nullptr), -1);
  EXPECT_EQ(FileSeek(handle, -10, 0, nullptr, nullptr), -1);
  EXPECT_EQ(FileClose(handle, nullptr), 0);
}

TEST_F(FileServicesTest, PhoneWithoutFolderHasNoDrives) {
  // A phone built without a folder has no drives, so every open and image query fails.
  sim::Phone phone;
  EXPECT_EQ(FileOpen("4:\\ZBin\\etc\\jmena.cfg", kOpenRead, 0, &error_), -1);
  EXPECT_EQ(FileOpen("4:\\x", kOpenWriteCreate, kPermissionNew, &error_), -1);
  EXPECT_EQ(ImageWidth("4:\\x.png"), 0);
}

}  // namespace
}  // namespace dorvel
