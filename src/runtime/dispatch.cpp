// Guest dispatch: static tables with a hashed cache, relocatable RAM
// fragments, watched pcs and the miss path.
#include <algorithm>
#include <cstring>

#include "runtime/core_state.hpp"
#include "runtime/miss_port.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/dispatch_index.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/trace.hpp"
#include "runtime/yield.hpp"

using tolvane::RuntimeDispatchEntry;
using tolvane::RuntimeNativeRamFragment;
using tolvane::RuntimeNativeRamIndexEntry;

// The tables are borrowed, not copied, so the arrays must stay in place while registered. The
// generated table answers for pcs above 0x3FFF, the BIOS table for those up to it.
const RuntimeDispatchEntry* g_generated_dispatch = nullptr;
size_t g_generated_dispatch_count = 0;
const RuntimeDispatchEntry* g_bios_dispatch = nullptr;
size_t g_bios_dispatch_count = 0;

// Start address of the fragment that the latest lookup on this thread matched; written before its
// entry is handed out.
thread_local uint32_t g_runtime_native_ram_base = 0;
// Zero when the chosen code is entered at its start, else the pc inside it at which to go on.
// Static entries use the guest pc, fragments an address relative to their nominal base.
uint32_t g_runtime_resume_pc = 0;
tolvane::RuntimeWatchPcs g_runtime_watch_pcs{};
// Returning true sends the pc to the interpreter bridge instead of any translated code.
bool (*g_runtime_dispatch_override)(uint32_t, bool) = nullptr;
// Returning true means the callback has run the code, so the lookup has nothing left to hand out.
bool (*g_runtime_ram_code_callback)(uint32_t, bool) = nullptr;
void (*g_runtime_fn_entry_hook)(uint32_t) = nullptr;
bool (*g_runtime_immediate_hook)(uint32_t, uint32_t, uint32_t*) = nullptr;

