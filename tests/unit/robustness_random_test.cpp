// Outside input made up by a seeded generator: day files, UTF-8 texts,
// settings files and damaged PNGs. The seeds are fixed, so a failure repeats
// exactly; each failure names its seed and case. Run under the sanitizer
// build these catch reads and writes outside a buffer; in every build they
// check the outcome each input must have (texts inside their caps, live
// blocks given back, broken images measured 0 x 0).
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daytext/dayscan.h"
#include "daytext/daytext.h"
#include "encoding/codepage.h"
#include "platform/firmware.h"
#include "service/resident.h"
#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"
#include "support/phone_folder.h"
#include "support/settings_bytes.h"

namespace dorvel {
namespace {

constexpr const char* kJmena = "4:\\ZBin\\etc\\jmena.cfg";
constexpr const char* kNamedays = "4:\\ZBin\\etc\\namedays.cfg";
constexpr const char* kRemind = "4:\\ZBin\\etc\\remind.cfg";
constexpr const char* kGlyphs = "4:\\G\\";

int Uniform(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

std::string RandomBytes(std::mt19937& rng, int length) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  for (char& c : bytes) c = static_cast<char>(Uniform(rng, 0, 255));
  return bytes;
}

// The date the readers' window starts at in a case; the generated files
// aim many of their entries at it and the days after it.
struct Near {
  int day = 5;
  int month = 3;
};

// Bytes that the day-file syntax cares about, mixed with now and then a
// well-formed "D.M:" head (most of them at the days from `near` on) so that
// entries do get completed and matched, and with long runs of text that
// reach the reading limits. A 0 byte, which ends the scan, is rare.
std::string DayFileMix(std::mt19937& rng, int length, Near near) {
  static constexpr char kAlphabet[] = {'0', '1', '2', '3', '5', '9', '.', ':', ';', '\r',
                                       '\n', ' ', 'a', '\x80', '\xC3', '\xFF'};
  std::string bytes;
  while (static_cast<int>(bytes.size()) < length) {
    if (Uniform(rng, 0, 9) == 0) {
      const bool aimed = Uniform(rng, 0, 2) != 0;
      const int day = aimed ? near.day + Uniform(rng, 0, 3) : Uniform(rng, 0, 40);
      const int month = aimed ? near.month : Uniform(rng, 0, 14);
      bytes += std::to_string(day) + "." + std::to_string(month) + ":";
    } else if (Uniform(rng, 0, 999) == 0) {
      bytes += '\0';
    } else if (Uniform(rng, 0, 29) == 0) {
      bytes += std::string(static_cast<std::size_t>(Uniform(rng, 50, 700)), 'x');
    } else {
      bytes += kAlphabet[Uniform(rng, 0, sizeof kAlphabet - 1)];
    }
  }
  return bytes;
}

// A day file of one of the two kinds: plain random bytes or the mix.
std::string RandomDayFile(std::mt19937& rng, Near near = {}) {
  const int length = Uniform(rng, 0, 3000);
  return Uniform(rng, 0, 3) == 0 ? RandomBytes(rng, length) : DayFileMix(rng, length, near);
}

// ------------------------------------------------------------ scanner ----

TEST(RandomInput, DayScannerStaysInsideItsBuffer) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    const std::string file = RandomDayFile(rng);
    // The readers store a 0 byte after what they read; so does this copy.
    std::vector<char> buffer(file.begin(), file.end());
    buffer.push_back('\0');
    const int n = static_cast<int>(std::strlen(buffer.data()));  // where the scan must end

