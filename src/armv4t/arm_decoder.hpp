#pragma once
#include "armv4t/decoded_instruction.hpp"

namespace armv4t {

// ARM-state instruction classes; `decode_arm` selects one of them. Each fills
// a whole record from the word and the pc.
DecodedInstruction decode_data_processing(uint32_t word, uint32_t pc);
DecodedInstruction decode_branch(uint32_t word, uint32_t pc);
DecodedInstruction decode_bx(uint32_t word, uint32_t pc);
DecodedInstruction decode_single_transfer(uint32_t word, uint32_t pc);
DecodedInstruction decode_halfword_transfer(uint32_t word, uint32_t pc);
DecodedInstruction decode_block_transfer(uint32_t word, uint32_t pc);
DecodedInstruction decode_swap(uint32_t word, uint32_t pc);
DecodedInstruction decode_multiply(uint32_t word, uint32_t pc);
DecodedInstruction decode_multiply_long(uint32_t word, uint32_t pc);
DecodedInstruction decode_psr_transfer(uint32_t word, uint32_t pc);
DecodedInstruction decode_swi(uint32_t word, uint32_t pc);
DecodedInstruction decode_undefined(uint32_t word, uint32_t pc);

// The flexible second operand (bits 25 and 11-0), shared by data processing
// and MSR.
Operand2 decode_operand2(uint32_t word);

} // namespace armv4t