namespace {

// The registered tables by pc; the cache below serves any other table.
tolvane::DispatchIndex g_generated_index, g_bios_index;

// A zeroed slot has a null table, which equals no table searched, so its null entry is never
// followed.
struct CacheSlot {
    const RuntimeDispatchEntry* table;
    const RuntimeDispatchEntry* entry;
};
CacheSlot g_lookup_cache[4096];

// Only a hint: the code bytes are compared again on each hit, because RAM code can be overwritten.
// The instruction set is not stored since that comparison checks it too.
struct FragmentSlot {
    uint32_t pc;
    uint32_t base;
    const RuntimeNativeRamIndexEntry* entry;
};
FragmentSlot g_fragment_cache[256];

const RuntimeNativeRamFragment* g_fragments = nullptr;
size_t g_fragment_count = 0;
const RuntimeNativeRamIndexEntry* g_fragment_index = nullptr;
size_t g_fragment_index_count = 0;

// Reused by each fragment hit, so a returned pointer to it holds good only until the next one on
// this thread.
thread_local RuntimeDispatchEntry t_fragment_entry{};
// A healed native found by the miss path.
thread_local RuntimeDispatchEntry t_native_entry{};

inline bool fragments_registered() { return g_fragment_index_count != 0; }

inline bool is_cartridge(uint32_t pc) { return (pc >> 24) >= 0x08 && (pc >> 24) <= 0x0D; }
inline bool is_work_ram(uint32_t pc) { return (pc >> 24) == 0x02 || (pc >> 24) == 0x03; }

// Whether the memory view can supply the instruction's bytes at pc.
inline bool view_supplies(uint32_t pc, bool thumb) {
    return g_runtime_memory_view && g_runtime_memory_view(pc, thumb ? 2 : 4) != nullptr;
}

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: bytes 34 12
// give 0x1234.
uint32_t read_le(const uint8_t* p, uint32_t length) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < length; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Checks index entry e against the code now at `base`.
bool fragment_matches(const RuntimeNativeRamIndexEntry& e, uint32_t pc, bool thumb, uint32_t base) {
    if (e.fragment >= g_fragment_count) return false;
    const RuntimeNativeRamFragment& f = g_fragments[e.fragment];
    if ((f.thumb != 0) != thumb) return false;
    if (e.offset < 0 || uint32_t(e.offset) >= f.length) return false;
    // A fragment can have a body for one region and not the other; without the one this pc needs
    // it cannot be used.
    if (is_cartridge(pc) ? f.rom_fn == nullptr : f.ram_fn == nullptr) return false;
    // The view pointer is not tested here, so callers must have checked it.
    const uint8_t* live = g_runtime_memory_view(base, f.length);
    if (!live) return false;
    for (uint32_t i = 0; i < f.length; ++i) {
        // Mask bits that are 0 may differ in the live code; with no mask every bit has to agree.
        uint8_t mask = f.mask ? f.mask[i] : 0xFF;
        if (((live[i] ^ f.code[i]) & mask) != 0) {
            if (g_runtime_event_trace)
                runtime_trace_record(RUNTIME_TRACE_CODE_MISMATCH, pc, base + i, live[i], f.code[i]);
            return false;
        }
    }
    return true;
}

// The index must be sorted by key in ascending order. Gives the first entry not below the key,
// which may be the end of the index.
const RuntimeNativeRamIndexEntry* index_lower_bound(uint64_t key) {
    return std::lower_bound(g_fragment_index, g_fragment_index + g_fragment_index_count, key,
                            [](const RuntimeNativeRamIndexEntry& e, uint64_t k) { return e.key < k; });
}

const RuntimeDispatchEntry* static_table_find(uint32_t pc, bool thumb) {
    if (pc > 0x3FFF) return runtime_dispatch_table_find(g_generated_dispatch, g_generated_dispatch_count, pc, thumb);
    return runtime_dispatch_table_find(g_bios_dispatch, g_bios_dispatch_count, pc, thumb);
}

const RuntimeDispatchEntry* static_hit(const RuntimeDispatchEntry* entry, uint32_t pc) {
    runtime_note_progress();
    // Written on every static hit, so that no resume pc from an earlier dispatch leaks into code
    // entered at its start.
    g_runtime_resume_pc = entry->mid_entry ? pc : 0;
    return entry;
}

// Must run after any change to the tables or fragments, once the new pointers and counts are in
// place.
void rebuild_presence() {
    tolvane::runtime_rebuild_code_presence(g_generated_dispatch, g_generated_dispatch_count, g_bios_dispatch,
                                           g_bios_dispatch_count, g_fragments, g_fragment_count);
}

// No record: a live healed native, else the miss entry.
const RuntimeDispatchEntry* miss(uint32_t target) {
    const tolvane::RuntimeMissPort& port = tolvane::runtime_miss_port();
    const uint32_t pc = target & ~1u;
    const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    // Asked before the multiplayer refusal, so a healed native is still usable under a multiplayer
    // context.
    if (tolvane::RuntimeHostFunction fn = port.native_entry ? port.native_entry(pc, thumb) : nullptr) {
        // Seen by runtime_has_native_code from now on, even where self-heal
        // installed it without a mark.
        if (!tolvane::runtime_code_may_be_present(pc)) tolvane::mark_native_code(pc);
        t_native_entry = {pc, uint8_t(thumb ? 1 : 0), 0, 0, fn};
        return &t_native_entry;
    }
    if (g_runtime_multiplayer) runtime_multiplayer_refuse_bridge(target);
    if (!port.dispatch_miss)
        runtime_fatal_with_miss_log("runtime_arm: dispatch miss for pc=0x%08X and no miss path installed\n", target);
    // The miss path runs the code itself; the null returned next tells the caller that there is
    // nothing to call.
    port.dispatch_miss(target);
    return nullptr;
}

} // namespace

