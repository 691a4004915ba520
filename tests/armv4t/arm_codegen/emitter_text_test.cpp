// Emitted text of the translation scheme, byte for byte where the scheme fixes
// it: frames, cycle terms, branch and exception forms, RAM guards, layout,
// LR liveness and the overlay file.
#include <gtest/gtest.h>

#include <cwchar>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "armv4t/arm_codegen/function_emitter.hpp"
#include "guest_code.hpp"
#include "armv4t/arm_codegen/instruction_emitter.hpp"
#include "armv4t/arm_codegen/lowering.hpp"
#include "armv4t/arm_codegen/overlay_source.hpp"

namespace {

using namespace armv4t;

// Little-endian image of ARM words or Thumb halfwords.
using codegen_test::arm_image;
using codegen_test::thumb_image;

// Uses the default context unless one is given: fixed addresses, no callee names and no idle
// sites. Rows that need one of those pass their own context.
std::string lower(const DecodedInstruction& insn, const EmitContext& context = {}) {
    return lower_instruction(insn, context, nullptr);
}

// Returns only what the branch lowering appends, without the frame and condition around it. An
// instruction that this lowering does not take fails the calling test here, not just through a
// text mismatch.
std::string branch_body(const DecodedInstruction& insn, const EmitContext& context) {
    std::string out;
    EXPECT_TRUE(lower_branch(out, insn, context, "    "));
    return out;
}

// The data-processing counterpart of branch_body(), for rows that look at lines inside the body.
std::string dp_body(const DecodedInstruction& insn, const EmitContext& context = {}) {
    std::string out;
    EXPECT_TRUE(lower_data_processing(out, insn, context, "    "));
    return out;
}

// Describes relocatable code: addresses are written relative to _ram_base, and the function's
// range is 0x40 bytes, sixteen ARM words, from the given start. The refusal test relies on that
// start to have instructions that lie in another memory region.
EmitContext ram_context(uint32_t start) {
    EmitContext c;
    c.pc_base = "(_ram_base + 0u)";
    c.range_start = start;
    c.range_end = start + 0x40;
    return c;
}

// Sets the bounds and the instruction set only. Resume points stay empty until a test fills them
// in.
FoundFunction function_at(uint32_t entry, uint32_t end, uint8_t mode) {
    FoundFunction f;
    f.entry = entry;
    f.end = end;
    f.mode = mode;
    return f;
}

// Lines [first, first + count) of a text, each with its newline.
std::string lines(const std::string& text, size_t first, size_t count) {
    // Finds the start by stepping over `first` newlines. For "a\nb\nc\n" with first 1 and count 1,
    // begin becomes 2 and end 4, which gives "b\n". The text must have at least `first` complete
    // lines.
    size_t begin = 0;
    for (size_t i = 0; i < first && begin != std::string::npos; ++i) begin = text.find('\n', begin) + 1;
    size_t end = begin;
    for (size_t i = 0; i < count && end < text.size(); ++i) end = text.find('\n', end) + 1;
    return text.substr(begin, end - begin);
}

// The text from the first occurrence of `marker` on.
std::string from(const std::string& text, const std::string& marker) {
    // A missing marker yields a text naming it, which can't equal any expected output, so the
    // failure message says what was not found.
    const size_t at = text.find(marker);
    return at == std::string::npos ? "(no " + marker + ")" : text.substr(at);
}

// One row of the table: a label for the failure message, the text the emitter gave and the text it
// must give.
struct Golden {
    const char* what;
    std::string produced;
    std::string expected;
};

TEST(EmitterText, GoldenTexts) {
    EmitContext plain;
    EmitContext with_names;
    // Keys are the address shifted left by one, with the instruction set in bit 0, so ARM and
    // Thumb code at one address stay apart. The shift is done in 64 bits so that the top address
    // bit is not lost. The BL under test reaches this entry: 0xBE words are 0x2F8 bytes, plus
    // 0x08000108 makes 0x08000400.
    const EmitNames names = {{uint64_t(0x08000400) << 1, "fn_08000400"}};
    with_names.names = &names;
    EmitContext idle;
    // The set names the address of the branch, not its target. Halfword 0xE7FA at 0x08000108 holds
    // an offset of minus 6 halfwords, so its target is 0x0800010C - 12 = 0x08000100.
    const EmitPcSet idle_sites = {0x08000108};
    idle.idle_sites = &idle_sites;
    // The target has to lie in this range for the branch to become a goto to a local label.
    idle.range_start = 0x08000100;
    idle.range_end = 0x08000110;
    idle.thumb = 1;
    // The padding between `else` and the brace in the last arm of the shift chains, 32 spaces in
    // spite of the name. Changing the count breaks three rows.
    const std::string eight = std::string(32, ' ');
    // Rows are exact, so a changed space fails. Cost rows follow one pattern: a constant plus a
    // wait term indexed by the top address byte, as in 0x0A000000 giving n32[10]. IWRAM and VRAM
    // rows have no wait term, and an address from 0x10000000 on adds nothing. In relocatable code
    // the index can't be worked out beforehand, so the text computes it from _ram_base. A few rows
    // take only part of a body through lines() or from(), where the rest is covered by another
    // row.
    const std::vector<Golden> table = {
        {"ADDNE frame", lower(decode_arm(0x10810002, 0x08000100)),
         "    g_cpu.R[15] = 0x08000100u;\n"
         "    if (runtime_frame_enter()) return;\n"
         "    uint32_t _cyc_08000100 = 1u + (uint32_t)g_runtime_waits.s32[8];\n"
         "    if (((g_cpu.cpsr & 0x40000000u) == 0u)) {\n"
         "        _cyc_08000100 = 1u + (uint32_t)g_runtime_waits.s32[8];\n"
         "        uint32_t _rm_08000100 = g_cpu.R[2];\n"
         "        uint32_t _op2_08000100;\n"
         "        uint32_t _co_08000100;\n"
         "        _op2_08000100 = _rm_08000100;\n"
         "        _co_08000100 = cpsr_c();\n"
         "        uint32_t _rn_08000100 = g_cpu.R[1];\n"
         "        uint32_t _r_08000100;\n"
         "        _r_08000100 = _rn_08000100 + _op2_08000100;\n"
         "        g_cpu.R[0] = _r_08000100;\n"
         "    }\n"
         "    g_cpu.R[15] = 0x08000104u;\n"
         "    runtime_tick(_cyc_08000100);\n"},
        {"Thumb ADD in IWRAM", full_cost_expr(decode_thumb(0x1888, 0x03000100), plain), "1u"},
        {"Thumb ADD in ROM", full_cost_expr(decode_thumb(0x1888, 0x08000100), plain),
         "1u + (uint32_t)g_runtime_waits.s16[8]"},
        {"LDR in ROM window 2", full_cost_expr(decode_arm(0xE5910000, 0x0A000000), plain),
         "2u + (uint32_t)g_runtime_waits.n32[10]"},
        {"LDR PC in ROM window 2", full_cost_expr(decode_arm(0xE591F000, 0x0A000000), plain),
         "4u + (uint32_t)g_runtime_waits.n32[10]"},
        {"ARM in VRAM", full_cost_expr(decode_arm(0xE0810002, 0x06000000), plain), "2u"},
        {"MOV with register shift in EWRAM", full_cost_expr(decode_arm(0xE1A00211, 0x02000000), plain),
         "2u + (uint32_t)g_runtime_waits.s32[2]"},
        {"fetch above the address space", fetch_wait_expr(0x10000000, false, true), "0u"},
        {"fragment cost", cycles_expr(1, 0x03000000, true, true, ram_context(0x03000000)),
         "1u + (uint32_t)g_runtime_waits.s16[((_ram_base + 0u) >> 24) & 15u]"},
        {"idle back-edge", branch_body(decode_thumb(0xE7FA, 0x08000108), idle),
         "    g_cpu.R[15] = 0x08000100u;\n"
         "    _cyc_08000108 += (uint32_t)g_runtime_waits.n16[8] + (uint32_t)g_runtime_waits.s16[8];\n"
         "    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000108u, 0x08000100u, 0u, 0u);\n"
         "    runtime_tick(_cyc_08000108);\n"
         "    runtime_idle_backedge(0x08000100u);\n"
         "    goto L_08000100;\n"},
        {"BX PC", branch_body(decode_arm(0xE12FFF1F, 0x08000200), plain),
         "    uint32_t _bxt_08000200 = 0x08000208u;\n"
         "    g_cpu.R[15] = _bxt_08000200 & ~1u;\n"
         "    if (_bxt_08000200 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n"
         "    _cyc_08000200 += runtime_refill_cycles(_bxt_08000200 & ~1u, _bxt_08000200 & 1u);\n"
         "    runtime_tick_carry(_cyc_08000200, 0x08000200u);\n"
         "    TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(_bxt_08000200);\n"},
        {"BX LR tests the return stack", from(branch_body(decode_arm(0xE12FFF1E, 0x08000200), plain), "    runtime_tick"),
         "    runtime_tick_carry(_cyc_08000200, 0x08000200u);\n"
         "    if (runtime_call_should_return(g_cpu.R[15])) return;\n"
         "    TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(_bxt_08000200);\n"},
        {"BL by dispatch", branch_body(decode_arm(0xEB0000BE, 0x08000100), plain),
         "    g_cpu.R[14] = 0x08000104u;\n"
         "    g_cpu.R[15] = 0x08000400u;\n"
         "    _cyc_08000100 += (uint32_t)g_runtime_waits.n32[8] + (uint32_t)g_runtime_waits.s32[8];\n"
         "    runtime_call_push_return(0x08000104u);\n"
         "    runtime_tick_carry(_cyc_08000100, 0x08000100u);\n"
         "    _cyc_08000100 = 0u;\n"
         "    runtime_dispatch(0x08000400u);\n"
         "    if (g_cpu.R[15] != 0x08000104u) { runtime_call_cancel_return(0x08000104u); return; }\n"},
        {"BL by name", from(branch_body(decode_arm(0xEB0000BE, 0x08000100), with_names), "    fn_"),
         "    fn_08000400();\n"
         "    if (g_cpu.R[15] != 0x08000104u) { runtime_call_cancel_return(0x08000104u); return; }\n"},
        {"MOV LSL #4 setup", lower_operand2(decode_arm(0xE1A00201, 0x08000100), plain, "").setup,
         "uint32_t _rm_08000100 = g_cpu.R[1];\n"
         "uint32_t _op2_08000100;\n"
         "uint32_t _co_08000100;\n"
         "_op2_08000100 = _rm_08000100 << 4;\n"
         "_co_08000100 = (_rm_08000100 >> 28) & 1u;\n"},
        {"LSL by register chain", lower_operand2(decode_arm(0xE1A00211, 0x08000100), plain, "").setup,
         "uint32_t _rm_08000100 = g_cpu.R[1];\n"
         "uint32_t _op2_08000100;\n"
         "uint32_t _co_08000100;\n"
         "uint32_t _cnt_08000100 = (g_cpu.R[2]) & 0xFFu;\n"
         "if (_cnt_08000100 == 0)      { _op2_08000100 = _rm_08000100; _co_08000100 = cpsr_c(); }\n"
         "else if (_cnt_08000100 < 32) { _op2_08000100 = _rm_08000100 << _cnt_08000100; _co_08000100 = "
         "(_rm_08000100 >> (32u - _cnt_08000100)) & 1u; }\n"
         "else if (_cnt_08000100 == 32){ _op2_08000100 = 0u; _co_08000100 = _rm_08000100 & 1u; }\n"
         "else" + eight + "{ _op2_08000100 = 0u; _co_08000100 = 0u; }\n"},
        {"ASR by register chain", from(lower_operand2(decode_arm(0xE1A00251, 0x08000100), plain, "").setup, "else if (_cnt_08000100 < 32)"),
         "else if (_cnt_08000100 < 32) { _op2_08000100 = (uint32_t)((int32_t)_rm_08000100 >> _cnt_08000100); "
         "_co_08000100 = (_rm_08000100 >> (_cnt_08000100 - 1u)) & 1u; }\n"
         "else" + eight + "{ _op2_08000100 = (_rm_08000100 & 0x80000000u) ? 0xFFFFFFFFu : 0u; _co_08000100 = "
         "(_rm_08000100 >> 31) & 1u; }\n"},
        {"ROR by register chain", from(lower_operand2(decode_arm(0xE1A00271, 0x08000100), plain, "").setup, "else {"),
         "else { uint32_t _n = _cnt_08000100 & 31u; if (_n == 0) { _op2_08000100 = _rm_08000100; _co_08000100 = "
         "(_rm_08000100 >> 31) & 1u; } else { _op2_08000100 = (_rm_08000100 >> _n) | (_rm_08000100 << (32u - _n)); "
         "_co_08000100 = (_op2_08000100 >> 31) & 1u; } }\n"},
        {"form A", lines(dp_body(decode_arm(0xE25EF004, 0x08000100)), 3, 6),
         "    if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {\n"
         "        _cyc_08000100 += runtime_exception_return_refill(_r_08000100);\n"
         "        runtime_tick(_cyc_08000100);\n"
         "        runtime_exception_return(_r_08000100);\n"
         "        return;\n"
         "    }\n"},
        {"Thumb SWI", lines(lower(decode_thumb(0xDF0B, 0x08000100)), 3, 2),
         "    g_cpu.R[15] = 0x08000102u;\n    TOLVANE_TAIL_SWI(0x0000000Bu);\n"},
        {"ARM SWI", lines(lower(decode_arm(0xEF0B0000, 0x08000100)), 3, 2),
         "    g_cpu.R[15] = 0x08000104u;\n    TOLVANE_TAIL_SWI(0x000B0000u);\n"},
        {"condition EQ", lines(lower(decode_arm(0x00810002, 0x03000000)), 3, 1), "    if (((g_cpu.cpsr & 0x40000000u) != 0u)) {\n"},
        {"condition LE", lines(lower(decode_arm(0xD0810002, 0x03000000)), 3, 1), "    if (!(((g_cpu.cpsr & 0x40000000u) == 0u) && ((((g_cpu.cpsr >> 31) ^ (g_cpu.cpsr >> 28)) & 1u) == 0u))) {\n"},
        {"NV frame", lower(decode_arm(0xF0810002, 0x08000100)),
         "    /* cond NV: never executes */\n"
         "    g_cpu.R[15] = 0x08000100u;\n"
         "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
         "    g_cpu.R[15] = 0x08000104u;\n"
         "    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);\n"},
        {"undefined, unconditional", lower(decode_arm(0xE7F000F0, 0x08000100)),
         "    /* undefined instruction at 0x8000100 */\n"
         "    runtime_unimplemented_op(\"undefined\", 0x08000100u);\n"
         "    return;\n"},
    };
    // Every row is compared even after one fails, so a change to a shared piece of text shows all
    // the forms it touches in a single run.
    for (const Golden& g : table) EXPECT_EQ(g.produced, g.expected) << g.what;
}

TEST(EmitterText, LdrRotatesAndConditionalUndefinedIsSkippedWhenItFails) {
    // Loads r0 from the address in r1, with the code in IWRAM so that no wait term clutters the
    // text.
    const std::string ldr = lower(decode_arm(0xE5910000, 0x03000000));
    // An unaligned word load reads the aligned word and rotates it: for an address ending in 1 the
    // rotation is 8, so the result is (_w >> 8) | (_w << 24). The zero case is tested apart
    // because 32 - 0 would shift a 32-bit value by 32, which C++ leaves undefined.
    EXPECT_NE(ldr.find("    { uint32_t _w = bus_read_u32(_ea_03000000 & ~3u); uint32_t _rot = (_ea_03000000 & 3u) * "
                       "8u; _v_03000000 = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }\n"),
              std::string::npos)
        << ldr;
    // A failed condition skips an undefined word: the report sits inside the condition block.
    const std::string undefined = lower(decode_arm(0x17F000F0, 0x03000000));
    // The unconditional form in the golden table has no frame, since nothing follows its report.
    // Here the frame and the closing lines must remain: when NE fails, the instruction still moves
    // the pc on by 4 and costs its one cycle.
    EXPECT_EQ(undefined,
              "    g_cpu.R[15] = 0x03000000u;\n"
              "    if (runtime_frame_enter()) return;\n"
              "    uint32_t _cyc_03000000 = 1u;\n"
              "    if (((g_cpu.cpsr & 0x40000000u) == 0u)) {\n"
              "        /* undefined instruction at 0x3000000 */\n"
              "        runtime_unimplemented_op(\"undefined\", 0x03000000u);\n"
              "        return;\n"
              "    }\n"
              "    g_cpu.R[15] = 0x03000004u;\n"
              "    runtime_tick(_cyc_03000000);\n");
}

TEST(EmitterText, RamFormGuardsAndHookedEntries) {
    // mov r1, #0x10 (live immediate, masked guard); add r0, r1, r2 (plain guard)
    const std::vector<uint8_t> image = arm_image({0xE3A01010, 0xE0810002});
    // Two ARM words, eight bytes. The end address is exclusive, and it is also where the
    // fall-through checked further down must go.
    FoundFunction f = function_at(0x03000000, 0x03000008, 0);
    const std::string text = emit_function(f, image.data(), image.size(), 0x03000000, nullptr, nullptr, nullptr, true, false);
    // The mask leaves out the low twelve bits, the immediate and its rotation. A program that
    // patches 0xE3A01010 to 0xE3A01020 still passes the guard, while 0xE3A02010, which changes the
    // register, fails it. On failure the pc is set to this instruction and dispatched, so the
    // changed code runs some other way.
    EXPECT_NE(text.find("    if (!runtime_native_ram_instruction_matches_masked(_ram_base + 0u, 0xE3A01010u, 4u, "
                        "0xFFFFF000u)) {\n        g_cpu.R[15] = _ram_base + 0u;\n        TOLVANE_TAIL_DISPATCH(_ram_base + "
                        "0u);\n    }\n"),
              std::string::npos)
        << text;
    // The other half of the masked guard: since the immediate may have changed, its value must be
    // read from guest memory at run time. A constant in the text here would keep using the old
    // operand.
    EXPECT_NE(text.find("_r_03000000 = runtime_native_arm_immediate(((_ram_base + 0u) + 0x00000000u));"), std::string::npos)
        << text;
    // ADD with a register operand has nothing to be read live, so its guard compares the whole
    // word and any change sends it to the dispatcher.
    EXPECT_NE(text.find("    if (!runtime_native_ram_instruction_matches(_ram_base + 4u, 0xE0810002u, 4u)) {\n"
                        "        g_cpu.R[15] = _ram_base + 4u;\n        TOLVANE_TAIL_DISPATCH(_ram_base + 4u);\n    }\n"),
              std::string::npos);
    // Neither instruction branches, so the text ends by dispatching to the address after them,
    // again relative to _ram_base and not to the address it was emitted for.
    EXPECT_NE(text.find("    g_cpu.R[15] = _ram_base + 8u;\n    TOLVANE_TAIL_DISPATCH(_ram_base + 8u);\n"), std::string::npos);

    // Sixteen copies of ADD r0, r1, r2 fill the 0x20 bytes of the function below, so both hooked
    // Thumb addresses fall on real instructions.
    const std::vector<uint8_t> thumb = thumb_image(std::vector<uint16_t>(16, 0x1888));
    FoundFunction t = function_at(0x03000000, 0x03000020, 1);
    // Two Thumb keys, given out of address order, and one ARM key inside the same range. The
    // expected switch lists the Thumb ones in ascending order, and the ARM one must not appear
    // because the function is Thumb.
    const EmitKeySet hooked = {(uint64_t(0x03000010) << 1) | 1, (uint64_t(0x03000004) << 1) | 1,
                               uint64_t(0x03000008) << 1};
    const std::string hooks =
        emit_function(t, thumb.data(), thumb.size(), 0x03000000, nullptr, nullptr, &hooked, true, false);
    // With _ram_base and the emitted address both 0x03000000, a resume at 0x03000010 makes
    // _native_entry 0x03000010 and asks that entry's hook; with no resume pending it is the start
    // of the function. A hook that takes the call must clear the resume address before returning,
    // or the next function entered would read it as its own.
    EXPECT_NE(hooks.find("    const uint32_t _native_entry = _ram_base + (g_runtime_resume_pc ? g_runtime_resume_pc - "
                         "0x03000000u : 0u);\n    switch (_native_entry) {\n    case 0x03000004u:\n    case 0x03000010u:\n"
                         "        if (gba_mod_function_entry(_native_entry, 1u, &g_cpu)) {\n"
                         "            g_runtime_resume_pc = 0u; return;\n        }\n        break;\n    default: break;\n    }\n"
                         "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);\n"),
              std::string::npos)
        << hooks;
    EXPECT_EQ(hooks.find("0x03000008u:"), std::string::npos);
}

// Checks the order of the parts of a fixed-address function: the resume switch first, then the
// entry hooks, then the batched form, then the ordinary frames. A resume jumps over the hooks, so
// that continuing in the middle of a function isn't taken for a new call.
TEST(EmitterText, ResumeSwitchEntryHooksAndFallThrough) {
    const std::vector<uint8_t> image = arm_image({0xE0810002, 0xE0810002, 0xE0810002});
    FoundFunction f = function_at(0x08000000, 0x0800000C, 0);
    // Given out of address order on purpose; the switch is expected to keep the order of this
    // list.
    f.resume_points = {0x08000008, 0x08000004};
    // Mode bit 0 marks this as an ARM key, and it names the function's own entry, so the hook call
    // appears in the head below.
    const EmitKeySet hooked = {uint64_t(0x08000000) << 1};
    const std::string text =
        emit_function(f, image.data(), image.size(), 0x08000000, nullptr, nullptr, &hooked, false, false);
    // The resume address is copied and cleared before the switch, so it is used once even when no
    // case matches it. The 12u given to the batch check is the byte length of the three ARM words.
    const std::string head =
        "    __attribute__((unused)) uint32_t _batch;\n"
        "    __attribute__((unused)) int64_t _room;\n"
        "    __attribute__((unused)) uint32_t _df0, _df1, _df2, _df3, _dfp = 0u;\n"
        "    if (g_runtime_resume_pc) {\n"
        "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n"
        "        switch (_resume) {\n"
        "        case 0x08000008u: goto L_08000008;\n"
        "        case 0x08000004u: goto L_08000004;\n"
        "        default: break;\n"
        "        }\n    }\n"
        "    if (gba_mod_function_entry(0x08000000u, 0u, &g_cpu)) return;\n"
        "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000000u);\n"
        "    if (runtime_batch_ready(0x08000000u, 12u, &_room)) {\n";
    // Compared as a prefix, so nothing may be emitted ahead of these lines or between them.
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Resume entries land in the ordinary frames; the batched form, one
    // stretch of constant cycles, leaves to the first one (B_) when the
    // stretch does not fit the room.
    EXPECT_NE(text.find("    }\nL_08000004:\n    /* 08000004"), std::string::npos);
    // Undoing the batch has to come before the jump: the ordinary frames charge their cycles
    // themselves, starting again from the first instruction.
    EXPECT_NE(text.find("        { runtime_batch_break_off(_batch); goto B_08000000; }\n"), std::string::npos);
    // The B_ label stands right at the first instruction's ordinary frame, after the brace that
    // closes the batched form. Leaving the batch and failing the batch check thus continue at the
    // same place.
    EXPECT_NE(text.find("    }\nB_08000000:\n    /* 08000000"), std::string::npos);
    // Taken from the very end of the text: the last instruction doesn't branch, so the function
    // has to hand over at 0x0800000C, the first address past it.
    const std::string tail = "    /* fall-through to 0x0800000C */\n    g_cpu.R[15] = 0x0800000Cu;\n"
                             "    TOLVANE_TAIL_DISPATCH(0x0800000Cu);\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // Without resume points: no switch, only the entry-hook line before the run.
    f.resume_points.clear();
    // The null in place of the hooked set removes the gba_mod_function_entry line, while the
    // general entry-hook line stays.
    const std::string bare = emit_function(f, image.data(), image.size(), 0x08000000, nullptr, nullptr, nullptr, false, false);
    const std::string bare_head = "    __attribute__((unused)) uint32_t _batch;\n"
                                  "    __attribute__((unused)) int64_t _room;\n"
                                  "    __attribute__((unused)) uint32_t _df0, _df1, _df2, _df3, _dfp = 0u;\n"
                                  "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000000u);\n"
                                  "    if (runtime_batch_ready(0x08000000u, 12u, &_room)) {\n";
    EXPECT_EQ(bare.substr(0, bare_head.size()), bare_head);
    // Searches the whole text, not just the head, so no other part may read the resume address
    // when there are no resume points.
    EXPECT_EQ(bare.find("g_runtime_resume_pc"), std::string::npos);
}

TEST(EmitterText, RefusalTexts) {
    // Live immediates exist only in the relocatable form, so this context starts from a RAM one
    // and sets the flag on top.
    EmitContext live = ram_context(0x03000000);
    live.live_immediate = 1;
    // The instruction is kept decoded, so the loop below can pair each one with its own context
    // and with the exact message it must give.
    struct Refusal {
        const char* what;
        DecodedInstruction insn;
        EmitContext context;
        const char* text;
    };
    EmitContext region;
    region.region_mode = 1;
    // An ordinary RAM context for 0x03000000. The rows using it pass instructions at 0x06000000
    // and 0x02000000, which is what gets them refused.
    EmitContext elsewhere = ram_context(0x03000000);
    // The live rows each break one condition: flags are set, a condition is present, the base
    // register is the pc, the operand is a register, or the code is Thumb. The region rows show
    // that multiplies, writes to the pc and block transfers are not accepted there.
    const std::vector<Refusal> table = {
        {"MOVS live", decode_arm(0xE3B01010, 0x03000000), live, kLiveImmediateRefusal},
        {"MOVNE live", decode_arm(0x13A01010, 0x03000000), live, kLiveImmediateRefusal},
        {"ADD r1, pc live", decode_arm(0xE28F1010, 0x03000000), live, kLiveImmediateRefusal},
        {"register operand live", decode_arm(0xE1A01002, 0x03000000), live, kLiveImmediateRefusal},
        {"Thumb live", decode_thumb(0x2110, 0x03000000), live, kLiveImmediateRefusal},
        {"RAM form in VRAM", decode_arm(0xE0810002, 0x06000000), elsewhere, kPcBaseRefusal},
        {"RAM form across regions", decode_arm(0xE0810002, 0x02000000), elsewhere, kPcBaseRefusal},
        {"MUL in a region", decode_arm(0xE0000291, 0x08000000), region, kRegionShapeRefusal},
        {"MOV PC in a region", decode_arm(0xE1A0F000, 0x08000000), region, kRegionShapeRefusal},
        {"LDM in a region", decode_arm(0xE8900003, 0x08000000), region, kRegionShapeRefusal},
    };
    for (const Refusal& r : table) {
        // Reaching the line after the call means that nothing was thrown, which is reported as a
        // failure. The message must match the constant exactly, and an exception of another type
        // is not caught here and fails the test.
        try {
            emit_instruction(r.insn, r.context, nullptr);
            ADD_FAILURE() << r.what << " was not refused";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), r.text) << r.what;
        }
    }
    // The accepted neighbours of refused rows. 0xE3A01010 differs from the refused 0xE3B01010 only
    // in the bit that sets flags, and the ADD on the next line differs from the refused one only
    // in its base register, r2 in place of the pc.
    EXPECT_NO_THROW(emit_instruction(decode_arm(0xE3A01010, 0x03000000), live, nullptr));
    EXPECT_NO_THROW(emit_instruction(decode_arm(0xE2821010, 0x03000000), live, nullptr));
    EXPECT_NO_THROW(emit_instruction(decode_arm(0xE11F0000, 0x08000000), region, nullptr));  // TST, Rd field 15
    // No region shape falls to the unimplemented form, so the fourth refusal
    // has no reachable input; its text is fixed all the same.
    EXPECT_STREQ(kRegionLoweringRefusal, "Native-region instruction shape has no lowering");
}

