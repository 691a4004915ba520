#pragma once
// A found guest function as the body of one host function in the translation
// scheme: resume switch, entry hooks, one frame per instruction, labels,
// ranges and their fall-through dispatch.
#include <cstdint>
#include <cstdio>
#include <string>

#include "armv4t/arm_codegen/emit_context.hpp"
#include "finder/function_finder.hpp"

namespace armv4t {

// An ARM word whose immediate the relocatable form reads from guest memory at
// run time (unconditional MOV or ADD, no S bit, no pc operand).
bool live_immediate_shape(const DecodedInstruction& insn);

// The body text (without head and closing brace). `ram_form` writes the
// relocatable form addressed from g_runtime_native_ram_base. `batched` lets
// cartridge code run straight stretches batched (the helpers of
// runtime/fast_paths.hpp, which the overlay header gives in C as well). Refusals of the lowerings pass out as
// std::invalid_argument.
std::string emit_function(const FoundFunction& found, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                          const EmitNames* names, const EmitPcSet* no_region_pcs, const EmitKeySet* hooked_keys,
                          bool ram_form, bool native_regions, bool batched = true);

// The static form written with one fwrite; false when the write fails.
bool emit_function_to_file(std::FILE* file, const FoundFunction& found, const uint8_t* image, uint64_t image_size,
                           uint32_t image_base, const EmitNames* names, const EmitPcSet* no_region_pcs,
                           const EmitKeySet* hooked_keys, bool native_regions);

}  // namespace armv4t
