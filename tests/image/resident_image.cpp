// A small resident program, built as a phone image for the tests of
// `dorvel run --image`: it registers its CSM as the real program does,
// takes messages, and on its close hands its image to the firmware's
// release routine from a routine run later. Some message codes make it
// misbehave, each in a function of its own, so that a test can see the
// fault named:
//   0x7001  reads outside its memory
//   0x7002  loops forever
//   0x7003  writes into a heap block it has freed
//   0x7004  allocates a block and keeps it
// Built with the phone image's options and layout, never part of the
// product.
#include "platform/firmware.h"
#include "tests/image/image_misdeeds.h"

namespace dorvel {
namespace {

using test_image::Opaque;
using test_image::ReadOutside;

char name_units[16];
int messages;
void* kept;

__attribute__((noinline)) int LoopForever() {
  volatile int count = 0;
  for (;;) count = count + 1;
}

__attribute__((noinline)) int WriteFreedBlock() {
  auto* block = static_cast<volatile int*>(malloc(32));
  free(const_cast<int*>(block));
  Opaque(block)[2] = 1;
  return 0;
}

int OnMessage(CsmRecord*, const CsmMessage* message) {
  ++messages;
  switch (message->code) {
    case 0x7001: return ReadOutside();
    case 0x7002: return LoopForever();
    case 0x7003: return WriteFreedBlock();
    case 0x7004: kept = malloc(100); return 1;
    default: return 1;
  }
}

void Release() { FreeRoutineAddress()(ELF_BEGIN); }

void OnCreate(CsmRecord*) {}
void OnClose(CsmRecord*) { RunLater(Release); }

struct Data {
  int value;
};

const int states[1] = {0};
CsmDescriptor descriptor = {
    OnMessage, OnCreate, {0, 0, 0, 0}, OnClose, sizeof(Data), 1, states, {}};

}  // namespace

int main() DORVEL_ENTRY_POINT;
int main() {
  // The CSM's name: "Test", in the header the descriptor holds.
  const char text[] = "Test";
  auto* units = reinterpret_cast<std::uint16_t*>(name_units);
  units[0] = 4;
  for (int i = 0; i < 4; ++i) units[i + 1] = static_cast<std::uint8_t>(text[i]);
  descriptor.name.body = units;
  descriptor.name.marker1 = kWideMarker1;
  descriptor.name.marker2 = kWideMarker2;
  descriptor.name.maxlen = 7;
  Data data{0};
  CsmQueue* queue = CsmRoot()->queue;
  CsmRecord* processing = queue->processing;
  SchedLock();
  queue->processing = queue->first;
  CsmCreate(&descriptor, &data, 0);
  queue->processing = processing;
  SchedUnlock();
  return 0;
}

}  // namespace dorvel