TEST(EmitterText, RegionRewriteReplacesWholeTokensOnly) {
    EmitContext region;
    region.region_mode = 1;
    // ADDS r0, r0, #1. Flag setting, the tick and the wait table must all go through _region, and
    // the negative checks after them make sure that the ordinary frame entry and the instruction
    // trace are gone.
    const std::string adds = emit_instruction(decode_arm(0xE2900001, 0x08000200), region, nullptr);
    EXPECT_NE(adds.find("_region.cpu.arm_set_nzcv_add(_rn_08000200, 0x00000001u, _r_08000200);"), std::string::npos);
    EXPECT_NE(adds.find("    _region.runtime_tick(_cyc_08000200);\n"), std::string::npos);
    EXPECT_NE(adds.find("(uint32_t)_region.waits.s32[8]"), std::string::npos);
    EXPECT_EQ(adds.find("runtime_frame_enter"), std::string::npos);
    EXPECT_EQ(adds.find("insn_fp"), std::string::npos);
    // MOVS takes its carry from the shifter, so it needs the logic form of the flag helper and
    // reads the old carry. Both names must be rewritten in full.
    const std::string movs = emit_instruction(decode_arm(0xE1B00001, 0x08000200), region, nullptr);
    EXPECT_NE(movs.find("_region.cpu.arm_set_nzc_logic("), std::string::npos);
    EXPECT_NE(movs.find("_region.cpu.cpsr_c()"), std::string::npos);
    // arm_set_nz is also the beginning of arm_set_nzc_logic, so a replacement that matched
    // prefixes would be easy to get wrong here; the shorter call must not appear.
    EXPECT_EQ(movs.find("_region.cpu.arm_set_nz("), std::string::npos);
    const std::string strb = emit_instruction(decode_arm(0xE5C30000, 0x08000200), region, nullptr);
    // Guest registers keep their ordinary g_cpu name inside a region; only helpers, waits and bus
    // accesses are redirected.
    EXPECT_NE(strb.find("g_cpu.R[3]"), std::string::npos);
    EXPECT_EQ(strb.find("runtime_trace_event"), std::string::npos);
    EXPECT_NE(strb.find("_region.bus_write_u8("), std::string::npos);
    // The range check names the address, a width of 1 and a write. If it fails, the region commits
    // what it has done and leaves by the goto. The label prints the address without its leading
    // zero, and whatever defines that label must spell it the same way.
    EXPECT_NE(strb.find("if (!_region.memory_range(_ea_08000200, 1u, true)) { _region.commit(); goto NR_REF_8000200; }"),
              std::string::npos);
}

