#include "armv4t/cycle_model.hpp"

#include "armv4t/decoded_instruction.hpp"

namespace armv4t {

int32_t base_cycles(uint16_t kind) {
    switch (static_cast<InstructionKind>(kind)) {
    case InstructionKind::B:
    case InstructionKind::BL:
    case InstructionKind::BX:
    case InstructionKind::BLX:
    case InstructionKind::BL_LO:
    case InstructionKind::SWI:
        return 3;
    case InstructionKind::LDR:
    case InstructionKind::LDRB:
    case InstructionKind::LDRH:
    case InstructionKind::LDRSB:
    case InstructionKind::LDRSH:
    case InstructionKind::LDM:
    case InstructionKind::SWP:
    case InstructionKind::SWPB:
        return 2;
    default:
        return 1;
    }
}

bool has_operand_cycles(uint16_t kind) {
    return (kind >= kind_value(InstructionKind::LDR) && kind <= kind_value(InstructionKind::STM)) ||
           (kind >= kind_value(InstructionKind::MUL) && kind <= kind_value(InstructionKind::SMLAL));
}

int32_t multiply_cycles(uint32_t value, bool is_signed, int32_t base) {
    // A byte group is insignificant when it is all zero (or, signed, all one).
    auto insignificant = [&](uint32_t mask) {
        const uint32_t high = value & mask;
        return high == 0 || (is_signed && high == mask);
    };
    if (insignificant(0xFFFFFF00u)) return base + 1;
    if (insignificant(0xFFFF0000u)) return base + 2;
    if (insignificant(0xFF000000u)) return base + 3;
    return base + 4;
}

} // namespace armv4t
