// A reset phone running the phone image is a new one: whatever the image
// did before (faulted, released its block, kept a heap block, stayed
// resident), the next run on the reset phone gives the trace and costs a
// phone built for it gives.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "emu/image_program.h"
#include "platform/firmware.h"
#include "sim/phone.h"
#include "support/phone_folder.h"

namespace dorvel {
namespace {

const std::string kResident = std::string(DORVEL_TEST_IMAGE_DIR) + "/resident.elf";
constexpr std::uint32_t kBase = 0x00123008;

std::unique_ptr<emu::ImageProgram> Image() {
  return std::make_unique<emu::ImageProgram>(kResident, emu::ImageOptions{.base = kBase});
}

struct Outcome {
  std::string trace;
  std::vector<emu::CallbackCost> costs;
  std::size_t faults = 0;
  long live_blocks = 0;
  bool released = false;
};

// The run compared: a start, messages (one keeps a heap block), the close
// and the image's release.
Outcome RunB(sim::Phone& phone) {
  std::ostringstream trace;
  phone.SetTrace(&trace);
  phone.SetDate(2026, 3, 5);
  phone.LoadProgram();
  phone.Deliver(1, nullptr);
  phone.Deliver(0x7004, nullptr);
  phone.Close();
  phone.SetTrace(nullptr);
  auto& image = dynamic_cast<emu::ImageProgram&>(phone.program());
  return {trace.str(), image.costs(), phone.faults().size(), phone.live_blocks(),
          phone.image_released()};
}

TEST(ImageReset, AResetPhoneRunsTheImageAsANewOne) {
  test::PhoneFolder folder;
  folder.MakeFolder("4:\\ZBin");
  Outcome fresh;
  {
    sim::Phone phone(folder.root(), {}, Image());
    fresh = RunB(phone);
  }
  ASSERT_EQ(fresh.faults, 0u);
  ASSERT_TRUE(fresh.released);
  ASSERT_EQ(fresh.costs.size(), 4u);  // start, two messages, close

  struct Case {
    const char* before;
    void (*run)(sim::Phone&);
  };
  const Case cases[] = {
      {"nothing", [](sim::Phone&) {}},
      {"a fault", [](sim::Phone& p) {
         p.LoadProgram();
         p.Deliver(0x7001, nullptr);
       }},
      {"a block kept, still resident", [](sim::Phone& p) {
         p.LoadProgram();
         p.Deliver(0x7004, nullptr);
       }},
      {"the image released", [](sim::Phone& p) {
         p.LoadProgram();
         p.Close();
       }},
      {"a write into a freed block", [](sim::Phone& p) {
         p.LoadProgram();
         p.Deliver(0x7003, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    sim::Phone phone(folder.root(), {}, Image());
    c.run(phone);
    phone.Reset();
    const Outcome again = RunB(phone);
    EXPECT_EQ(again.trace, fresh.trace);
    EXPECT_EQ(again.faults, 0u);
    EXPECT_EQ(again.live_blocks, fresh.live_blocks);
    EXPECT_TRUE(again.released);
    ASSERT_EQ(again.costs.size(), fresh.costs.size());
    for (std::size_t i = 0; i < fresh.costs.size(); ++i) {
      EXPECT_EQ(again.costs[i].instructions, fresh.costs[i].instructions) << i;
      EXPECT_EQ(again.costs[i].services, fresh.costs[i].services) << i;
      EXPECT_EQ(again.costs[i].heap_in_use, fresh.costs[i].heap_in_use) << i;
    }
  }
}

}  // namespace
}  // namespace dorvel