void runtime_register_dispatch_tables(const RuntimeDispatchEntry* generated, size_t generated_count,
                                      const RuntimeDispatchEntry* bios, size_t bios_count) {
    g_generated_dispatch = generated;
    g_generated_dispatch_count = generated_count;
    g_bios_dispatch = bios;
    g_bios_dispatch_count = bios_count;
    // The slots point into tables searched earlier, so they are cleared before anything can look a
    // pc up again.
    std::memset(g_lookup_cache, 0, sizeof g_lookup_cache);
    g_generated_index.build(generated, generated_count);
    g_bios_index.build(bios, bios_count);
    rebuild_presence();
}

namespace {
const char* g_bios_unit_source = "";
}

// Keeps the pointer and not the text, so the string must live as long as it may be compared.
void runtime_register_bios_unit_source(const char* sha1) { g_bios_unit_source = sha1 ? sha1 : ""; }

const char* runtime_bios_unit_source() { return g_bios_unit_source; }

bool runtime_select_bios_unit(const std::string& loaded_sha1) {
    if (g_bios_dispatch_count == 0) return false;
    if (loaded_sha1 == g_bios_unit_source) return true;
    // Only the count is zeroed, which is enough for lookups to treat the table as absent. The
    // index, the cache and the presence data must follow, or they would still lead to its entries.
    // Later calls return false until tables are registered again.
    g_bios_dispatch_count = 0;
    g_bios_index.build(nullptr, 0);
    std::memset(g_lookup_cache, 0, sizeof g_lookup_cache);
    rebuild_presence();
    return false;
}

const RuntimeDispatchEntry* runtime_dispatch_table_find(const RuntimeDispatchEntry* table, size_t count, uint32_t pc,
                                                        bool thumb) {
    if (!table || count == 0) return nullptr;
    if (g_generated_index.serves(table, count)) return g_generated_index.find(pc, thumb);
    if (g_bios_index.serves(table, count)) return g_bios_index.find(pc, thumb);
    // Thumb pc 0x08000100 lands in slot 0x081. Table, pc and instruction set are compared in full,
    // so a collision costs a search but never gives a wrong entry. Failed searches are not cached.
    CacheSlot& slot = g_lookup_cache[((pc >> 1) ^ (pc >> 12) ^ (thumb ? 1u : 0u)) & 0xFFF];
    if (slot.table == table && slot.entry->pc == pc && (slot.entry->thumb != 0) == thumb) return slot.entry;
    const RuntimeDispatchEntry* end = table + count;
    // Needs the table sorted by pc. An ARM and a Thumb entry may share a pc, so the loop after it
    // walks all entries of that pc.
    const RuntimeDispatchEntry* e = std::lower_bound(
        table, end, pc, [](const RuntimeDispatchEntry& entry, uint32_t p) { return entry.pc < p; });
    for (; e < end && e->pc == pc; ++e) {
        if ((e->thumb != 0) == thumb) {
            slot = {table, e};
            return e;
        }
    }
    return nullptr;
}

