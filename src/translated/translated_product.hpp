#pragma once
// Translated product written by harrowfen_translate; do not edit.
#include "runtime/translated_code.hpp"

namespace translated {


extern const tolvane::RuntimeDispatchEntry g_generated_dispatch[];
extern const uint32_t g_generated_dispatch_count;
extern const tolvane::RuntimeDispatchEntry g_bios_dispatch[];
extern const uint32_t g_bios_dispatch_count;
// SHA-1 of the BIOS image the BIOS unit was made from (empty: no unit).
extern const char g_bios_source_sha1[];
extern const tolvane::RuntimeNativeRamFragment g_native_ram_fragments[];
extern const uint32_t g_native_ram_fragment_count;
extern const tolvane::RuntimeNativeRamIndexEntry g_native_ram_index[];
extern const uint32_t g_native_ram_index_count;
extern const tolvane::RuntimeSymbol g_generated_symbols[];
extern const uint32_t g_generated_symbol_count;
extern const tolvane::RuntimeSymbol g_generated_data_symbols[];
extern const uint32_t g_generated_data_symbol_count;

// Hands every table to the execution core: dispatch tables, guest names,
// RAM fragments with their index, data extents, in that order.
void register_generated_tables();

}  // namespace translated
