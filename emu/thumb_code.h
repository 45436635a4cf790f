// Just enough of the ARMv5TE instruction encodings to find one instruction
// inside a block of code the core has run: how long each instruction is
// and how many memory accesses it makes. The emulator reports a memory
// fault only with the address of the block it happened in; counting the
// block's accesses up to the fault names the instruction. Also: whether
// the words on a stack are return addresses (the instruction before them a
// call).
#pragma once

#include <cstdint>

namespace dorvel::emu {

// Bytes of the Thumb instruction whose first halfword is `first`: 4 for
// the two halves of BL/BLX (and the 32-bit encodings an ARMv5 core does not
// have), else 2.
inline unsigned ThumbLength(std::uint16_t first) {
  const unsigned top5 = first >> 11;
  return top5 == 0x1D || top5 == 0x1E || top5 == 0x1F ? 4 : 2;
}

inline int BitCount(unsigned value) { return __builtin_popcount(value); }

// Data accesses of a 16-bit Thumb instruction (ARMv5TE).
inline int ThumbAccesses(std::uint16_t insn) {
  if ((insn & 0xF800) == 0x4800) return 1;                // LDR Rd, [PC, #imm]
  if ((insn & 0xF000) == 0x5000) return 1;                // load/store, register offset
  if ((insn & 0xE000) == 0x6000) return 1;                // LDR/STR(B) immediate
  if ((insn & 0xF000) == 0x8000) return 1;                // LDRH/STRH immediate
  if ((insn & 0xF000) == 0x9000) return 1;                // LDR/STR SP-relative
  if ((insn & 0xF600) == 0xB400)                          // PUSH/POP
    return BitCount(insn & 0xFF) + ((insn >> 8) & 1);
  if ((insn & 0xF000) == 0xC000) return BitCount(insn & 0xFF);  // LDMIA/STMIA
  return 0;
}

// Data accesses of an ARM instruction (ARMv5TE), whatever its condition.
inline int ArmAccesses(std::uint32_t insn) {
  if ((insn >> 28) == 0xF) return 0;                      // unconditional space: PLD, BLX
  if ((insn & 0x0C000000) == 0x04000000) return 1;        // LDR/STR(B)
  if ((insn & 0x0E000000) == 0x08000000) return BitCount(insn & 0xFFFF);  // LDM/STM
  if ((insn & 0x0FB00FF0) == 0x01000090) return 2;        // SWP(B)
  if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60) != 0) {
    // Halfword and signed transfers; LDRD/STRD (L clear, SH 1x) move two words.
    const bool load = (insn >> 20) & 1;
    return !load && (insn & 0x40) != 0 ? 2 : 1;
  }
  return 0;
}

// Whether a Thumb return address (low bit clear) follows a call: a BL or
// BLX pair, or BLX Rm.
inline bool ThumbCallBefore(const std::uint8_t* code_before_return) {
  auto half = [&](int back) {
    return static_cast<std::uint16_t>(code_before_return[-back] << 8 |
                                      code_before_return[-back - 1]);
  };
  const std::uint16_t last = half(1);
  if ((last & 0xFF87) == 0x4780) return true;             // BLX Rm
  const std::uint16_t first = half(3);
  return (first >> 11) == 0x1E && ((last >> 11) == 0x1F || (last >> 11) == 0x1D);
}

// Whether an ARM return address follows BL, BLX or an instruction that
// sets LR from PC before a branch through a register (MOV LR, PC).
inline bool ArmCallBefore(std::uint32_t insn_before_return) {
  const std::uint32_t i = insn_before_return;
  return (i & 0x0F000000) == 0x0B000000 ||                // BL
         (i & 0xFE000000) == 0xFA000000 ||                // BLX label
         (i & 0x0FFFFFF0) == 0x012FFF30;                  // BLX Rm
}

}  // namespace dorvel::emu