// Finds the fragment whose code now lies around pc, and the address where it starts. The
// instruction at pc selects candidates through the index, then each candidate is compared whole
// with memory. `out_base` may be null and is written only on success.
const RuntimeNativeRamIndexEntry* runtime_find_native_ram_fragment(uint32_t pc, bool thumb, uint32_t* out_base) {
    if (!is_work_ram(pc) && !is_cartridge(pc)) return nullptr;
    // ARM instructions are word-aligned, so such a pc cannot be one.
    if (!thumb && (pc & 3)) return nullptr;
    if (!g_runtime_memory_view || !fragments_registered()) return nullptr;

    FragmentSlot& slot = g_fragment_cache[((pc >> 1) ^ (pc >> 11)) & 0xFF];
    if (slot.pc == pc && slot.entry && fragment_matches(*slot.entry, pc, thumb, slot.base)) {
        if (out_base) *out_base = slot.base;
        return slot.entry;
    }

    uint32_t length = thumb ? 2 : 4;
    const uint8_t* bytes = g_runtime_memory_view(pc, length);
    if (!bytes) return nullptr;
    uint32_t opcode = read_le(bytes, length);
    // The low key bit separates Thumb from ARM. ARM word 0xE3A00012 is looked up as 0x1C7400024
    // and then, with its low 12 bits cleared, as 0x1C7400000; where those bits are already zero
    // the second key would be the same and is left out.
    uint64_t keys[2] = {(uint64_t(opcode) << 1) | (thumb ? 1u : 0u), 0};
    int key_count = 1;
    // ARM instructions whose immediate is read at run time are indexed with it cleared.
    if (!thumb && (opcode & 0xFFF) != 0) keys[key_count++] = uint64_t(opcode & 0xFFFFF000u) << 1;
    const RuntimeNativeRamIndexEntry* end = g_fragment_index + g_fragment_index_count;
    for (int k = 0; k < key_count; ++k) {
        for (const RuntimeNativeRamIndexEntry* e = index_lower_bound(keys[k]); e < end && e->key == keys[k]; ++e) {
            // The second test keeps the subtraction below from wrapping around.
            if (e->offset < 0 || pc < uint32_t(e->offset)) continue;
            uint32_t base = pc - uint32_t(e->offset);
            // The start must lie in the same region: pc 0x03000004 with offset 8 would give
            // 0x02FFFFFC, which is rejected.
            if ((base >> 24) != (pc >> 24)) continue;
            // Many fragments can contain the same instruction, so a shared key proves little; the
            // first whose whole code agrees is taken.
            if (!fragment_matches(*e, pc, thumb, base)) continue;
            slot = {pc, base, e};
            if (out_base) *out_base = base;
            return e;
        }
    }
    return nullptr;
}

void runtime_register_native_ram_fragments(const RuntimeNativeRamFragment* fragments, size_t fragment_count,
                                           const RuntimeNativeRamIndexEntry* index, size_t index_count) {
    g_fragments = fragments;
    g_fragment_count = fragment_count;
    g_fragment_index = index;
    g_fragment_index_count = index_count;
    // The slots point into the previous index and would otherwise be followed after it is
    // replaced.
    std::memset(g_fragment_cache, 0, sizeof g_fragment_cache);
    rebuild_presence();
}

