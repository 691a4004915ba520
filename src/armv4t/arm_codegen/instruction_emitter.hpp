#pragma once
// One guest instruction as C++ statements: the per-instruction frame and the
// body of its kind, or its native-region form.
#include <cstdint>
#include <string>
#include <vector>

#include "armv4t/arm_codegen/emit_context.hpp"

namespace armv4t {

// Refusals (std::invalid_argument) of the emitter.
extern const char* const kLiveImmediateRefusal;
extern const char* const kPcBaseRefusal;
extern const char* const kRegionShapeRefusal;
extern const char* const kRegionLoweringRefusal;

// Frame and body. `unlowered`, when given, is set when the instruction got
// the unimplemented-operation form.
std::string lower_instruction(const DecodedInstruction& insn, const EmitContext& context, bool* unlowered);
std::string emit_instruction(const DecodedInstruction& insn, const EmitContext& context, bool* unlowered);

struct EmittedInstructions {
    std::string text;
    uint8_t incomplete = 0;
    uint64_t count = 0;
};
EmittedInstructions emit_instructions(const std::vector<DecodedInstruction>& list, const EmitContext& context);

}  // namespace armv4t
