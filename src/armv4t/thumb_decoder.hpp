/*
 * Declares one decoder for each Thumb encoding format, plus one for halfwords that fit none of
 * them. All share one signature, so a selector can treat them alike, for instance as entries of
 * one table. Each call sees a single halfword and returns its record by value, so nothing carries
 * over from one call to the next.
 */
#pragma once
#include "armv4t/decoded_instruction.hpp"

namespace armv4t {

// Thumb formats 1-19; `decode_thumb` selects one of them. Each fills a whole
// record from the halfword and the pc.
DecodedInstruction decode_thumb_shift(uint16_t halfword, uint32_t pc);              // 1
// Format 2 sits inside format 1's bit pattern: top bits 000 with 11 in the two bits below, so
// 0x1888 belongs here and 0x0088 to the shifts.
DecodedInstruction decode_thumb_add_sub(uint16_t halfword, uint32_t pc);            // 2
DecodedInstruction decode_thumb_immediate(uint16_t halfword, uint32_t pc);          // 3
DecodedInstruction decode_thumb_alu(uint16_t halfword, uint32_t pc);                // 4
DecodedInstruction decode_thumb_hi_register(uint16_t halfword, uint32_t pc);        // 5
DecodedInstruction decode_thumb_pc_load(uint16_t halfword, uint32_t pc);            // 6
DecodedInstruction decode_thumb_register_offset(uint16_t halfword, uint32_t pc);    // 7
DecodedInstruction decode_thumb_signed_transfer(uint16_t halfword, uint32_t pc);    // 8
DecodedInstruction decode_thumb_immediate_offset(uint16_t halfword, uint32_t pc);   // 9
DecodedInstruction decode_thumb_halfword_offset(uint16_t halfword, uint32_t pc);    // 10
DecodedInstruction decode_thumb_sp_transfer(uint16_t halfword, uint32_t pc);        // 11
DecodedInstruction decode_thumb_load_address(uint16_t halfword, uint32_t pc);       // 12
DecodedInstruction decode_thumb_sp_adjust(uint16_t halfword, uint32_t pc);          // 13
DecodedInstruction decode_thumb_push_pop(uint16_t halfword, uint32_t pc);           // 14
DecodedInstruction decode_thumb_multiple(uint16_t halfword, uint32_t pc);           // 15
DecodedInstruction decode_thumb_conditional_branch(uint16_t halfword, uint32_t pc); // 16
// SWI takes condition value 1111 of format 16's pattern, so 0xDF00 must be told apart from a
// conditional branch.
DecodedInstruction decode_thumb_swi(uint16_t halfword, uint32_t pc);                // 17
DecodedInstruction decode_thumb_branch(uint16_t halfword, uint32_t pc);             // 18
// BL spans two halfwords, and each half arrives here as a call of its own.
DecodedInstruction decode_thumb_long_branch(uint16_t halfword, uint32_t pc);        // 19
DecodedInstruction decode_thumb_undefined(uint16_t halfword, uint32_t pc);

} // namespace armv4t
