// Name tables that label guest addresses in traces and logs.
#include <algorithm>
#include <cstdio>

#include "runtime/core_state.hpp"
#include "runtime/dispatch.hpp"

using tolvane::RuntimeSymbol;

namespace {

// A view of a caller's array, held by pointer and not copied: the array must outlive its
// registration and be sorted by ascending address, since the lookup is a binary search.
// Registering again replaces the previous view.
struct SymbolTable {
    const RuntimeSymbol* table = nullptr;
    size_t count = 0;
};
SymbolTable g_rom_symbols, g_bios_symbols, g_data_symbols;

// The last entry whose address is at most `address`, or null.
const RuntimeSymbol* last_at_or_below(const SymbolTable& t, uint32_t address) {
    if (!t.table || t.count == 0) return nullptr;
    // Finds the first entry above the address and steps back one. With entries at 0x100 and 0x200,
    // 0x1FF gives the first and 0x200 the second; 0xFF lands on the table's start, where there is
    // nothing to step back to.
    const RuntimeSymbol* after = std::upper_bound(
        t.table, t.table + t.count, address, [](uint32_t a, const RuntimeSymbol& s) { return a < s.address; });
    return after == t.table ? nullptr : after - 1;
}

// A null name gives an empty string, so callers can print the result unconditionally. Text beyond
// 255 characters is cut.
std::string label(const char* name, uint32_t offset) {
    if (!name) return {};
    char text[256];
    std::snprintf(text, sizeof text, " <%s+0x%X>", name, offset);
    return text;
}

} // namespace

void runtime_register_rom_symbols(const RuntimeSymbol* table, size_t count) { g_rom_symbols = {table, count}; }
void runtime_register_bios_symbols(const RuntimeSymbol* table, size_t count) { g_bios_symbols = {table, count}; }
void runtime_register_data_symbols(const RuntimeSymbol* table, size_t count) { g_data_symbols = {table, count}; }

// The nearest name at or below pc, whatever the named piece's extent: a pc
// past a piece's last instruction is labelled with a larger offset.
const char* runtime_symbolize_pc(uint32_t pc, uint32_t* out_offset) {
    if (out_offset) *out_offset = 0;
    // A BIOS pc without a named entry falls through to the ROM table, whose offset then replaces
    // this one.
    if (pc <= 0x3FFF && g_bios_symbols.count) {
        const RuntimeSymbol* s = last_at_or_below(g_bios_symbols, pc);
        if (s) {
            if (out_offset) *out_offset = pc - s->address;
            if (s->name) return s->name;
        }
    }
    const RuntimeSymbol* s = last_at_or_below(g_rom_symbols, pc);
    if (!s) return nullptr;
    if (out_offset) *out_offset = pc - s->address;
    return s->name;
}

const char* runtime_find_data_symbol(uint32_t address, uint32_t* out_offset) {
    const RuntimeSymbol* s = last_at_or_below(g_data_symbols, address);
    if (!s) return nullptr;
    // An entry of size 0 counts as 32 bytes: offset 0x1F is still labelled, 0x20 is not.
    uint32_t extent = s->size ? s->size : 32;
    uint32_t offset = address - s->address;
    if (offset >= extent) return nullptr;
    if (out_offset) *out_offset = offset;
    return s->name;
}

std::string runtime_pc_label(uint32_t pc) {
    uint32_t offset = 0;
    const char* name = runtime_symbolize_pc(pc, &offset);
    return label(name, offset);
}

std::string runtime_data_label(uint32_t address) {
    uint32_t offset = 0;
    const char* name = runtime_find_data_symbol(address, &offset);
    return label(name, offset);
}
