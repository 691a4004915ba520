// A random register file for instruction fuzzing: every bank drawn from the
// generator in one fixed order, so digests recorded over it stay valid.
#pragma once

#include <cstdint>
#include <random>

#include "armv4t/interpreter/cpu_state.hpp"

namespace test_support {

inline armv4t::CpuState random_cpu_state(std::mt19937& random, bool thumb, uint32_t pc) {
    using namespace armv4t;
    constexpr uint8_t modes[] = {MODE_USER, MODE_FIQ, MODE_IRQ, MODE_SUPERVISOR,
                                 MODE_ABORT, MODE_UNDEFINED, MODE_SYSTEM};
    CpuState state{};
    // Registers point into EWRAM most of the time so loads and stores land.
    for (uint32_t& r : state.r) r = (random() & 1) ? 0x02000000u + (random() & 0x3FFFF) : random();
    for (int b = 0; b < 6; ++b) {
        state.r13_bank[b] = random();
        state.r14_bank[b] = random();
        state.spsr_bank[b] = (random() & 0xF00000FF) | modes[random() % 7];
    }
    for (int i = 0; i < 5; ++i) state.r8_r12_usr[i] = random(), state.r8_r12_fiq[i] = random();
    state.mode = modes[random() % 7];
    state.flags = static_cast<uint8_t>(random() & 0x3F);
    state.thumb = thumb ? 1 : 0;
    if (thumb) state.flags |= FLAG_T;
    state.r[15] = pc;
    return state;
}

} // namespace test_support
