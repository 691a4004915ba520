#pragma once
// The guest register file: banking, User-bank access, MRS/MSR and exception return.
#include <cstddef>
#include <cstdint>

#include "armv4t/arm_rules.hpp"

// Bank of a mode value: 0 User/System/invalid, 1 FIQ, 2 IRQ, 3 SVC, 4 Abort, 5 Undefined.
uint32_t runtime_mode_bank(uint32_t mode);
inline bool runtime_mode_is_user_or_system(uint32_t mode) {
    return mode < 32 && armv4t::is_user_or_system(mode);
}
// Moves R13, R14 and R8-R12 between the live registers and the banks.
void runtime_bank_switch(uint32_t old_mode, uint32_t new_mode);

uint32_t runtime_read_user_reg(uint32_t reg);
void runtime_write_user_reg(uint32_t reg, uint32_t value);
uint32_t runtime_mrs_cpsr();
uint32_t runtime_mrs_spsr();
void runtime_msr_cpsr(uint32_t value, uint32_t fields);
void runtime_msr_spsr(uint32_t value, uint32_t fields);
uint32_t runtime_exception_return_refill(uint32_t target);
void runtime_exception_return(uint32_t pc);
void runtime_restore_cpsr_from_spsr();
