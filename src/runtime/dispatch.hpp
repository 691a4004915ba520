#pragma once
// Guest dispatch: the translated code's tables, lookups and symbols.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/clock.hpp"
#include "runtime/core_state.hpp"
#include "runtime/memory_access.hpp"

namespace tolvane {

using RuntimeHostFunction = void (*)();

struct RuntimeDispatchEntry {
    uint32_t pc;          // bit 0 clear
    uint8_t thumb;
    uint8_t mid_entry;    // 1 inside a piece, 0 at its entry
    uint16_t zero;
    RuntimeHostFunction fn;
};

struct RuntimeNativeRamFragment {
    const uint8_t* code;          // expected code bytes
    uint32_t length;              // bytes
    uint8_t thumb;
    RuntimeHostFunction ram_fn;   // placement in work RAM
    RuntimeHostFunction rom_fn;   // placement in the cartridge (may be null)
    const uint8_t* mask;          // compare mask of `length` bytes, or null
};

struct RuntimeNativeRamIndexEntry {
    uint64_t key;       // (opcode << 1) | thumb
    uint32_t fragment;  // index into the fragment table
    int32_t offset;     // byte offset of the instruction in the fragment
};

struct RuntimeSymbol {
    uint32_t address;
    uint32_t size;      // 0: extent not recorded
    const char* name;
};

// One bit per 2-byte code granule of each 16 MiB region (pc >> 24), set
// where a dispatch record, a fragment placement or a healed native may
// start; a region where none can has no bits. A clear bit: nothing native
// starts at that pc.
extern const uint64_t* g_runtime_code_presence[256];

[[gnu::always_inline]] inline bool runtime_code_may_be_present(uint32_t pc) {
    const uint64_t* words = g_runtime_code_presence[pc >> 24];
    if (!words) return false;
    const uint32_t granule = (pc & 0xFFFFFFu) >> 1;
    return (words[granule >> 6] >> (granule & 63u)) & 1u;
}

struct RuntimeWatchPcs {
    uint32_t count;
    uint32_t pcs[4];
    void (*callback)(uint32_t pc, bool thumb);
};

} // namespace tolvane

extern const tolvane::RuntimeDispatchEntry* g_generated_dispatch;
extern size_t g_generated_dispatch_count;
extern const tolvane::RuntimeDispatchEntry* g_bios_dispatch;
extern size_t g_bios_dispatch_count;
// Installs the translated code's static tables (sorted by pc, thumb).
void runtime_register_dispatch_tables(const tolvane::RuntimeDispatchEntry* generated, size_t generated_count,
                                      const tolvane::RuntimeDispatchEntry* bios, size_t bios_count);

// The BIOS table serves only the BIOS image it was translated from: the
// product names that image's SHA-1 (empty: none), and once the loaded BIOS is
// known, a different digest empties the table. Returns whether it is used.
void runtime_register_bios_unit_source(const char* sha1);
const char* runtime_bios_unit_source();
bool runtime_select_bios_unit(const std::string& loaded_sha1);

extern thread_local uint32_t g_runtime_native_ram_base;
extern uint32_t g_runtime_resume_pc;
extern tolvane::RuntimeWatchPcs g_runtime_watch_pcs;
extern bool (*g_runtime_dispatch_override)(uint32_t pc, bool thumb);
extern bool (*g_runtime_ram_code_callback)(uint32_t pc, bool thumb);
extern void (*g_runtime_fn_entry_hook)(uint32_t pc);
extern bool (*g_runtime_immediate_hook)(uint32_t pc, uint32_t immediate, uint32_t* out);

void runtime_dispatch(uint32_t pc);
void runtime_dispatch_with_exchange(uint32_t target);
// For a fixed-address translation of RAM code whose bytes no longer match:
// dispatches pc to a fragment that matches them, else to the miss path
// (self-heal's natives, the interpreter bridge), never to the static tables.
void runtime_dispatch_unmatched(uint32_t pc);
const tolvane::RuntimeDispatchEntry* runtime_dispatch_lookup(uint32_t target);
const tolvane::RuntimeDispatchEntry* runtime_dispatch_table_find(const tolvane::RuntimeDispatchEntry* table,
                                                                 size_t count, uint32_t pc, bool thumb);