    DayScan scan;
    DayScanInit(&scan, buffer.data());
    DayScanEvent ev{};
    int events = 0;
    bool ended = false;
    // Every event but the end consumes at least one byte.
    while (events <= n + 1) {
      ++events;
      const int kind = DayScanNext(&scan, &ev);
      ASSERT_EQ(kind, ev.kind) << "seed " << seed;
      ASSERT_GE(ev.offset, 0) << "seed " << seed;
      ASSERT_LE(ev.offset, n) << "seed " << seed;
      if (kind == kDayEventEnd) {
        EXPECT_EQ(ev.offset, n) << "seed " << seed;
        ended = true;
        break;
      }
      ASSERT_TRUE(kind == kDayEventEntry || kind == kDayEventDropped || kind == kDayEventComment)
          << "seed " << seed << " event " << events << " kind " << kind;
      ASSERT_LE(ev.start, ev.offset) << "seed " << seed;
      ASSERT_GE(ev.start, 0) << "seed " << seed;
      if (kind == kDayEventEntry || kind == kDayEventComment) {
        ASSERT_GE(ev.text_start, 0) << "seed " << seed << " event " << events;
        ASSERT_GE(ev.text_length, 0) << "seed " << seed << " event " << events;
        ASSERT_LE(ev.text_start + ev.text_length, n) << "seed " << seed << " event " << events;
        for (int i = ev.text_start; i < ev.text_start + ev.text_length; ++i)
          ASSERT_GE(static_cast<unsigned char>(buffer[i]), 0x20)
              << "seed " << seed << " event " << events << " byte " << i;
      }
      if (kind == kDayEventEntry) {
        EXPECT_GE(ev.day, 0) << "seed " << seed;
        EXPECT_LE(ev.day, 31) << "seed " << seed;
        EXPECT_GE(ev.month, 0) << "seed " << seed;
        EXPECT_LE(ev.month, 12) << "seed " << seed;
        EXPECT_EQ(buffer[ev.text_start - 1], ':') << "seed " << seed;
      }
    }
    ASSERT_TRUE(ended) << "seed " << seed << ": no end after " << events << " events";
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(DayScanNext(&scan, &ev), kDayEventEnd) << "seed " << seed;
      EXPECT_EQ(ev.offset, n) << "seed " << seed;
    }
  }
}

// ------------------------------------------------------------ readers ----

TEST(RandomInput, ReadersKeepTodaysTextsWithinTheirCaps) {
  test::PhoneFolder folder;
  folder.MakeFolder("4:\\ZBin\\etc");
  sim::Phone phone(folder.root());
  phone.SetDate(2024, 3, 5);
  phone.LoadProgram();
  ASSERT_TRUE(phone.program_created());
  const long baseline = phone.live_blocks();

  int with_names = 0, with_reminders = 0, cut = 0;
  for (unsigned seed = 1; seed <= 250; ++seed) {
    std::mt19937 rng(seed);
    // Any real date, month and year ends and 29 February included.
    const int year = Uniform(rng, 2020, 2030);
    const int month = Uniform(rng, 1, 12);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int days = kDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
    const Near near{Uniform(rng, 1, days), month};
    phone.SetDate(year, near.month, near.day);
    folder.Write(kJmena, RandomDayFile(rng, near));
    folder.Write(kNamedays, RandomDayFile(rng, near));
    folder.Write(kRemind, RandomDayFile(rng, near));
    phone.NoteFilesChanged();
    // Damaged values (above 3, and not 0/1 for the code page) included.
    settings.maxPredict = static_cast<std::uint32_t>(Uniform(rng, 0, 6));
    settings.cfgLngCodePage = static_cast<std::uint32_t>(Uniform(rng, 0, 2));

    nacti_jmena();
    nacti_rmnd();
    ASSERT_NE(dnesni_jmeno, nullptr);
    ASSERT_NE(dnesni_poznamka, nullptr);
    const std::size_t names = strnlen(dnesni_jmeno, kJmenoSize);
    const std::size_t reminders = strnlen(dnesni_poznamka, kPoznamkaSize);
    EXPECT_LE(names, 100u) << "seed " << seed;
    EXPECT_LE(reminders, 120u) << "seed " << seed;
    with_names += names > 0;
    with_reminders += reminders > 0;
    cut += names == 100 || reminders == 120;
    // Turning them into the display text reads them to their terminator.
    vypis_vse();
    UpdateDrawText();
    EXPECT_EQ(phone.live_blocks(), baseline) << "seed " << seed;
  }
  phone.Close();
  EXPECT_EQ(phone.live_blocks(), 0);
  EXPECT_TRUE(phone.faults().empty());
  // The generator must reach the collecting and the cut, not only the scan.
  EXPECT_GT(with_names, 20);
  EXPECT_GT(with_reminders, 20);
  EXPECT_GT(cut, 5);
}

// -------------------------------------------------------------- UTF-8 ----

