#pragma once
// The instruction forms the compile-and-run comparison runs: each case is a
// short guest code block (ARM words or Thumb halfwords) and the functions it
// is emitted as. The build-time writer emits their bodies; the test runs them
// against the interpreter from many register states. Register roles of every
// state: R1 a data address with bits 1:0 = 0-3, R7 a small offset, R8 an
// aligned block base, R11 a table of stop addresses, R12 and R14 stop
// addresses, R13 a stack filled with stop addresses, the rest edge values.
// A case must never reach an address no table entry holds: the miss path
// would run the interpreter bridge on whatever lies there.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace differential {

constexpr uint32_t kRomBase = 0x08000100;
constexpr uint32_t kIwramBase = 0x03000100;
constexpr uint32_t kStopPc = 0x08000800;  // every computed jump of a case lands here

struct Function {
    uint32_t offset;  // from the case base
    uint32_t count;   // instructions
};

struct Case {
    std::string name;
    uint8_t thumb;
    std::vector<uint32_t> code;  // words, or halfwords in Thumb
    std::vector<Function> functions;
    // Run only from privileged modes: MSR SPSR in User and System mode is
    // unpredictable, and the interpreter (bank-0 slot) and the runtime (no
    // write) differ there.
    uint8_t privileged_only = 0;
    // Stores into an instruction of its own still to run (from IWRAM), the
    // one at this index from 1: the rewritten instruction goes to the
    // interpreter, so the case runs apart.
    uint8_t rewrites_itself = 0;
};

constexpr uint32_t kRamOrigin = 0x03000000;  // origin of the relocatable form
// Placements: 0 ROM, 1 IWRAM, 2 IWRAM in the relocatable (RAM) form.
constexpr int kPlacements = 3;
inline uint32_t placement_base(int placement) { return placement == 0 ? kRomBase : kIwramBase; }
inline const char* placement_name(int placement) {
    return placement == 0 ? "ROM" : placement == 1 ? "IWRAM" : "IWRAM, relocatable form";
}

namespace encode {

constexpr uint32_t AL = 0xE0000000u;
inline uint32_t dp(uint32_t op, uint32_t s, uint32_t rd, uint32_t rn, uint32_t operand) {
    return AL | op << 21 | s << 20 | rn << 16 | rd << 12 | operand;
}
inline uint32_t imm(uint32_t rotate, uint32_t value) { return 1u << 25 | rotate << 8 | value; }
inline uint32_t shift_imm(uint32_t rm, uint32_t type, uint32_t amount) { return amount << 7 | type << 5 | rm; }
inline uint32_t shift_reg(uint32_t rm, uint32_t type, uint32_t rs) { return rs << 8 | type << 5 | 1u << 4 | rm; }
inline uint32_t with_cond(uint32_t word, uint32_t cond) { return (word & 0x0FFFFFFFu) | cond << 28; }
// Single word/byte transfer: P U B W L, immediate or register offset.
inline uint32_t transfer(bool load, bool byte, bool pre, bool up, bool wb, uint32_t rd, uint32_t rn, uint32_t offset,
                         bool reg_offset) {
    return AL | 1u << 26 | uint32_t(reg_offset) << 25 | uint32_t(pre) << 24 | uint32_t(up) << 23 |
           uint32_t(byte) << 22 | uint32_t(wb) << 21 | uint32_t(load) << 20 | rn << 16 | rd << 12 | offset;
}
// Halfword and signed transfer: sh = 1 H, 2 SB, 3 SH.
inline uint32_t half(bool load, uint32_t sh, bool pre, bool up, bool wb, uint32_t rd, uint32_t rn, uint32_t offset,
                     bool reg_offset) {
    uint32_t word = AL | uint32_t(pre) << 24 | uint32_t(up) << 23 | uint32_t(!reg_offset) << 22 | uint32_t(wb) << 21 |
                    uint32_t(load) << 20 | rn << 16 | rd << 12 | 1u << 7 | sh << 5 | 1u << 4;
    return reg_offset ? word | offset : word | (offset & 0xF0) << 4 | (offset & 0xF);
}
inline uint32_t block(bool load, bool pre, bool up, bool s, bool wb, uint32_t rn, uint32_t list) {
    return AL | 1u << 27 | uint32_t(pre) << 24 | uint32_t(up) << 23 | uint32_t(s) << 22 | uint32_t(wb) << 21 |
           uint32_t(load) << 20 | rn << 16 | list;
}
inline uint32_t branch(bool link, int32_t words) { return AL | 0x0A000000u | uint32_t(link) << 24 | (uint32_t(words) & 0xFFFFFF); }

}  // namespace encode

