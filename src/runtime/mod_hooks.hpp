/*
 * Interface for named hooks at guest function entries. A hook is keyed by pc and Thumb state,
 * switched on or off by name, and its handler is given the entry address, the state and the live
 * CPU registers.
 */
#pragma once
// Mod function-entry hooks.
#include <cstddef>
#include <cstdint>

#include "runtime/cpu_state.hpp"

namespace tolvane {

using GbaModHandler = bool (*)(uint32_t pc, bool thumb, GbaCpuState* cpu);

struct GbaModHook {
    const char* name;
    uint32_t pc;
    uint32_t thumb;
    uint32_t enabled;
    GbaModHandler handler;
};

} // namespace tolvane

bool gba_mod_hook_register(const char* name, uint32_t pc, uint32_t thumb, tolvane::GbaModHandler handler);
bool gba_mod_hook_set_enabled(const char* name, bool enabled);
void gba_mod_hook_disable_all();
bool gba_mod_hook_enabled(const char* name);
uint64_t gba_mod_hook_hits();
bool gba_mod_function_entry(uint32_t pc, uint32_t thumb, GbaCpuState* cpu);
// Whether any mod function-entry hook is enabled.
bool gba_mod_hooks_armed();