TEST(RandomInput, Utf8StepGivesNoneOrAShorterTextAndNoBlock) {
  sim::Phone phone;  // the step needs only memory and messages
  const SettingsBlock saved = settings;
  int texts = 0, nones = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    std::string text;
    const int length = Uniform(rng, 0, 200);
    if (seed % 2 == 0) {
      text = RandomBytes(rng, length);
    } else {
      // Well-formed UTF-8 of one to three bytes, in half of the texts with
      // a bad byte now and then, so that the step often gets through.
      const int last_pick = Uniform(rng, 0, 1) == 0 ? 8 : 9;
      while (static_cast<int>(text.size()) < length) {
        const int pick = Uniform(rng, 0, last_pick);
        if (pick < 4) {
          text += static_cast<char>(Uniform(rng, 0x20, 0x7E));
        } else if (pick < 7) {
          const int cp = Uniform(rng, 0x80, 0x7FF);
          text += static_cast<char>(0xC0 | (cp >> 6));
          text += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (pick < 9) {
          const int cp = Uniform(rng, 0x800, 0xFFFF);
          text += static_cast<char>(0xE0 | (cp >> 12));
          text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          text += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          text += static_cast<char>(Uniform(rng, 0x80, 0xFF));
        }
      }
    }
    const std::size_t n = std::strlen(text.c_str());
    for (int codepage : {0, 1}) {
      settings.cfgLngCodePage = static_cast<std::uint32_t>(codepage);
      const long before = phone.live_blocks();
      char* out = convUTF8_to_ANSI_STR(text.c_str());
      if (out != nullptr) {
        EXPECT_LE(std::strlen(out), n) << "seed " << seed << " code page " << codepage;
        free(out);
        ++texts;
      } else {
        ++nones;
      }
      EXPECT_EQ(phone.live_blocks(), before) << "seed " << seed << " code page " << codepage;
    }
  }
  settings = saved;
  EXPECT_TRUE(phone.faults().empty());
  EXPECT_GT(texts, 50);
  EXPECT_GT(nones, 50);
}

// ----------------------------------------------------------- settings ----

// A phone folder with glyphs for every drawing code and day files that
// have text for any day, so that a start-up with usable font paths draws.
class RandomSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.MakeFolder("4:\\ZBin\\etc");
    const std::string glyph = test::SolidPngBytes(3, 5, 255, 255, 255);
    for (int code = 0x20; code <= 0xFF; ++code)
      folder_.Write(std::string(kGlyphs) + std::to_string(code + 2048) + ".png", glyph);
    std::string days;
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= 31; ++day)
        days += std::to_string(day) + "." + std::to_string(month) + ":Den " +
                std::to_string(day) + " \xC8\xE1\n";
    folder_.Write(kJmena, days);
    folder_.Write(kNamedays, days);
    folder_.Write(kRemind, days);
  }

  // The bytes of one settings file: all random, random with a random
  // length, or the defaults with random values in every value field (so
  // that the font paths still name the glyphs and the program draws).
  static std::string RandomSettingsFile(std::mt19937& rng) {
    switch (Uniform(rng, 0, 2)) {
      case 0:
        return RandomBytes(rng, static_cast<int>(kSettingsSize));
      case 1:
        return RandomBytes(rng, Uniform(rng, 0, 3000));
      default: {
        SettingsBlock s = kDefaultSettings;
        auto value = [&rng]() -> std::uint32_t {
          switch (Uniform(rng, 0, 3)) {
            case 0: return static_cast<std::uint32_t>(Uniform(rng, 0, 3));
            case 1: return static_cast<std::uint32_t>(Uniform(rng, 0, 300));
            case 2: return 0xFFFFFFFFu - static_cast<std::uint32_t>(Uniform(rng, 0, 3));
            default: return static_cast<std::uint32_t>(rng());
          }
        };
        auto coordinate = [&rng]() {
          return static_cast<std::int16_t>(Uniform(rng, 0, 3) == 0 ? Uniform(rng, -32768, 32767)
                                                                   : Uniform(rng, -20, 340));
        };
        s.position = {coordinate(), coordinate(), coordinate(), coordinate()};
        for (std::uint32_t* field : {&s.cfgShowIn, &s.shwRmnd, &s.shwName, &s.maxPredict,
                                     &s.rlLoad, &s.fullfont, &s.fontalign, &s.enaScroll,
                                     &s.fontspace, &s.linespace, &s.cfgLngCodePage})
          *field = value();
        std::memset(s.fontpath, 0, sizeof s.fontpath);
        std::memset(s.fontpath_rmd, 0, sizeof s.fontpath_rmd);
        std::memcpy(s.fontpath, kGlyphs, std::strlen(kGlyphs));
        if (Uniform(rng, 0, 1) == 0) {
          std::memcpy(s.fontpath_rmd, kGlyphs, std::strlen(kGlyphs));
        } else {
          // A path filling the field with no terminator.
          std::memset(s.fontpath_rmd, 'R', sizeof s.fontpath_rmd);
        }
        return test::SettingsFileBytes(s);
      }
    }
  }

  test::PhoneFolder folder_;
};