const tolvane::RuntimeNativeRamIndexEntry* runtime_find_native_ram_fragment(uint32_t pc, bool thumb,
                                                                           uint32_t* out_base);
// Whether translated code, a fragment or a healed native covers pc: the
// presence bit first, the tables and the miss port's natives only where it
// is set.
bool runtime_native_code_lookup(uint32_t pc, bool thumb);
inline bool runtime_has_native_code(uint32_t pc, bool thumb) {
    pc &= ~1u;
    return tolvane::runtime_code_may_be_present(pc) && runtime_native_code_lookup(pc, thumb);
}
// Whether a dispatch table or a fragment index is registered.
bool runtime_translated_code_registered();
// Sets the presence bit of a healed native's pc (kept across re-registration
// of the tables; the bit only sends the test to the exact lookup).
void runtime_mark_native_code(uint32_t pc);
// Takes back a mark of runtime_mark_native_code while nothing native can
// start at pc: true when its bit is clear now (nothing else set it).
bool runtime_unmark_native_code(uint32_t pc);
// The presence bits of every granule of [pc, end), kept as those of runtime_mark_native_code.
void runtime_mark_native_span(uint32_t pc, uint32_t end);
void runtime_register_native_ram_fragments(const tolvane::RuntimeNativeRamFragment* fragments,
                                           size_t fragment_count,
                                           const tolvane::RuntimeNativeRamIndexEntry* index,
                                           size_t index_count);
bool runtime_native_ram_instruction_matches_masked(uint32_t address, uint32_t opcode, uint32_t length,
                                                   uint32_t mask);
// Host bytes of work RAM as the machine's own memory view gives them, read in
// place (a RAM piece checks every instruction it runs); null where the view
// must be asked: another view installed, a mirror, the end of the area.
[[gnu::always_inline]] inline const uint8_t* runtime_work_ram_in_place(uint32_t address, uint32_t length) {
    if (g_runtime_memory_view != runtime_memory_view || !g_runtime_port || !g_runtime_port->memory_view)
        return nullptr;
    const uint32_t top = address >> 24, offset = address & 0xFFFFFFu;
    const uint8_t* area = top == 0x02 ? g_runtime_port->ewram : top == 0x03 ? g_runtime_port->iwram : nullptr;
    const uint32_t size = top == 0x02 ? 0x40000u : 0x8000u;
    return area && offset + length <= size ? area + offset : nullptr;
}
// Whether the 2 or 4 bytes at `address` still hold `opcode`; forced inline,
// as translated work-RAM code asks it before every instruction.
[[gnu::always_inline]] inline bool runtime_native_ram_instruction_matches(uint32_t address, uint32_t opcode,
                                                                         uint32_t length) {
    if (const uint8_t* bytes = (length == 2 || length == 4) ? runtime_work_ram_in_place(address, length) : nullptr) {
        uint32_t word = 0;
        std::memcpy(&word, bytes, length);
        return word == opcode;
    }
    return runtime_native_ram_instruction_matches_masked(address, opcode, length, 0xFFFFFFFFu);
}
uint32_t runtime_native_arm_immediate(uint32_t pc);

void runtime_register_rom_symbols(const tolvane::RuntimeSymbol* table, size_t count);
void runtime_register_bios_symbols(const tolvane::RuntimeSymbol* table, size_t count);
void runtime_register_data_symbols(const tolvane::RuntimeSymbol* table, size_t count);
const char* runtime_symbolize_pc(uint32_t pc, uint32_t* out_offset);
const char* runtime_find_data_symbol(uint32_t address, uint32_t* out_offset);
// " <name+0xOFF>" for a labelled pc / data address, else "".
std::string runtime_pc_label(uint32_t pc);
std::string runtime_data_label(uint32_t address);
