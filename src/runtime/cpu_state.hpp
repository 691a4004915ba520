#pragma once
#include <cstdint>

#include "armv4t/arm_rules.hpp"

// The one guest register file. Translated code and overlay libraries address
// the fields directly, so their order and types are fixed.
struct GbaCpuState {
    uint32_t R[16];         // R15: address of the instruction being executed
    uint32_t cpsr;
    uint32_t r13_bank[6];   // by bank: 0 User/System, 1 FIQ, 2 IRQ, 3 SVC, 4 Abort, 5 Undefined
    uint32_t r14_bank[6];
    uint32_t spsr_bank[6];
    uint32_t r8_r12_usr[5]; // valid while FIQ is the current mode
    uint32_t r8_r12_fiq[5]; // valid while FIQ is not the current mode
};

extern GbaCpuState g_cpu;

// The CPSR bits under the names translated code uses.
using armv4t::CPSR_N_BIT;
using armv4t::CPSR_Z_BIT;
using armv4t::CPSR_C_BIT;
using armv4t::CPSR_V_BIT;
using armv4t::CPSR_I_BIT;
using armv4t::CPSR_F_BIT;
using armv4t::CPSR_T_BIT;
using armv4t::CPSR_MODE_MASK;