TEST_F(RandomSettings, StartAndCloseOnThePhoneGiveEverythingBack) {
  int drew = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    folder_.Write(kSettingsPathDrive4, RandomSettingsFile(rng));
    sim::Phone phone(folder_.root());
    phone.SetDate(Uniform(rng, 2020, 2030), Uniform(rng, 1, 12), Uniform(rng, 1, 28));
    phone.LoadProgram();
    ASSERT_TRUE(phone.program_created()) << "seed " << seed;
    phone.Deliver(1, nullptr);
    drew += phone.screen().pixels != phone.background().pixels;
    phone.Deliver(ToggleMsg, nullptr);
    phone.Deliver(ToggleMsg, nullptr);
    // A new damaged file read again while resident.
    folder_.Write(kSettingsPathDrive4, RandomSettingsFile(rng));
    phone.NoteFilesChanged();
    phone.Deliver(ReconfigMsg, kSettingsPathDrive4);
    phone.Deliver(1, nullptr);
    phone.Close();
    EXPECT_EQ(phone.live_blocks(), 0) << "seed " << seed;
    EXPECT_TRUE(phone.faults().empty()) << "seed " << seed;
    // A file shorter than the record is replaced by the record in force.
    const std::optional<std::string> after = folder_.Read(kSettingsPathDrive4);
    ASSERT_TRUE(after) << "seed " << seed;
    EXPECT_GE(after->size(), kSettingsSize) << "seed " << seed;
  }
  // Enough of the records keep usable font paths and a visible box to draw.
  EXPECT_GT(drew, 10);
}

TEST_F(RandomSettings, TheRealCommandRunsOnDamagedFiles) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    folder_.Write(kSettingsPathDrive4, RandomSettingsFile(rng));
    const test::RunResult run =
        test::RunScenario(folder_, "start\ntick\ntoggle\ntick\nstate\nclose\n");
    ASSERT_EQ(run.status, 0) << "seed " << seed << "\n" << run.err;
    ASSERT_FALSE(run.trace.empty()) << "seed " << seed;
    EXPECT_EQ(run.trace.back(), (nlohmann::json{{"op", "exit"}, {"live_blocks", 0}}))
        << "seed " << seed;
  }
}

// ---------------------------------------------------------------- PNG ----

TEST(RandomInput, DamagedPngsMeasureTheirSizeOrNothing) {
  test::PhoneFolder folder;
  folder.MakeFolder("4:\\P");
  sim::Phone phone(folder.root());
  constexpr int kWidth = 7;
  constexpr int kHeight = 4;
  const std::string valid = test::SolidPngBytes(kWidth, kHeight, 10, 200, 30, 180);
  folder.Write("4:\\P\\valid.png", valid);
  ASSERT_EQ(ImageWidth("4:\\P\\valid.png"), kWidth);

  int wholes = 0, nothings = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    std::string damaged = valid;
    const int flips = Uniform(rng, 0, 3);
    for (int i = 0; i < flips; ++i) {
      const int at = Uniform(rng, 0, static_cast<int>(damaged.size()) - 1);
      damaged[static_cast<std::size_t>(at)] ^= static_cast<char>(1 << Uniform(rng, 0, 7));
    }
    if (flips == 0 || Uniform(rng, 0, 2) == 0)
      damaged.resize(static_cast<std::size_t>(Uniform(rng, 0, static_cast<int>(damaged.size()))));
    // A name of its own per case: the phone keeps decoded images by path,
    // size and time, and a flip leaves the size as it was.
    const std::string path = "4:\\P\\d" + std::to_string(seed) + ".png";
    folder.Write(path, damaged);
    phone.NoteFilesChanged();
    const int width = ImageWidth(path.c_str());
    const int height = ImageHeight(path.c_str());
    const bool whole = width == kWidth && height == kHeight;
    const bool nothing = width == 0 && height == 0;
    EXPECT_TRUE(whole || nothing) << "seed " << seed << ": " << width << " x " << height;
    wholes += whole;
    nothings += nothing;
    ImageDraw(Uniform(rng, -10, 240), Uniform(rng, -10, 320), path.c_str());
  }
  EXPECT_TRUE(phone.faults().empty());
  // Most damage is caught by a chunk's CRC; some (in IEND, or a cut after
  // the image data) leaves the picture whole.
  EXPECT_GT(nothings, 100);
  EXPECT_GT(wholes, 0);
}

}  // namespace
}  // namespace dorvel
