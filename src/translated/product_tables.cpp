// Translated product written by harrowfen_translate; do not edit.
#include "translated_product.hpp"

namespace translated {

const tolvane::RuntimeDispatchEntry g_generated_dispatch[] = {
    {0u, 0, 0, 0, nullptr},
};
const uint32_t g_generated_dispatch_count = 0u;

const tolvane::RuntimeDispatchEntry g_bios_dispatch[] = {
    {0u, 0, 0, 0, nullptr},
};
const uint32_t g_bios_dispatch_count = 0u;

const char g_bios_source_sha1[] = "";

namespace {
}  // namespace

const tolvane::RuntimeNativeRamFragment g_native_ram_fragments[] = {
    {nullptr, 0u, 0, nullptr, nullptr, nullptr},
};
const uint32_t g_native_ram_fragment_count = 0u;
const tolvane::RuntimeNativeRamIndexEntry g_native_ram_index[] = {
    {0ull, 0u, 0},
};
const uint32_t g_native_ram_index_count = 0u;

const tolvane::RuntimeSymbol g_generated_symbols[] = {
    {0u, 0u, nullptr},
};
const uint32_t g_generated_symbol_count = 0u;
const tolvane::RuntimeSymbol g_generated_data_symbols[] = {
    {0u, 0u, nullptr},
};
const uint32_t g_generated_data_symbol_count = 0u;

void register_generated_tables() {
    runtime_register_dispatch_tables(g_generated_dispatch, g_generated_dispatch_count, g_bios_dispatch,
                                     g_bios_dispatch_count);
    runtime_register_bios_unit_source(g_bios_source_sha1);
    runtime_register_rom_symbols(g_generated_symbols, g_generated_symbol_count);
    runtime_register_native_ram_fragments(g_native_ram_fragments, g_native_ram_fragment_count,
                                          g_native_ram_index, g_native_ram_index_count);
    runtime_register_data_symbols(g_generated_data_symbols, g_generated_data_symbol_count);
}

// Before the program's entry: one initialiser, so the registrations run in
// their order.
namespace {
const bool g_tables_registered = (register_generated_tables(), true);
}  // namespace

}  // namespace translated
