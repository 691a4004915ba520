#pragma once
#include <cstdint>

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

constexpr uint32_t CPSR_N_BIT = 1u << 31;
constexpr uint32_t CPSR_Z_BIT = 1u << 30;
constexpr uint32_t CPSR_C_BIT = 1u << 29;
constexpr uint32_t CPSR_V_BIT = 1u << 28;
constexpr uint32_t CPSR_I_BIT = 1u << 7;
constexpr uint32_t CPSR_F_BIT = 1u << 6;
constexpr uint32_t CPSR_T_BIT = 1u << 5;
constexpr uint32_t CPSR_MODE_MASK = 0x1F;
