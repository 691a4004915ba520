// Guest register file: banking, User-bank access, MRS/MSR, exception return.
#include "armv4t/arm_rules.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/registers.hpp"
#include "runtime/wait_states.hpp"

GbaCpuState g_cpu{};

namespace {

constexpr uint32_t kModeFiq = armv4t::MODE_FIQ;
constexpr uint32_t kModeUser = armv4t::MODE_USER;

// Expands the four MSR field bits to a byte mask, bit 0 for the lowest byte: fields 9 gives
// 0xFF0000FF.
uint32_t field_mask(uint32_t fields) {
    uint32_t mask = 0;
    if (fields & 1) mask |= 0x000000FFu;
    if (fields & 2) mask |= 0x0000FF00u;
    if (fields & 4) mask |= 0x00FF0000u;
    if (fields & 8) mask |= 0xFF000000u;
    return mask;
}

uint32_t current_mode() { return g_cpu.cpsr & CPSR_MODE_MASK; }

// Restores CPSR from the current bank's SPSR, moving the registers of both modes.
// Returns the mode that was left.
uint32_t restore_from_spsr() {
    // Taken before CPSR is overwritten, because both the SPSR bank and the registers to put away
    // depend on the mode being left.
    uint32_t old_mode = current_mode();
    uint32_t spsr = g_cpu.spsr_bank[runtime_mode_bank(old_mode)];
    g_cpu.cpsr = spsr;
    armv4t::rebank(g_cpu, g_cpu.R, old_mode, spsr & CPSR_MODE_MASK);
    // The restored CPSR may have changed the interrupt disable bits.
    runtime_interrupt_masks_changed();
    return old_mode;
}

} // namespace

uint32_t runtime_mode_bank(uint32_t mode) { return uint32_t(armv4t::bank_of_mode(mode)); }

void runtime_bank_switch(uint32_t old_mode, uint32_t new_mode) { armv4t::rebank(g_cpu, g_cpu.R, old_mode, new_mode); }

uint32_t runtime_read_user_reg(uint32_t reg) {
    uint32_t r = reg & 15;
    uint32_t mode = current_mode();
    // FIQ has its own R8 to R12, so while it runs the User values sit in r8_r12_usr. In other
    // modes the live registers are the User ones.
    if (r >= 8 && r <= 12) return mode == kModeFiq ? g_cpu.r8_r12_usr[r - 8] : g_cpu.R[r];
    if (r == 13 || r == 14) {
        if (runtime_mode_is_user_or_system(mode)) return g_cpu.R[r];
        // Bank 0 holds the User R13 and R14 while a privileged mode with its own pair is running.
        return r == 13 ? g_cpu.r13_bank[0] : g_cpu.r14_bank[0];
    }
    return g_cpu.R[r];
}

// Mirrors runtime_read_user_reg: a value written here must land in the slot that function reads in
// the same mode.
void runtime_write_user_reg(uint32_t reg, uint32_t value) {
    uint32_t r = reg & 15;
    uint32_t mode = current_mode();
    if (r >= 8 && r <= 12) {
        if (mode == kModeFiq) g_cpu.r8_r12_usr[r - 8] = value;
        else g_cpu.R[r] = value;
        return;
    }
    if ((r == 13 || r == 14) && !runtime_mode_is_user_or_system(mode)) {
        (r == 13 ? g_cpu.r13_bank[0] : g_cpu.r14_bank[0]) = value;
        return;
    }
    g_cpu.R[r] = value;
}

uint32_t runtime_mrs_cpsr() { return g_cpu.cpsr; }

uint32_t runtime_mrs_spsr() { return g_cpu.spsr_bank[runtime_mode_bank(current_mode())]; }

void runtime_msr_cpsr(uint32_t value, uint32_t fields) {
    uint32_t old_mode = current_mode();
    if (old_mode == kModeUser) {
        // User mode may change the condition flags only.
        if (fields & 8) g_cpu.cpsr = (g_cpu.cpsr & 0x00FFFFFFu) | (value & 0xFF000000u);
        return;
    }
    uint32_t mask = field_mask(fields);
    uint32_t updated = (value & mask) | (g_cpu.cpsr & ~mask);
    uint32_t new_mode = updated & CPSR_MODE_MASK;
    g_cpu.cpsr = updated;
    // Compares banks, not modes: User and System share bank 0, so a change between them moves no
    // registers.
    if (runtime_mode_bank(old_mode) != runtime_mode_bank(new_mode)) armv4t::rebank(g_cpu, g_cpu.R, old_mode, new_mode);
    // The lowest byte holds the interrupt disable bits and the mode, so other fields cannot affect
    // interrupt masking.
    if (fields & 1) runtime_interrupt_masks_changed();
}

void runtime_msr_spsr(uint32_t value, uint32_t fields) {
    uint32_t bank = runtime_mode_bank(current_mode());
    // User and System have no SPSR, so the write is dropped.
    if (bank == 0) return;
    uint32_t mask = field_mask(fields);
    g_cpu.spsr_bank[bank] = (value & mask) | (g_cpu.spsr_bank[bank] & ~mask);
}

uint32_t runtime_exception_return_refill(uint32_t target) {
    uint32_t mode = current_mode();
    // Picks the CPSR that will hold after the return, since its T bit decides the width of the
    // refill fetches. Nothing is changed here.
    uint32_t state = runtime_mode_is_user_or_system(mode) ? g_cpu.cpsr
                                                          : g_cpu.spsr_bank[runtime_mode_bank(mode)];
    // Keeps the region index within 0 to 15; a target of 0x08000100 gives region 8.
    if (target > 0x0FFFFFFFu) return 0;
    uint32_t region = target >> 24;
    // The refill is one non-sequential fetch and one sequential fetch.
    if (state & CPSR_T_BIT) return uint32_t(g_runtime_waits.n16[region]) + g_runtime_waits.s16[region];
    return uint32_t(g_runtime_waits.n32[region]) + g_runtime_waits.s32[region];
}

void runtime_exception_return(uint32_t pc) {
    if (runtime_mode_is_user_or_system(current_mode())) {
        g_cpu.R[15] = pc;
        return;
    }
    // Keeps the mode that was left, because CPSR no longer shows it when the bookkeeping needs it.
    uint32_t mode_left = restore_from_spsr();
    g_cpu.R[15] = pc;
    runtime_exception_return_bookkeeping(mode_left);
}

void runtime_restore_cpsr_from_spsr() {
    // Without an SPSR there is nothing to restore, and CPSR stays as it is.
    if (runtime_mode_is_user_or_system(current_mode())) return;
    restore_from_spsr();
}
