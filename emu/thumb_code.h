// Just enough of the ARMv5TE instruction encodings to find one instruction
// inside a block of code the core has run: how long each instruction is,
// and which memory its loads and stores reach with the registers as they
// stand. The emulator reports a memory fault only with the address of the
// block it happened in; the instruction whose operands give the faulting
// address is the one. Also: whether the words on a stack are return
// addresses (the instruction before them a call).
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

// The memory an instruction reads or writes.
struct MemoryOperand {
  bool valid = false;       // the instruction accesses memory
  bool write = false;
  std::uint32_t address = 0;
  std::uint32_t size = 0;   // bytes, all accesses together
  bool Holds(std::uint32_t a, std::uint32_t bytes, bool is_write) const {
    return valid && write == is_write && a - address < size && bytes <= size - (a - address);
  }
};

// `reg(n)` is the value of register n (0..14) now.
template <typename Registers>
MemoryOperand ThumbOperand(std::uint16_t insn, std::uint32_t at, const Registers& reg) {
  MemoryOperand m;
  auto set = [&](bool write, std::uint32_t address, std::uint32_t size) {
    m = {true, write, address, size};
  };
  const unsigned rn = (insn >> 3) & 7;
  const unsigned imm5 = (insn >> 6) & 31;
  if ((insn & 0xF800) == 0x4800) {                        // LDR Rd, [PC, #imm8 * 4]
    set(false, ((at + 4) & ~3u) + (insn & 0xFF) * 4u, 4);
  } else if ((insn & 0xF000) == 0x5000) {                 // register offset
    static constexpr std::uint8_t kSize[8] = {4, 2, 1, 1, 4, 2, 1, 2};
    const unsigned op = (insn >> 9) & 7;
    set(op < 3, reg(rn) + reg((insn >> 6) & 7), kSize[op]);
  } else if ((insn & 0xE000) == 0x6000) {                 // LDR/STR(B) immediate
    const bool byte = (insn & 0x1000) != 0;
    set((insn & 0x0800) == 0, reg(rn) + imm5 * (byte ? 1u : 4u), byte ? 1 : 4);
  } else if ((insn & 0xF000) == 0x8000) {                 // LDRH/STRH immediate
    set((insn & 0x0800) == 0, reg(rn) + imm5 * 2u, 2);
  } else if ((insn & 0xF000) == 0x9000) {                 // SP-relative
    set((insn & 0x0800) == 0, reg(13) + (insn & 0xFF) * 4u, 4);
  } else if ((insn & 0xF600) == 0xB400) {                 // PUSH / POP
    const std::uint32_t bytes = 4u * static_cast<std::uint32_t>(BitCount(insn & 0xFF) + ((insn >> 8) & 1));
    const bool pop = (insn & 0x0800) != 0;
    set(!pop, pop ? reg(13) : reg(13) - bytes, bytes);
  } else if ((insn & 0xF000) == 0xC000) {                 // LDMIA/STMIA
    set((insn & 0x0800) == 0, reg((insn >> 8) & 7), 4u * static_cast<std::uint32_t>(BitCount(insn & 0xFF)));
  }
  return m;
}

template <typename Registers>
MemoryOperand ArmOperand(std::uint32_t insn, std::uint32_t at, const Registers& reg) {
  MemoryOperand m;
  if ((insn >> 28) == 0xF) return m;
  const unsigned rn = (insn >> 16) & 15;
  const std::uint32_t base = rn == 15 ? at + 8 : reg(rn);
  const bool pre = (insn >> 24) & 1, up = (insn >> 23) & 1, load = (insn >> 20) & 1;
  auto offset_address = [&](std::uint32_t offset) {
    return pre ? (up ? base + offset : base - offset) : base;
  };
  if ((insn & 0x0C000000) == 0x04000000) {                // LDR/STR(B)
    std::uint32_t offset = insn & 0xFFF;
    if ((insn >> 25) & 1) {                               // register, unshifted only
      if ((insn & 0xFF0) != 0) return m;
      offset = reg(insn & 15);
    }
    m = {true, !load, offset_address(offset), (insn >> 22) & 1 ? 1u : 4u};
  } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60) != 0) {  // halfwords, doubles
    const std::uint32_t offset =
        (insn >> 22) & 1 ? ((insn >> 4) & 0xF0) | (insn & 0xF) : reg(insn & 15);
    const bool dual = !load && (insn & 0x40) != 0;        // LDRD/STRD
    m = {true, dual ? (insn & 0x20) != 0 : !load, offset_address(offset), dual ? 8u : 2u};
  } else if ((insn & 0x0E000000) == 0x08000000) {         // LDM/STM
    const std::uint32_t bytes = 4u * static_cast<std::uint32_t>(BitCount(insn & 0xFFFF));
    std::uint32_t first = base;                           // IA
    if (up && pre) first = base + 4;                      // IB
    if (!up && pre) first = base - bytes;                 // DB
    if (!up && !pre) first = base - bytes + 4;            // DA
    m = {true, !load, first, bytes};
  }
  return m;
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
