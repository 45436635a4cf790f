// A reset phone is a new phone: whatever one input left behind (the program
// resident, blocks and files held, faults, host-side settings, an allocation
// failure pending, images and the wallpaper changed on the disk since), the
// next input on the reset phone gives the trace, screen and counts it gives
// on a phone built for it. The fuzz targets rely on it to run one phone for
// every input.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/firmware.h"
#include "service/resident.h"
#include "sim/phone.h"
#include "support/small_phone.h"

namespace dorvel {
namespace {

using test::SmallPhone;

class DrawCounter : public sim::ScreenObserver {
 public:
  void ImageDrawn(int, int, const char*, const sim::RgbaImage*) override { ++draws; }
  int draws = 0;
};
DrawCounter g_counter;

struct Outcome {
  // The phone as B finds it.
  bool tracing = false;
  bool created = false;
  bool released_before = false;
  // What B did on it.
  std::string trace;
  std::vector<std::uint8_t> screen;
  int handle = 0;
  int heard = 0;  // draws an observer left by A heard
  long live_blocks = 0;
  long allocations = 0;
  std::size_t faults = 0;
  bool released = false;

  bool operator==(const Outcome&) const = default;
};

// Input B: an image drawn before the program loads (as the PNG target
// does), a file written, then the program's whole life with a look at its
// state.
Outcome RunB(sim::Phone& phone) {
  Outcome out;
  out.tracing = phone.tracing();
  out.created = phone.program_created();
  out.released_before = phone.image_released();
  g_counter.draws = 0;
  std::ostringstream trace;
  phone.SetTrace(&trace);
  ImageDraw(0, 300, "4:\\changing.png");
  out.handle = FileOpen("4:\\out.txt", kOpenWriteCreate, 0, nullptr);
  FileClose(out.handle, nullptr);
  phone.SetDate(2026, 3, 5);
  phone.LoadProgram();
  phone.Deliver(1, nullptr);
  phone.Deliver(ToggleMsg, nullptr);
  phone.Deliver(ToggleMsg, nullptr);
  phone.Trace(phone.StateRecord());
  out.screen = phone.screen().pixels;
  phone.Close();
  out.trace = trace.str();
  out.heard = g_counter.draws;
  out.live_blocks = phone.live_blocks();
  out.allocations = phone.program_allocations();
  out.faults = phone.faults().size();
  out.released = phone.image_released();
  phone.SetTrace(nullptr);
  return out;
}

struct Case {
  const char* name;
  // Input A, on the phone.
  std::function<void(sim::Phone&)> a;
  // What changes on the disk between A and B.
  std::function<void(SmallPhone&)> between;
};

const Case kCases[] = {
    {"left resident after drawing",
     [](sim::Phone& phone) {
       phone.LoadProgram();
       phone.Deliver(1, nullptr);
     },
     nullptr},
    {"host-side settings and misuse",
     [](sim::Phone& phone) {
       static std::ostringstream sink;
       phone.SetTrace(&sink);
       phone.SetObserver(&g_counter);
       phone.SetDate(2030, 12, 31);
       phone.SetKeypadLocked(true);
       phone.SetIdleState(sim::IdleState::kHidden);
       phone.SetDrawGate(false);
       phone.SetReadOnly("4", true);
       phone.SetUnreadable(test::kReminders, true);
       phone.SetUnreadable("4:\\changing.png", true);
       phone.LoadProgram();
       ImageWidth("4:\\changing.png");  // unreadable: no image
       free(reinterpret_cast<void*>(&phone));  // a fault
       SchedLock();  // left locked
       phone.FailAllocation(2);  // pending: B's second allocation would fail
     },
     nullptr},
    {"files and blocks held, a routine left to run",
     [](sim::Phone&) {
       FileOpen(test::kNames, kOpenRead, 0, nullptr);
       FileOpen("4:\\left.txt", kOpenWriteCreate, 0, nullptr);
       malloc(100);
       WsAlloc(10);
       RunLater([] { ShowMessage(1, "left over"); });
     },
     nullptr},
    {"an image rewritten in place with the same size",
     [](sim::Phone& phone) {
       phone.LoadProgram();
       ImageDraw(0, 0, "4:\\changing.png");
       phone.Close();  // the image released
     },
     [](SmallPhone& small) {
       test::WriteSolidPng(small.phone.HostPath("4:\\changing.png"), 4, 4, 0, 0, 255);
     }},
    {"the wallpaper and the day files changed",
     [](sim::Phone& phone) { phone.LoadProgram(); },
     [](SmallPhone& small) {
       test::WriteSolidPng(small.phone.root() / "wallpaper.png", 240, 320, 9, 99, 199);
       small.phone.Write(test::kNames, "5.3:Cyril\n");
     }},
};

TEST(SimReset, InputBOnAResetPhoneIsInputBOnANewPhone) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SmallPhone small;
    small.settings.cfgShowIn = 1;  // shown while unlocked: a locked keypad hides it
    small.phone.Write(test::kSettings, test::SettingsFileBytes(small.settings));
    test::WriteSolidPng(small.phone.HostPath("4:\\changing.png"), 4, 4, 255, 0, 0);

    Outcome reset;
    {
      sim::Phone phone(small.phone.root());
      c.a(phone);
      if (c.between) c.between(small);
      phone.Reset();
      reset = RunB(phone);
    }
    Outcome fresh;
    {
      sim::Phone phone(small.phone.root());
      fresh = RunB(phone);
    }
    EXPECT_EQ(reset.trace, fresh.trace);
    EXPECT_TRUE(reset == fresh);
    // B really ran the program: a close that gave everything back.
    EXPECT_EQ(fresh.live_blocks, 0);
    EXPECT_EQ(fresh.faults, 0u);
    EXPECT_TRUE(fresh.released);
    EXPECT_NE(fresh.trace.find("\"op\":\"draw\""), std::string::npos);
  }
}

}  // namespace
}  // namespace dorvel