TEST(EmitterText, AppendfThrowsOnAFormattingError) {
    std::string out = "kept";
    // 0xD800 is half of a surrogate pair and encodes no character by itself, so converting it with
    // %ls makes the formatting call report an error instead of a length.
    const wchar_t unencodable[] = {wchar_t(0xD800), 0};
    EXPECT_THROW(appendf(out, "%ls", unencodable), std::runtime_error);
    // An error must leave the text as it was, with no partial output appended after the earlier
    // contents.
    EXPECT_EQ(out, "kept");
    // The 701 characters of the result must arrive whole and after the existing text, however much
    // room the formatting starts out with.
    const std::string long_text(700, 'x');
    appendf(out, "%s!", long_text.c_str());
    EXPECT_EQ(out, "kept" + long_text + "!");
}

// The disassembly comment of every Thumb halfword and of many ARM words never
// closes its comment early.
TEST(EmitterText, CommentsNeverHoldCommentClose) {
    std::vector<uint16_t> all(65536);
    // The counter is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and the loop
    // would never end.
    for (uint32_t i = 0; i < 65536; ++i) all[i] = uint16_t(i);
    const std::vector<uint8_t> thumb = thumb_image(all);
    FoundFunction t = function_at(0x08000000, 0x08000000 + 2 * 65536, 1);
    // All halfwords are emitted as one function, undefined ones and branches included, so the text
    // has a comment for each possible Thumb encoding.
    const std::string thumb_text = emit_function(t, thumb.data(), thumb.size(), 0x08000000, nullptr, nullptr, nullptr, false, false);
    // A fixed seed gives the same words on every run, so a failing comment can be reproduced.
    // Trying all 32-bit words would take far too long.
    std::mt19937 random(12345);
    std::vector<uint32_t> words(65536);
    for (uint32_t& w : words) w = random();
    const std::vector<uint8_t> arm = arm_image(words);
    FoundFunction a = function_at(0x08000000, 0x08000000 + 4 * 65536, 0);
    const std::string arm_text = emit_function(a, arm.data(), arm.size(), 0x08000000, nullptr, nullptr, nullptr, false, false);
    for (const std::string* text : {&thumb_text, &arm_text}) {
        size_t comments = 0;
        // Searching again from at + 1 visits every comment opener that has at least four spaces
        // before it, whichever part of the function it belongs to.
        for (size_t at = text->find("    /* "); at != std::string::npos; at = text->find("    /* ", at + 1)) {
            const size_t line_end = text->find('\n', at);
            const std::string line = text->substr(at, line_end - at);
            const size_t close = line.find("*/");
            // find() returns the first close, so demanding it in the last two characters rules out
            // an earlier one, which would turn the rest of the line into code. A line with no
            // close fails as well, because npos is not that position.
            ASSERT_EQ(close, line.size() - 2) << line;
            ++comments;
        }
        // Guards against a loop that found little or nothing to check: there must be more comments
        // than the 65536 instructions in each text.
        EXPECT_GT(comments, 65536u);
    }
}

}  // namespace