inline std::vector<Case> cases() {
    using namespace encode;
    std::vector<Case> out;
    const auto arm = [&](const std::string& name, std::vector<uint32_t> code) {
        const uint32_t n = uint32_t(code.size());
        out.push_back({name, 0, std::move(code), {{0, n}}});
    };
    const auto thumb = [&](const std::string& name, std::vector<uint32_t> code) {
        const uint32_t n = uint32_t(code.size());
        out.push_back({name, 1, std::move(code), {{0, n}}});
    };
    static const char* const ops[16] = {"and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc",
                                        "tst", "teq", "cmp", "cmn", "orr", "mov", "bic", "mvn"};
    static const char* const shifts[4] = {"lsl", "lsr", "asr", "ror"};

    // Data processing: every op, with and without S, over every operand-2 form.
    struct Operand {
        std::string name;
        uint32_t bits;
    };
    std::vector<Operand> operands = {{"#0xFF", imm(0, 0xFF)},            // rotation 0: carry unchanged
                                     {"#0xFF000000", imm(4, 0xFF)},      // carry out 1
                                     {"#0x40000000", imm(1, 0x01)}};     // carry out 0
    for (uint32_t type = 0; type < 4; ++type) {
        for (uint32_t amount : {0u, 1u, 31u})
            operands.push_back({std::string("r4,") + shifts[type] + "#" + std::to_string(amount), shift_imm(4, type, amount)});
        operands.push_back({std::string("r4,") + shifts[type] + " r3", shift_reg(4, type, 3)});
    }
    for (uint32_t op = 0; op < 16; ++op) {
        for (uint32_t s = 0; s < 2; ++s) {
            if (op >= 8 && op <= 11 && s == 0) continue;  // the test ops always set flags
            for (const Operand& operand : operands)
                arm(std::string(ops[op]) + (s ? "s" : "") + " r0,r2," + operand.name, {dp(op, s, 0, 2, operand.bits)});
        }
    }
    // R15 as operand and destination.
    arm("add r0,pc,#4", {dp(4, 0, 0, 15, imm(0, 4))});
    arm("add r0,r2,pc,lsl r3", {dp(4, 0, 0, 2, shift_reg(15, 0, 3))});
    arm("add r0,pc,r4,lsl r3", {dp(4, 0, 0, 15, shift_reg(4, 0, 3))});
    arm("mov r0,pc", {dp(13, 0, 0, 0, shift_imm(15, 0, 0))});
    arm("mov pc,r12", {dp(13, 0, 15, 0, shift_imm(12, 0, 0))});
    arm("mov pc,lr", {dp(13, 0, 15, 0, shift_imm(14, 0, 0))});
    arm("add pc,r12,#0", {dp(4, 0, 15, 12, imm(0, 0))});
    arm("movs pc,lr", {dp(13, 1, 15, 0, shift_imm(14, 0, 0))});
    arm("subs pc,lr,#4", {dp(2, 1, 15, 14, imm(0, 4))});
    arm("teqp r0,#0", {dp(9, 1, 15, 0, imm(0, 0))});
    arm("cmpp r0,r4", {dp(10, 1, 15, 0, shift_imm(4, 0, 0))});

    // Every condition over the flag states.
    for (uint32_t cond = 0; cond < 16; ++cond)
        arm("add r0,r2,r4 cond " + std::to_string(cond), {with_cond(dp(4, 0, 0, 2, shift_imm(4, 0, 0)), cond)});
    arm("addnes r0,r2,r4,lsl r3", {with_cond(dp(4, 1, 0, 2, shift_reg(4, 0, 3)), 1)});
    arm("ldrne r0,[r1]", {with_cond(transfer(true, false, true, true, false, 0, 1, 0, false), 1)});

    // Multiplies: the multiplier r3 takes the widths 0xFF, 0x100, 0xFFFF, 0xFFFFFF00 among the states.
    for (uint32_t s = 0; s < 2; ++s) {
        const std::string sx = s ? "s" : "";
        arm("mul" + sx + " r0,r4,r3", {AL | s << 20 | 0u << 16 | 3u << 8 | 0x90 | 4});
        arm("mla" + sx + " r0,r4,r3,r2", {AL | 1u << 21 | s << 20 | 0u << 16 | 2u << 12 | 3u << 8 | 0x90 | 4});
        static const char* const longs[4] = {"umull", "umlal", "smull", "smlal"};
        for (uint32_t kind = 0; kind < 4; ++kind) {
            const uint32_t u_bit = kind >= 2, a_bit = kind & 1;
            arm(longs[kind] + sx + " r5,r6,r4,r3",
                {AL | 1u << 23 | u_bit << 22 | a_bit << 21 | s << 20 | 6u << 16 | 5u << 12 | 3u << 8 | 0x90 | 4});
        }
    }

    // Single transfers through r1 (bits 1:0 = 0-3 over the states).
    for (bool load : {true, false}) {
        for (bool byte : {false, true}) {
            const std::string name = std::string(load ? "ldr" : "str") + (byte ? "b" : "");
            arm(name + " r0,[r1,#4]", {transfer(load, byte, true, true, false, 0, 1, 4, false)});
            arm(name + " r0,[r1,-r7]!", {transfer(load, byte, true, false, true, 0, 1, 7, true)});
            arm(name + " r0,[r1],#4", {transfer(load, byte, false, true, false, 0, 1, 4, false)});
            arm(name + " r0,[r1,r7,lsl #2]", {transfer(load, byte, true, true, false, 0, 1, shift_imm(7, 0, 2), true)});
            arm(name + " r0,[r1],-r7,asr #1", {transfer(load, byte, false, false, false, 0, 1, shift_imm(7, 2, 1), true)});
        }
    }
    arm("ldr r1,[r1,#4]!", {transfer(true, false, true, true, true, 1, 1, 4, false)});
    arm("str r1,[r1],#4", {transfer(false, false, false, true, false, 1, 1, 4, false)});
    arm("ldr pc,[r11,#4]", {transfer(true, false, true, true, false, 15, 11, 4, false)});
    arm("str pc,[r1]", {transfer(false, false, true, true, false, 15, 1, 0, false)});
    arm("ldr r0,[pc,#8]", {transfer(true, false, true, true, false, 0, 15, 8, false)});
    static const char* const halves[4] = {"", "h", "sb", "sh"};
    for (uint32_t sh = 1; sh < 4; ++sh) {
        const std::string name = std::string("ldr") + halves[sh];
        arm(name + " r0,[r1,#2]", {half(true, sh, true, true, false, 0, 1, 2, false)});
        arm(name + " r0,[r1],-r7", {half(true, sh, false, false, false, 0, 1, 7, true)});
        arm(name + " r0,[r1,#1]!", {half(true, sh, true, true, true, 0, 1, 1, false)});
    }
    arm("strh r0,[r1,#2]", {half(false, 1, true, true, false, 0, 1, 2, false)});
    arm("strh r0,[r1,r7]!", {half(false, 1, true, true, true, 0, 1, 7, true)});

    // Block transfers: four modes, writeback, base in the list, empty list, S bit.
    static const char* const modes[4] = {"da", "ia", "db", "ib"};
    for (bool load : {true, false}) {
        for (uint32_t mode = 0; mode < 4; ++mode) {
            const bool pre = mode >= 2, up = mode & 1;
            for (bool wb : {false, true}) {
                const std::string name = std::string(load ? "ldm" : "stm") + modes[mode] + " r8" + (wb ? "!" : "");
                arm(name + ",{r0,r2,r4}", {block(load, pre, up, false, wb, 8, 0x15)});
                arm(name + ",{r0,r8}", {block(load, pre, up, false, wb, 8, 0x101)});
                arm(name + ",{r8,r9}", {block(load, pre, up, false, wb, 8, 0x300)});
                arm(name + ",{}", {block(load, pre, up, false, wb, load ? 11 : 8, 0)});
            }
        }
    }
    arm("ldmia r8,{r0,r2}^", {block(true, false, true, true, false, 8, 0x5)});
    arm("ldmia r8,{r8-r14}^", {block(true, false, true, true, false, 8, 0x7F00)});
    arm("stmia r8,{r8-r14}^", {block(false, false, true, true, false, 8, 0x7F00)});
    arm("ldmfd sp!,{r0-r3,pc}^", {block(true, false, true, true, true, 13, 0x800F)});
    arm("ldmia r11,{r0,pc}", {block(true, false, true, false, false, 11, 0x8001)});
    arm("ldmfd sp!,{r4,pc}", {block(true, false, true, false, true, 13, 0x8010)});
    arm("stmfd sp!,{r0,r4,lr,pc}", {block(false, true, false, false, true, 13, 0xC011)});

    // Swaps at misaligned addresses.
    arm("swp r0,r4,[r1]", {AL | 0x01000090 | 1u << 16 | 0u << 12 | 4});
    arm("swpb r0,r4,[r1]", {AL | 0x01400090 | 1u << 16 | 0u << 12 | 4});
    arm("swp r0,r0,[r1]", {AL | 0x01000090 | 1u << 16 | 0u << 12 | 0});

    // Status registers and mode switches.
    arm("mrs r0,cpsr", {0xE10F0000});
    arm("mrs r0,spsr", {0xE14F0000});
    arm("msr cpsr_c,#0xd2", {0xE321F0D2});
    arm("msr cpsr_c,#0x13", {0xE321F013});
    arm("msr cpsr_c,#0x1f", {0xE321F01F});
    arm("msr cpsr_c,#0x11", {0xE321F011});
    arm("msr cpsr_c,#0x10", {0xE321F010});
    arm("msr cpsr_f,#0xf0000000", {0xE328F20F});
    // CPSR bits 8-27 stay clear: the runtime keeps what MSR writes there, the
    // interpreter models them as unimplemented.
    arm("mov r0,#0xa0000000; orr r0,#0x1f; msr cpsr_fc,r0", {dp(13, 0, 0, 0, imm(4, 0xA0)), dp(12, 0, 0, 0, imm(0, 0x1F)), 0xE129F000});
    arm("msr spsr_fsxc,r4", {0xE16FF004});
    out.back().privileged_only = 1;
    arm("msr spsr_c,#0x1f", {0xE361F01F});
    out.back().privileged_only = 1;
    arm("mrs r0,spsr after msr spsr", {0xE16FF004, 0xE14F0000});
    out.back().privileged_only = 1;
    arm("msr cpsr_c,#0x12; mov r13,r4; msr cpsr_c,#0x1f", {0xE321F012, 0xE1A0D004, 0xE321F01F});

    // SWI, branches and calls whose target lies outside the case.
    arm("swi 0x0b0000", {0xEF0B0000});
    arm("swieq 0x0b0000", {0x0F0B0000});
    arm("b out", {branch(false, 0x40)});
    arm("bne out", {with_cond(branch(false, 0x40), 1)});
    arm("bl out", {branch(true, 0x40)});
    arm("bx r12", {0xE12FFF1C});
    arm("bx lr", {0xE12FFF1E});
    arm("bxeq r12", {0x012FFF1C});
    arm("undefined, cond ne", {0x17F000F0});

    // Thumb.
    for (uint32_t type = 0; type < 3; ++type)
        for (uint32_t amount : {0u, 1u, 31u})
            thumb(std::string("t ") + shifts[type] + " r0,r4,#" + std::to_string(amount), {type << 11 | amount << 6 | 4u << 3 | 0});
    thumb("t add r0,r2,r4", {0x1800 | 4u << 6 | 2u << 3 | 0});
    thumb("t sub r0,r2,r4", {0x1A00 | 4u << 6 | 2u << 3 | 0});
    thumb("t add r0,r2,#7", {0x1C00 | 7u << 6 | 2u << 3 | 0});
    thumb("t sub r0,r2,#1", {0x1E00 | 1u << 6 | 2u << 3 | 0});
    thumb("t mov r0,#0xff", {0x2000 | 0xFF});
    thumb("t cmp r2,#1", {0x2800 | 2u << 8 | 1});
    thumb("t add r2,#0x80", {0x3000 | 2u << 8 | 0x80});
    thumb("t sub r2,#0x80", {0x3800 | 2u << 8 | 0x80});
    static const char* const alu[16] = {"and", "eor", "lsl", "lsr", "asr", "adc", "sbc", "ror",
                                        "tst", "neg", "cmp", "cmn", "orr", "mul", "bic", "mvn"};
    for (uint32_t op = 0; op < 16; ++op) {
        thumb(std::string("t ") + alu[op] + " r2,r3", {0x4000 | op << 6 | 3u << 3 | 2});
        thumb(std::string("t ") + alu[op] + " r4,r3", {0x4000 | op << 6 | 3u << 3 | 4});
    }
    thumb("t add r2,r12", {0x4400 | 1u << 6 | 4u << 3 | 2});
    thumb("t add r12,r2", {0x4400 | 1u << 7 | 2u << 3 | 4});
    thumb("t cmp r2,r12", {0x4500 | 1u << 6 | 4u << 3 | 2});
    thumb("t mov r2,pc", {0x4600 | 1u << 6 | 7u << 3 | 2});
    thumb("t mov pc,r12", {0x4600 | 1u << 7 | 1u << 6 | 4u << 3 | 7});
    thumb("t add pc,r0 landing on the end", {0x2000, 0x3802, 0x4400 | 1u << 7 | 0u << 3 | 7});  // r0 = -2
    thumb("t bx r12", {0x4700 | 1u << 6 | 4u << 3});
    thumb("t bx lr", {0x4700 | 1u << 6 | 6u << 3});
    thumb("t ldr r0,[pc,#4]", {0x4800 | 1});
    thumb("t ldr r0,[pc,#4] odd", {0x46C0, 0x4800 | 1});
    static const char* const reg_offset[8] = {"str", "strh", "strb", "ldrsb", "ldr", "ldrh", "ldrb", "ldrsh"};
    for (uint32_t op = 0; op < 8; ++op)
        thumb(std::string("t ") + reg_offset[op] + " r0,[r1,r7]", {0x5000 | op << 9 | 7u << 6 | 1u << 3 | 0});
    thumb("t ldr r0,[r1,#4]", {0x6800 | 1u << 6 | 1u << 3 | 0});
    thumb("t str r0,[r1,#4]", {0x6000 | 1u << 6 | 1u << 3 | 0});
    thumb("t ldrb r0,[r1,#3]", {0x7800 | 3u << 6 | 1u << 3 | 0});
    thumb("t strb r0,[r1,#3]", {0x7000 | 3u << 6 | 1u << 3 | 0});
    thumb("t ldrh r0,[r1,#2]", {0x8800 | 1u << 6 | 1u << 3 | 0});
    thumb("t strh r0,[r1,#2]", {0x8000 | 1u << 6 | 1u << 3 | 0});
    thumb("t ldr r0,[sp,#8]", {0x9800 | 2});
    thumb("t str r0,[sp,#8]", {0x9000 | 2});
    thumb("t add r0,pc,#8", {0xA000 | 2});
    thumb("t add r0,pc,#8 odd", {0x46C0, 0xA000 | 2});
    thumb("t add r0,sp,#8", {0xA800 | 2});
    thumb("t add sp,#-16", {0xB000 | 1u << 7 | 4});
    thumb("t push {r0,r4,lr}", {0xB400 | 1u << 8 | 0x11});
    thumb("t pop {r0,r4}", {0xBC00 | 0x11});
    thumb("t pop {r0,pc}", {0xBC00 | 1u << 8 | 0x01});
    thumb("t stmia r1!,{r0,r2,r4}", {0xC000 | 1u << 8 | 0x15});
    thumb("t stmia r1!,{r1,r2}", {0xC000 | 1u << 8 | 0x06});
    thumb("t stmia r2!,{r1,r2}", {0xC000 | 2u << 8 | 0x06});
    thumb("t ldmia r1!,{r0,r2,r4}", {0xC800 | 1u << 8 | 0x15});
    thumb("t ldmia r1!,{r1,r2}", {0xC800 | 1u << 8 | 0x06});
    for (uint32_t cond = 0; cond < 14; ++cond)
        thumb("t b" + std::to_string(cond) + " out", {0xD000 | cond << 8 | 0x20});
    thumb("t swi 0x0b", {0xDF0B});
    thumb("t b out", {0xE000 | 0x40});
    thumb("t bl out", {0xF000, 0xF800 | 0x40});

    // Several instructions: a call and its return through the shadow stack,
    // a pop return, and a loop.
    // Code with a callee at offset 0x40.
    const auto with_callee = [&](const std::string& name, uint8_t state, std::vector<uint32_t> body,
                                 std::vector<uint32_t> callee) {
        const uint32_t size = state ? 2 : 4;
        std::vector<uint32_t> code = body;
        code.resize(0x40 / size, 0);
        code.insert(code.end(), callee.begin(), callee.end());
        out.push_back({name, state, code, {{0, uint32_t(body.size())}, {0x40, uint32_t(callee.size())}}});
    };
    with_callee("bl f; add; add ... f: add; bx lr", 0,
                {branch(true, 0x0E), dp(4, 0, 0, 0, imm(0, 1)), dp(4, 0, 0, 0, imm(0, 2))},
                {dp(4, 0, 2, 2, imm(0, 3)), 0xE12FFF1E});
    with_callee("push {r4,lr}; bl f; pop {r4,pc} ... f: mov r0,#1; bx lr", 0,
                {block(false, true, false, false, true, 13, 0x4010), branch(true, 0x0D),
                 block(true, false, true, false, true, 13, 0x8010)},
                {dp(13, 0, 0, 0, imm(0, 1)), 0xE12FFF1E});
    with_callee("t bl f; add ... f: add; bx lr", 1, {0xF000, 0xF800 | 0x1E, 0x3001}, {0x3203, 0x4770});
    with_callee("t push {lr}; bl f; pop {pc} ... f: add; bx lr", 1, {0xB500, 0xF000, 0xF800 | 0x1D, 0xBD00},
                {0x3203, 0x4770});
    with_callee("loop around a call", 0,
                {dp(13, 0, 5, 0, imm(0, 2)), branch(true, 0x0D), dp(2, 1, 5, 5, imm(0, 1)),
                 with_cond(branch(false, -4), 1)},
                {dp(4, 0, 0, 0, imm(0, 1)), 0xE12FFF1E});
    // Leaf callees a batched call runs in place: a literal-pool load and a
    // store to work RAM (as a game's per-iteration call), a store to I/O that
    // leaves the run inside the callee, an ARM leaf reading its pool.
    const auto with_leaf = [&](const std::string& name, uint8_t state, std::vector<uint32_t> body,
                               std::vector<uint32_t> callee, std::vector<uint32_t> pool) {
        const uint32_t size = state ? 2 : 4;
        std::vector<uint32_t> code = body;
        code.resize(0x40 / size, 0);
        code.insert(code.end(), callee.begin(), callee.end());
        code.insert(code.end(), pool.begin(), pool.end());
        out.push_back({name, state, code, {{0, uint32_t(body.size())}, {0x40, uint32_t(callee.size())}}});
    };
    const std::vector<uint32_t> thumb_loop = {0x2503, 0xF000, 0xF800 | 0x1D, 0x3D01, 0xD1FB};
    with_leaf("t loop: bl f; sub; bne ... f: mov r2,#0; ldr r3,=iwram; str r2,[r3,#0x18]; bx lr", 1, thumb_loop,
              {0x2200, 0x4B01, 0x619A, 0x4770}, {0x0400, 0x0300});
    with_leaf("t loop: bl f; sub; bne ... f: mov r2,#0; ldr r3,=io; str r2,[r3,#0x10]; bx lr", 1, thumb_loop,
              {0x2200, 0x4B01, 0x611A, 0x4770}, {0x0000, 0x0400});
    with_leaf("bl f; add ... f: ldr r2,=0x12345678; add r0,r0,r2; bx lr", 0,
              {branch(true, 0x0E), dp(4, 0, 0, 0, imm(0, 1))},
              {transfer(true, false, true, true, false, 2, 15, 4, false), dp(4, 0, 0, 0, shift_imm(2, 0, 0)), 0xE12FFF1E},
              {0x12345678});
    // A forward branch into a loop: its target is a label (the loop's back-edge).
    arm("mov; b over an add to a loop head; loop: str; subs; bne",
        {dp(13, 0, 0, 0, imm(0, 3)), branch(false, 0), dp(4, 0, 0, 0, imm(0, 100)),
         transfer(false, false, true, true, false, 0, 1, 0, false), dp(2, 1, 0, 0, imm(0, 1)),
         with_cond(branch(false, -4), 1)});
    // A straight run whose accesses reach I/O as well as work RAM.
    arm("mov r2,#0x04000000; add; str to I/O; add; str; ldr from I/O; add",
        {dp(13, 0, 2, 0, imm(4, 0x04)), dp(4, 0, 0, 0, imm(0, 1)),
         transfer(false, false, true, true, false, 0, 2, 0x10, false), dp(4, 0, 0, 0, imm(0, 2)),
         transfer(false, false, true, true, false, 0, 1, 0, false), transfer(true, false, true, true, false, 3, 2, 0x10, false),
         dp(4, 0, 3, 3, imm(0, 1))});
    // A WAITCNT store in the middle of a straight run: the fetches, data
    // access and multiply after it take the new cartridge waits, here only
    // while the prefetch buffer is off (tst; eoreq).
    arm("mov r2,#0x04000000; ldr r3, WAITCNT; tst r3,#0x4000; eoreq r3,#0x1C; str r3, WAITCNT; add; ldr; mul; add",
        {dp(13, 0, 2, 0, imm(4, 0x04)), transfer(true, false, true, true, false, 3, 2, 0x204, false),
         dp(8, 1, 0, 3, imm(9, 0x01)), with_cond(dp(1, 0, 3, 3, imm(0, 0x1C)), 0),
         transfer(false, false, true, true, false, 3, 2, 0x204, false), dp(4, 0, 0, 0, imm(0, 1)),
         transfer(true, false, true, true, false, 5, 1, 0, false), AL | 6u << 16 | 5u << 8 | 0x90 | 4,
         dp(4, 0, 0, 0, imm(0, 2))});
    // WAITCNT stored by STR, STM or SWP under either buffer setting, with
    // the buffer's contents from the fetches before it: new cartridge waits,
    // the buffer switched, and both. The store's own fetch and prefetch
    // correction already take the table it leaves.
    const struct {
        const char* name;
        std::vector<uint32_t> words;
    } waitcnt_changes[] = {
        {"eor r3,#0x1C", {dp(1, 0, 3, 3, imm(0, 0x1C))}},
        {"eor r3,#0x4000", {dp(1, 0, 3, 3, imm(9, 0x01))}},
        {"eor r3,#0x4000; eor r3,#0x10", {dp(1, 0, 3, 3, imm(9, 0x01)), dp(1, 0, 3, 3, imm(0, 0x10))}},
    }, waitcnt_stores[] = {
        {"str r3,[r9]", {transfer(false, false, true, true, false, 3, 9, 0, false)}},
        {"stmia r9,{r3}", {block(false, false, true, false, false, 9, 1u << 3)}},
        {"swp r10,r3,[r9]", {AL | 0x01000090u | 9u << 16 | 10u << 12 | 3u}},
    };
    for (const auto& store : waitcnt_stores)
        for (const auto& change : waitcnt_changes) {
            std::vector<uint32_t> code = {dp(13, 0, 2, 0, imm(4, 0x04)),
                                          transfer(true, false, true, true, false, 3, 2, 0x204, false),
                                          dp(4, 0, 9, 2, imm(15, 0x81))};
            code.insert(code.end(), change.words.begin(), change.words.end());
            code.insert(code.end(), store.words.begin(), store.words.end());
            for (const uint32_t word : {dp(4, 0, 0, 0, imm(0, 1)), transfer(true, false, true, true, false, 5, 1, 0, false),
                                        AL | 6u << 16 | 5u << 8 | 0x90 | 4, dp(4, 0, 0, 0, imm(0, 2)),
                                        dp(4, 0, 0, 0, imm(0, 3))})
                code.push_back(word);
            arm(std::string("mov r2,#0x04000000; ldr r3, WAITCNT; add r9,r2,#0x204; ") + change.name + "; " +
                    store.name + "; add; ldr; mul; add; add",
                code);
        }
    // Straight runs of flag setters and flag readers: a setter whose flags a
    // later one overwrites before anything reads them may leave them
    // unwritten, but every reader (a condition, a carry-in, RRX, a
    // register-specified shift of 0) and the run's end see exact flags.
    struct Named {
        const char* name;
        uint32_t word;
    };
    const Named arm_setters[] = {
        {"adds r0,r0,r1", dp(4, 1, 0, 0, shift_imm(1, 0, 0))},   {"movs r2,r3,lsl#1", dp(13, 1, 2, 0, shift_imm(3, 0, 1))},
        {"eors r8,r8,r9", dp(1, 1, 8, 8, shift_imm(9, 0, 0))},   {"movs r3,r4,ror r7", dp(13, 1, 3, 0, shift_reg(4, 3, 7))},
        {"subs r6,r6,#1", dp(2, 1, 6, 6, imm(0, 1))},            {"ands r5,r5,#0xFF000000", dp(0, 1, 5, 5, imm(4, 0xFF))},
        {"cmp r0,r4", dp(10, 1, 0, 0, shift_imm(4, 0, 0))},      {"tst r9,#1", dp(8, 1, 0, 9, imm(0, 1))},
    };
    const Named arm_readers[] = {
        {"addne r7,r7,#1", with_cond(dp(4, 0, 7, 7, imm(0, 1)), 1)}, {"addcs r7,r7,#1", with_cond(dp(4, 0, 7, 7, imm(0, 1)), 2)},
        {"addvs r7,r7,#1", with_cond(dp(4, 0, 7, 7, imm(0, 1)), 6)}, {"addmi r7,r7,#1", with_cond(dp(4, 0, 7, 7, imm(0, 1)), 4)},
        {"adcs r4,r4,r5", dp(5, 1, 4, 4, shift_imm(5, 0, 0))},       {"rscs r10,r10,#3", dp(7, 1, 10, 10, imm(0, 3))},
        {"mov r2,r3,rrx", dp(13, 0, 2, 0, shift_imm(3, 3, 0))},      {"add r9,r9,#2", dp(4, 0, 9, 9, imm(0, 2))},
    };
    for (size_t first = 0; first < 4; ++first)
        for (const Named& second : arm_setters)
            for (const Named& reader : arm_readers)
                arm(std::string(arm_setters[first].name) + "; " + second.name + "; " + reader.name + "; add",
                    {arm_setters[first].word, second.word, reader.word, dp(4, 0, 0, 0, imm(0, 1))});
    const Named thumb_setters[] = {
        {"add r0,r0,r1", 0x1840}, {"lsl r4,r0,#2", 0x0084}, {"eor r1,r4", 0x4061}, {"ror r6,r7", 0x41FE},
        {"sub r3,#1", 0x3B01},    {"cmp r0,r1", 0x4288},    {"mov r5,#0", 0x2500}, {"neg r2,r3", 0x425A},
    };
    const Named thumb_readers[] = {
        {"adc r2,r3", 0x415A}, {"sbc r2,r3", 0x419A}, {"ror r6,r7", 0x41FE}, {"beq +2", 0xD000}, {"add r5,#9", 0x3509},
    };
    for (size_t first = 0; first < 4; ++first)
        for (const Named& second : thumb_setters)
            for (const Named& reader : thumb_readers)
                thumb(std::string("t ") + thumb_setters[first].name + "; " + second.name + "; " + reader.name + "; add",
                      {thumb_setters[first].word, second.word, reader.word, 0x3001});
    // Stores to palette RAM, VRAM (its empty top too) and OAM by every width,
    // blocks stored there (across a VRAM page, wrapping palette RAM) and
    // loaded from cartridge ROM (the code itself, and up to the GPIO port's
    // registers): in place with the bus's page marks and record of the
    // instruction, or through the bus where a block leaves one area.
    const uint32_t str_r0 = transfer(false, false, true, true, false, 0, 2, 4, false);
    const uint32_t strh_r0 = half(false, 1, true, true, false, 0, 2, 0x42, false);
    const uint32_t strb_r0 = transfer(false, true, true, true, false, 0, 2, 0x81, false);
    for (const auto& [area, top] : {std::pair{"palette", 0x05u}, {"vram", 0x06u}, {"oam", 0x07u}})
        arm(std::string("mov r2,#") + area + "; str r0,[r2,#4]; strh r0,[r2,#0x42]; strb r0,[r2,#0x81]; add",
            {dp(13, 0, 2, 0, imm(4, top)), str_r0, strh_r0, strb_r0, dp(4, 0, 0, 0, imm(0, 1))});
    // The save memory's window, by every width, from a straight run.
    arm("mov r2,#0x0E000000; strb r0,[r2,#0x81]; strh r0,[r2,#0x42]; str r0,[r2,#4]; add",
        {dp(13, 0, 2, 0, imm(4, 0x0E)), strb_r0, strh_r0, str_r0, dp(4, 0, 0, 0, imm(0, 1))});
    arm("mov r2,#0x06000000; add r2,#0x18000; str r0,[r2,#4]; strh r0,[r2,#0x42]; add",
        {dp(13, 0, 2, 0, imm(4, 0x06)), dp(4, 0, 2, 2, imm(10, 0x18)), str_r0, strh_r0, dp(4, 0, 0, 0, imm(0, 1))});
    const std::pair<const char*, std::vector<uint32_t>> block_bases[] = {
        {"vram page end", {dp(13, 0, 2, 0, imm(4, 0x06)), dp(4, 0, 2, 2, imm(15, 0xFE))}},
        {"vram top", {dp(13, 0, 2, 0, imm(4, 0x06)), dp(4, 0, 2, 2, imm(10, 0x18)), dp(2, 0, 2, 2, imm(0, 8))}},
        {"palette end", {dp(13, 0, 2, 0, imm(4, 0x05)), dp(4, 0, 2, 2, imm(15, 0xFE))}},
        {"oam", {dp(13, 0, 2, 0, imm(4, 0x07)), dp(4, 0, 2, 2, imm(15, 0x10))}},
    };
    for (const auto& [name, base] : block_bases) {
        std::vector<uint32_t> code = base;
        code.push_back(block(false, false, true, false, true, 2, 0x1B));
        code.push_back(dp(4, 0, 0, 0, imm(0, 1)));
        arm(std::string("mov r2,#") + name + "; stmia r2!,{r0,r1,r3,r4}; add", code);
    }
    for (const auto& [name, offset] : {std::pair{"code", 0x40u}, {"gpio", 0x2Eu}, {"header", 0x2Au}})
        arm(std::string("mov r2,#rom ") + name + "; ldmia r2,{r3,r4,r5,r6}; add",
            {dp(13, 0, 2, 0, imm(4, 0x08)), dp(4, 0, 2, 2, imm(15, offset)), block(true, false, true, false, false, 2, 0x78),
             dp(4, 0, 0, 0, imm(0, 1))});
    thumb("t mov r2,#6; lsl r2,#24; str r0,[r2,#4]; strh r0,[r2,#0x22]; strb r0,[r2,#5]; stmia r2!,{r0,r1}; add",
          {0x2206, 0x0612, 0x6050, 0x8450, 0x7150, 0xC203, 0x3001});
    thumb("t mov r3,#5; loop: add r0,r0,r1; lsl r4,r0,#2; eor r1,r4; sub r3,#1; bne loop",
          {0x2305, 0x1840, 0x0084, 0x4061, 0x3B01, 0xD1FA});
    arm("loop: str; subs; bne", {dp(13, 0, 0, 0, imm(0, 3)), transfer(false, false, true, true, false, 0, 1, 0, false),
                                 dp(2, 1, 0, 0, imm(0, 1)), with_cond(branch(false, -4), 1)});
    // Code that rewrites an instruction of its own straight run still to come
    // (from IWRAM; from ROM the store is ignored): the new one runs.
    arm("add r2,pc,#4; ldr r3,[pc,#8]; str r3,[r2]; add r0,#1 (becomes add r0,#100); add r0,#2; add r0,#100",
        {dp(4, 0, 2, 15, imm(0, 4)), transfer(true, false, true, true, false, 3, 15, 8, false),
         transfer(false, false, true, true, false, 3, 2, 0, false), dp(4, 0, 0, 0, imm(0, 1)), dp(4, 0, 0, 0, imm(0, 2)),
         dp(4, 0, 0, 0, imm(0, 100))});
    out.back().rewrites_itself = 4;
    thumb("t add r2,pc,#4; ldr r3,[pc,#8]; strh r3,[r2]; add r0,#1; add r0,#2 (becomes add r0,#100); add r0,#4",
          {0xA201, 0x4B02, 0x8013, 0x3001, 0x3002, 0x3004, 0x3064, 0x3000});
    out.back().rewrites_itself = 5;
    // Flags a later compare sets again wait past the store that leaves the
    // run, which rewrites that compare into a reader of them. The loads
    // before make the setter a group's entry, where the run is taken back
    // after the first instruction's tick.
    const uint32_t ldr_r6 = transfer(true, false, true, true, false, 6, 1, 0, false);
    arm("4x ldr r6,[r1]; adds r0,r0,r1; mov/orr r3 = addne r7,r7,#1; add r2,pc,#4; str r3,[r2]; add; "
        "cmp r4,r5 (becomes addne); add",
        {ldr_r6, ldr_r6, ldr_r6, ldr_r6, dp(4, 1, 0, 0, shift_imm(1, 0, 0)), dp(13, 0, 3, 0, imm(4, 0x12)),
         dp(12, 0, 3, 3, imm(8, 0x87)), dp(12, 0, 3, 3, imm(10, 0x07)), dp(12, 0, 3, 3, imm(0, 1)),
         dp(4, 0, 2, 15, imm(0, 4)), transfer(false, false, true, true, false, 3, 2, 0, false),
         dp(4, 0, 0, 0, imm(0, 2)), dp(10, 1, 0, 4, shift_imm(5, 0, 0)), dp(4, 0, 0, 0, imm(0, 3))});
    out.back().rewrites_itself = 13;
    return out;
}

}  // namespace differential