namespace {

// The lookup order; without `static_tables` a pc that no fragment or RAM-code
// callback takes goes to the miss path at once.
const RuntimeDispatchEntry* lookup(uint32_t target, bool static_tables) {
    // A pending stop comes before everything else: R15 gets the stop's pc, and the null makes the
    // callers run nothing.
    if (g_runtime_pending_stop.pending) {
        g_cpu.R[15] = g_runtime_pending_stop.pc;
        return nullptr;
    }
    uint32_t pc = target & ~1u;
    if (g_runtime_event_trace) runtime_trace_record(RUNTIME_TRACE_DISPATCH, pc, target, 0, 0);
    bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;

    if (g_runtime_watch_pcs.count) {
        // At most four pcs are looked at, whatever count says, and the callback runs once even if
        // a pc is listed twice.
        for (uint32_t i = 0; i < g_runtime_watch_pcs.count && i < 4; ++i) {
            if (g_runtime_watch_pcs.pcs[i] == pc) {
                if (g_runtime_watch_pcs.callback) g_runtime_watch_pcs.callback(pc, thumb);
                break;
            }
        }
    }

    if (g_runtime_multiplayer && runtime_multiplayer_claims(pc, thumb)) return nullptr;

    if (g_runtime_dispatch_override && g_runtime_dispatch_override(pc, thumb)) {
        const tolvane::RuntimeMissPort& port = tolvane::runtime_miss_port();
        if (!port.interp_bridge)
            runtime_fatal_with_miss_log("runtime_arm: dispatch override at pc=0x%08X and no bridge installed\n", pc);
        port.interp_bridge(pc, thumb ? 1 : 0);
        return nullptr;
    }

    uint32_t base = 0;
    // Fragments go before the static tables because they are chosen by the bytes now in memory,
    // while a static entry is chosen by its address alone.
    if (const RuntimeNativeRamIndexEntry* e = runtime_find_native_ram_fragment(pc, thumb, &base)) {
        const RuntimeNativeRamFragment& f = g_fragments[e->fragment];
        bool cartridge = pc > 0x07FFFFFF;
        g_runtime_native_ram_base = base;
        t_fragment_entry.pc = pc;
        t_fragment_entry.thumb = thumb ? 1 : 0;
        t_fragment_entry.zero = 0;
        t_fragment_entry.fn = cartridge ? f.rom_fn : f.ram_fn;
        if (e->offset != 0) {
            // The fragment's code was translated at these nominal bases.
            t_fragment_entry.mid_entry = 1;
            // Offset 0x20 resumes at 0x03000020 in RAM code and 0x08000020 in cartridge code,
            // wherever the fragment really lies; the real start is in g_runtime_native_ram_base.
            g_runtime_resume_pc = uint32_t(e->offset) + (cartridge ? 0x08000000u : 0x03000000u);
        } else {
            t_fragment_entry.mid_entry = 0;
            g_runtime_resume_pc = 0;
        }
        return &t_fragment_entry;
    }

    if (pc >= 0x02000000 && pc <= 0x03FFFFFF) {
        if (g_runtime_ram_code_callback) {
            // The flag is off while the callback runs and then gets its former value back rather
            // than true, so a nested lookup does not switch it on for the outer one.
            bool allowed = g_runtime_pending_stop.stop_allowed;
            g_runtime_pending_stop.stop_allowed = false;
            bool ran = g_runtime_ram_code_callback(pc, thumb);
            g_runtime_pending_stop.stop_allowed = allowed;
            if (ran) return nullptr;
        }
        // RAM code that no fragment matches is never looked up in the static tables.
        if (!static_tables || (fragments_registered() && view_supplies(pc, thumb))) return miss(target);
        if (const RuntimeDispatchEntry* entry =
                runtime_dispatch_table_find(g_generated_dispatch, g_generated_dispatch_count, pc, thumb))
            return static_hit(entry, pc);
        return miss(target);
    }

    // As for RAM: once fragments are registered, a pc whose bytes can be read but match none of
    // them goes to the miss path, not to the static tables.
    if (!static_tables || (fragments_registered() && view_supplies(pc, thumb))) return miss(target);
    if (const RuntimeDispatchEntry* entry = static_table_find(pc, thumb)) return static_hit(entry, pc);
    return miss(target);
}

} // namespace

const RuntimeDispatchEntry* runtime_dispatch_lookup(uint32_t target) {
    // Code of the static tables while nothing watches dispatch and no
    // fragment or RAM-code callback can stand in: the index alone, as below,
    // and where it holds the whole table the miss path (a healed native).
    const uint32_t pc = target & ~1u;
    // Each condition rules out a step of the full lookup that could change the outcome or has to
    // be seen. A new step in lookup() needs its own test here, or this path will skip it.
    if (!g_runtime_pending_stop.pending && !g_runtime_event_trace && !g_runtime_watch_pcs.count &&
        !g_runtime_multiplayer && !g_runtime_dispatch_override && !fragments_registered() &&
        (!is_work_ram(pc) || !g_runtime_ram_code_callback)) {
        const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
        const bool rom = pc > 0x3FFF;
        const tolvane::DispatchIndex& index = rom ? g_generated_index : g_bios_index;
        if (const RuntimeDispatchEntry* entry = index.find(pc, thumb)) return static_hit(entry, pc);
        const RuntimeDispatchEntry* table = rom ? g_generated_dispatch : g_bios_dispatch;
        const size_t count = rom ? g_generated_dispatch_count : g_bios_dispatch_count;
        // Only an empty table or an index that serves the whole table makes the failed find final;
        // otherwise the full lookup searches the table itself.
        if (count == 0 || index.serves(table, count)) return miss(target);
    }
    return lookup(target, true);
}

