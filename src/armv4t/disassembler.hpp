#pragma once
#include <cstdint>
#include <string>

#include "armv4t/decoded_instruction.hpp"

namespace armv4t {

// One line of text for a person reading generated code: "%08x A|T mnemonic
// operands", registers always r0-r15, no newline.
std::string disassemble(const DecodedInstruction& insn);

// Mnemonic of a kind ("?" outside 0-43) and suffix of a condition code.
const char* mnemonic(uint16_t kind);
const char* condition_suffix(uint8_t cond);

// Appends the text of a flexible second operand.
void format_operand2(std::string& out, const Operand2& op2);

} // namespace armv4t
