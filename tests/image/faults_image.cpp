// A small phone image that commits, on request, each fault the emulated
// core's memory watch must catch. main(which) picks one; each fault sits
// in a function of its own, so that the fault record and the backtrace can
// be checked to name it. Built with the phone image's options and layout,
// never part of the product.
#include "platform/firmware.h"
#include "tests/image/image_misdeeds.h"

namespace dorvel {
namespace {

using test_image::Opaque;
using test_image::ReadOutside;

__attribute__((noinline)) int WriteBeforeBlock() {
  // The word before the image's first byte: in the same page as the block
  // when the block does not start a page, and still not the program's.
  *Opaque(reinterpret_cast<volatile int*>(ELF_BEGIN) - 1) = 1;
  return 0;
}

__attribute__((noinline)) int ReadFreedBlock() {
  auto* block = static_cast<volatile int*>(malloc(16));
  block[0] = 7;
  free(const_cast<int*>(block));
  return Opaque(block)[1];
}

__attribute__((noinline)) int ReadPastBlock() {
  auto* block = static_cast<volatile char*>(malloc(16));
  const int value = Opaque(block)[16];
  free(const_cast<char*>(block));
  return value;
}

int buffer[4];

__attribute__((noinline)) int ReadUnalignedWord() {
  return *Opaque(reinterpret_cast<volatile int*>(reinterpret_cast<char*>(buffer) + 1));
}

__attribute__((noinline)) int WriteUnalignedHalfword() {
  *Opaque(reinterpret_cast<volatile short*>(reinterpret_cast<char*>(buffer) + 3)) = 1;
  return 0;
}

__attribute__((noinline)) int JumpNowhere() {
  auto* function = Opaque(reinterpret_cast<int (*)()>(0x30000001));
  return function() + 1;
}

__attribute__((noinline)) int JumpIntoHeap() {
  auto* block = static_cast<unsigned short*>(malloc(16));
  block[0] = 0x4770;  // bx lr: code, but in data memory
  auto* function = Opaque(reinterpret_cast<int (*)()>(reinterpret_cast<char*>(block) + 1));
  return function() + 1;
}

__attribute__((noinline)) int RunThumb2() {
  // movw r0, #0: a Thumb-2 instruction, which an ARMv5TE core does not have.
  __asm__ volatile(".inst.w 0xf2400000" ::: "r0");
  return 0;
}

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return Recurse(Opaque(depth) + 1) + frame[0];
}

__attribute__((noinline)) int LoopForever() {
  volatile int count = 0;
  for (;;) count = count + 1;
}

__attribute__((noinline)) int CallFirmwareDirectly() {
  __asm__ volatile("svc #0x12");
  return 0;
}

// Fine: what the program may do, for the cases that must not fault.
__attribute__((noinline)) int Behave() {
  auto* block = static_cast<int*>(malloc(64));
  for (int i = 0; i < 16; ++i) block[i] = i;
  int sum = 0;
  for (int i = 0; i < 16; ++i) sum += block[i];
  free(block);
  buffer[2] = sum;
  return buffer[2];
}

}  // namespace

int main(int which) DORVEL_ENTRY_POINT;
int main(int which) {
  // Each case a real call (not a tail call), so main is on the stack.
  int result = -1;
  switch (which) {
    case 0: result = Behave(); break;
    case 1: result = ReadOutside(); break;
    case 2: result = WriteBeforeBlock(); break;
    case 3: result = ReadFreedBlock(); break;
    case 4: result = ReadPastBlock(); break;
    case 5: result = ReadUnalignedWord(); break;
    case 6: result = WriteUnalignedHalfword(); break;
    case 7: result = JumpNowhere(); break;
    case 8: result = JumpIntoHeap(); break;
    case 9: result = RunThumb2(); break;
    case 10: result = Recurse(0); break;
    case 11: result = LoopForever(); break;
    case 12: result = CallFirmwareDirectly(); break;
  }
  return Opaque(result);
}

}  // namespace dorvel