void runtime_dispatch_unmatched(uint32_t pc) {
    // A null entry means that the pc was dealt with during the lookup or that a stop is pending,
    // so there is nothing to call.
    if (const RuntimeDispatchEntry* entry = lookup(pc, false)) entry->fn();
}

void runtime_dispatch(uint32_t pc) {
    if (const RuntimeDispatchEntry* entry = runtime_dispatch_lookup(pc)) entry->fn();
}

void runtime_dispatch_with_exchange(uint32_t target) {
    // The T bit has to be set before dispatching, because the lookup reads the instruction set
    // from the CPSR and drops bit 0. Target 0x08000101 runs Thumb code at 0x08000100.
    if (target & 1) g_cpu.cpsr |= CPSR_T_BIT;
    else g_cpu.cpsr &= ~CPSR_T_BIT;
    if (g_runtime_event_trace) runtime_trace_record(RUNTIME_TRACE_EXCHANGE, target & ~1u, target, 0, 0);
    runtime_dispatch(target);
}

// Follows the lookup's order of fragments, static tables and healed natives, but runs no code and
// leaves the resume pc and fragment base alone. The static tables are passed over under the same
// condition as there.
bool runtime_native_code_lookup(uint32_t pc, bool thumb) {
    pc &= ~1u;
    if (runtime_find_native_ram_fragment(pc, thumb, nullptr)) return true;
    if (!(fragments_registered() && view_supplies(pc, thumb)) && static_table_find(pc, thumb)) return true;
    const tolvane::RuntimeMissPort& port = tolvane::runtime_miss_port();
    return port.has_native && port.has_native(pc, thumb);
}

bool runtime_translated_code_registered() {
    return g_generated_dispatch_count != 0 || g_bios_dispatch_count != 0 || fragments_registered();
}

// Mask bits that are 0 are ignored: with mask 0xFFFFF000, memory 0xE3A00034 matches opcode
// 0xE3A00012. For length 2 the value read has no bits above 15, so any such opcode bit that the
// mask keeps makes the test fail.
bool runtime_native_ram_instruction_matches_masked(uint32_t address, uint32_t opcode, uint32_t length,
                                                   uint32_t mask) {
    if (length != 2 && length != 4) return false;
    // Work RAM that can be read in place spares the call through the memory view.
    if (const uint8_t* in_place = runtime_work_ram_in_place(address, length))
        return ((read_le(in_place, length) ^ opcode) & mask) == 0;
    if (!g_runtime_memory_view) return false;
    const uint8_t* bytes = g_runtime_memory_view(address, length);
    if (!bytes) return false;
    return ((read_le(bytes, length) ^ opcode) & mask) == 0;
}

// Decodes the immediate from the instruction as it is in memory now, so code that patches its own
// constants gets the current value.
uint32_t runtime_native_arm_immediate(uint32_t pc) {
    const uint8_t* bytes = g_runtime_memory_view ? g_runtime_memory_view(pc, 4) : nullptr;
    if (!bytes) runtime_unimplemented_op("native immediate view", pc);
    uint32_t word = read_le(bytes, 4);
    uint32_t imm = word & 0xFF;
    uint32_t rotate = ((word >> 8) & 0xF) * 2;
    // An 8-bit value rotated right by twice the 4-bit field: low bits 0x4FF give 0xFF rotated by
    // 8, which is 0xFF000000. Zero is handled apart because a shift by 32 is undefined.
    return rotate ? (imm >> rotate) | (imm << (32 - rotate)) : imm;
}
