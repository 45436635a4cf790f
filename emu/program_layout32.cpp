// Compiled by the cross compiler only, to assembly, never linked: the
// layout of the records the phone and the program share (sim/
// program_layout.h) as the phone's compiler computes it, one word to an
// "@layout VALUE" line. cmake/ProgramLayout32.cmake turns those lines into
// emu/program_layout32.h, the image's layout on the host, so that no offset
// is typed a second time.
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "sim/program_layout.h"

namespace {

constexpr auto kWords =
    std::bit_cast<std::array<std::uint32_t, sizeof(dorvel::sim::ProgramLayout) / 4>>(
        dorvel::sim::LayoutOfThisBuild());

// %c0: the constant alone, without the assembler's '#'.
template <std::size_t I>
__attribute__((always_inline)) inline void EmitWord() {
  __asm__ volatile("\n@layout %c0\n" ::"i"(kWords[I]));
}

template <std::size_t... I>
__attribute__((always_inline)) inline void Emit(std::index_sequence<I...>) {
  (EmitWord<I>(), ...);
}

}  // namespace

void dorvel_program_layout32() { Emit(std::make_index_sequence<kWords.size()>()); }
