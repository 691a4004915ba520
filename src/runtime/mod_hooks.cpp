// Mod function-entry hooks: host handlers that replace guest functions.
#include <atomic>
#include <cstring>

#include "runtime/core_state.hpp"

namespace {

// Host handlers registered here can run in place of guest functions. Registration fills a fixed
// table with hooks that start disabled, and enabling works by name. At a function entry,
// gba_mod_function_entry offers the CPU state to the matching enabled slots in registration order
// until one accepts. The enabled count follows the slot flags, so with no hook on, an entry costs
// one load and no scan.
constexpr uint32_t kModHookSlots = 32;

struct Slot {
    // The pointer is kept, not the text, so the string must outlive the table.
    const char* name;
    uint32_t pc;
    uint32_t thumb;
    std::atomic<uint32_t> enabled;
    tolvane::GbaModHandler handler;
};

Slot g_slots[kModHookSlots];
uint32_t g_slot_count = 0;
std::atomic<uint32_t> g_enabled_count{0};
std::atomic<uint64_t> g_hits{0};

} // namespace

bool gba_mod_hook_register(const char* name, uint32_t pc, uint32_t thumb, tolvane::GbaModHandler handler) {
    if (!name || !*name || !handler || thumb > 1) return false;
    // Thumb entries need halfword alignment and ARM entries word alignment: 0x08000102 passes as
    // Thumb and is refused as ARM.
    if (thumb ? (pc & 1) : (pc & 3)) return false;
    for (uint32_t i = 0; i < g_slot_count; ++i) {
        const Slot& s = g_slots[i];
        // An identical registration succeeds without using another slot. The same name with
        // another pc gets its own slot, so one name can switch several functions.
        if (std::strcmp(s.name, name) == 0 && s.pc == pc && s.thumb == thumb && s.handler == handler) return true;
    }
    if (g_slot_count >= kModHookSlots) return false;
    Slot& s = g_slots[g_slot_count++];
    s.name = name;
    s.pc = pc;
    s.thumb = thumb;
    s.enabled.store(0);
    s.handler = handler;
    return true;
}

bool gba_mod_hook_set_enabled(const char* name, bool enabled) {
    if (!name) return false;
    bool matched = false;
    for (uint32_t i = 0; i < g_slot_count; ++i) {
        Slot& s = g_slots[i];
        if (std::strcmp(s.name, name) != 0) continue;
        matched = true;
        // The exchange yields the old flag, so the count moves only on a real change; enabling
        // twice adds 1 once.
        uint32_t before = s.enabled.exchange(enabled ? 1 : 0);
        if (!before && enabled) g_enabled_count.fetch_add(1);
        else if (before && !enabled) g_enabled_count.fetch_sub(1);
    }
    return matched;
}

void gba_mod_hook_disable_all() {
    for (uint32_t i = 0; i < g_slot_count; ++i) g_slots[i].enabled.store(0);
    g_enabled_count.store(0);
}

bool gba_mod_hook_enabled(const char* name) {
    if (!name) return false;
    for (uint32_t i = 0; i < g_slot_count; ++i)
        if (std::strcmp(g_slots[i].name, name) == 0 && g_slots[i].enabled.load()) return true;
    return false;
}

uint64_t gba_mod_hook_hits() { return g_hits.load(); }
bool gba_mod_hooks_armed() { return g_enabled_count.load(std::memory_order_relaxed) != 0; }

bool gba_mod_function_entry(uint32_t pc, uint32_t thumb, GbaCpuState* cpu) {
    if (!cpu || g_enabled_count.load(std::memory_order_relaxed) == 0) return false;
    // Registered pcs are even, so bit 0 is dropped before comparing: 0x08000101 looks up
    // 0x08000100.
    uint32_t entry = pc & ~1u;
    bool is_thumb = thumb != 0;
    for (uint32_t i = 0; i < g_slot_count; ++i) {
        Slot& s = g_slots[i];
        if (!s.enabled.load(std::memory_order_relaxed) || s.pc != entry || (s.thumb != 0) != is_thumb) continue;
        // Saved for each candidate, so the next matching slot starts from the same registers if
        // this one declines.
        GbaCpuState before = *cpu;
        if (s.handler(entry, is_thumb, cpu)) {
            g_hits.fetch_add(1);
            return true;
        }
        *cpu = before;  // a declining handler leaves no trace
    }
    return false;
}
