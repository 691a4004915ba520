// Layout of emitted functions (ranges, return sites, native regions), the LR
// liveness walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "armv4t/arm_codegen/function_emitter.hpp"
#include "guest_code.hpp"
#include "armv4t/arm_codegen/lowering.hpp"

namespace {

using namespace armv4t;

constexpr uint32_t kAdd = 0xE0810002;   // add r0, r1, r2
constexpr uint32_t kMul = 0xE0000291;   // mul r0, r1, r2

using codegen_test::arm_image;
using codegen_test::thumb_image;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

FoundFunction arm_function(uint32_t entry, uint32_t end) {
    FoundFunction f;
    f.entry = entry;
    f.end = end;
    return f;
}

std::string emit(const FoundFunction& f, const std::vector<uint8_t>& image, bool native_regions = false) {
    return emit_function(f, image.data(), image.size(), 0x08000000, nullptr, nullptr, nullptr, false, native_regions);
}

TEST(FunctionLayout, TouchingChunksMergeAndOneResumePointWrapsEveryFrame) {
    const std::vector<uint8_t> image = arm_image(std::vector<uint32_t>(0x50, kAdd));
    FoundFunction f = arm_function(0x08000100, 0x08000120);
    f.chunks = {{0x08000120, 0x08000140}};
    std::string text = emit(f, image);
    EXPECT_EQ(count(text, "/* fall-through to"), 1u);
    EXPECT_EQ(count(text, "TOLVANE_TAIL_DISPATCH(0x08000140u);"), 1u);
    // Cartridge code wraps every frame: its batched form jumps into the
    // ordinary one. The sixteen adds are one batched run of sixteen frames,
    // a stretch of constant cycles in its untested form, which tests its
    // room once for all sixteen and otherwise leaves to the ordinary frames.
    EXPECT_EQ(count(text, "runtime_batch_ready(0x08000100u, 64u,"), 1u);
    EXPECT_EQ(count(text, "    {\n"), 2 * 16u);
    EXPECT_EQ(count(text, "{ runtime_batch_break_off(_batch); goto B_08000100; }"), 1u);
    EXPECT_EQ(count(text, "if (!runtime_batch_full(_batch + (16u + 16u * (uint32_t)g_runtime_waits.s32[8]), _room)) {"), 1u);

    f.chunks = {{0x08000110, 0x08000130}, {0x08000138, 0x08000140}};  // overlap extends, a gap does not merge
    f.resume_points = {0x08000104};
    text = emit(f, image);
    EXPECT_EQ(count(text, "/* fall-through to"), 2u);
    EXPECT_EQ(count(text, "TOLVANE_TAIL_DISPATCH(0x08000130u);"), 1u);
    EXPECT_EQ(count(text, "    {\n"), 2 * 14u);  // 12 + 2 instructions, each ordinary and untested
    EXPECT_EQ(count(text, "if (!runtime_batch_full(_batch + (12u + 12u * (uint32_t)g_runtime_waits.s32[8]), _room)) {"), 1u);
    EXPECT_EQ(count(text, "if (!runtime_batch_full(_batch + (2u + 2u * (uint32_t)g_runtime_waits.s32[8]), _room)) {"), 1u);
    // Two runs, each entered at its start only: a stretch takes no group
    // entry inside it, and no instruction counts itself.
    EXPECT_EQ(count(text, "runtime_batch_ready("), 2u);
    EXPECT_EQ(count(text, "if (runtime_batch_full(_batch, _room))"), 0u);
    EXPECT_EQ(count(text, "    /* 0800"), 14u);

    // A range past the end of the image stops at its last whole instruction
    // and still falls through to its end.
    const std::vector<uint8_t> short_image = arm_image({kAdd, kAdd});
    text = emit(arm_function(0x08000000, 0x08000010), short_image);
    EXPECT_EQ(count(text, "    /* 0800"), 2u);
    EXPECT_NE(text.find("TOLVANE_TAIL_DISPATCH(0x08000010u);"), std::string::npos);
}

// Loads from fixed cartridge addresses stay inside a batched run, read from
// cartridge ROM with the pc of the load; anything else pc-relative ends the
// run.
TEST(FunctionLayout, CartridgeLiteralLoadsStayInsideTheRun) {
    struct Case {
        uint32_t word;
        bool literal;
    } cases[] = {
        {0xE59F00B4, true},   // ldr r0, [pc, #0xB4]: 0x080000BC-BF, just below the GPIO port
        {0xE59F00B6, false},  // ldr r0, [pc, #0xB6]: 0x080000BE-C1, across its start
        {0xE5DF00C3, false},  // ldrb r0, [pc, #0xC3]: 0x080000CB, its last byte
        {0xE5DF00C4, true},   // ldrb r0, [pc, #0xC4]: 0x080000CC, past it
        {0xE1DF0BB8, false},  // ldrh r0, [pc, #0xB8]: 0x080000C0
        {0xE51F0010, false},  // ldr r0, [pc, #-16]: below the cartridge
        {0xE5BF0004, false},  // ldr r0, [pc, #4]!: writeback
        {0xE79F0001, false},  // ldr r0, [pc, r1]: register offset
        {0xE58F0004, false},  // str r0, [pc, #4]
    };
    for (const Case& c : cases) {
        const DecodedInstruction insn = decode_arm(c.word, 0x08000000);
        EXPECT_EQ(rom_literal_load(insn), c.literal) << std::hex << c.word;
        EXPECT_EQ(batch_eligible(insn), c.literal) << std::hex << c.word;
    }
    // Thumb: ldr r0, [pc, #4] at 0x08000002 reads (0x08000006 & ~3) + 4.
    EXPECT_TRUE(rom_literal_load(decode_thumb(0x4801, 0x08000002)));
    // In a run: add; ldr r0, [pc, #4]; add; add is one run, and the load reads
    // ROM with the pc its ordinary form gives the bus, or leaves the run.
    const std::vector<uint8_t> image = arm_image({kAdd, 0xE59F0004, kAdd, kAdd});
    const std::string text = emit(arm_function(0x08000000, 0x08000010), image);
    EXPECT_EQ(count(text, "runtime_batch_ready("), 1u);
    EXPECT_EQ(count(text, "runtime_batch_ready(0x08000000u, 16u,"), 1u);
    EXPECT_NE(text.find("const RuntimeBatchAccess _x = runtime_batch_ldr_pool(_ea_08000004, 0x08000004u, 0u); "
                        "if (!runtime_batch_taken(_x)) { runtime_batch_break_off(_batch); goto B_08000004; }"),
              std::string::npos);
}

TEST(FunctionLayout, ConstantStretchSetsOnlyTheFlagsReadInsideOrLeftAtItsEnd) {
    // adds r0,r0,r1; lsls r4,r0,#2; adcs r2,r3; eors r1,r4; subs r3,#1: the
    // subs sets all four flags at the end, the adcs reads the C of the lsls,
    // and nothing reads what the adds, adcs and eors set. The ordinary form
    // sets every instruction's flags.
    const std::vector<uint8_t> image = thumb_image({0x1840, 0x0084, 0x415A, 0x4061, 0x3B01});
    FoundFunction f = arm_function(0x08000000, 0x0800000A);
    f.mode = 1;
    const std::string text = emit(f, image);
    EXPECT_EQ(count(text, "if (!runtime_batch_full(_batch + (5u + 5u * (uint32_t)g_runtime_waits.s16[8]), _room)) {"), 1u);
    EXPECT_EQ(count(text, "arm_set_nzcv_add(_rn_08000000"), 1u);
    EXPECT_EQ(count(text, "arm_set_nzc_logic(_r_08000002"), 2u);
    EXPECT_EQ(count(text, "arm_set_nzcv_adc(_rn_08000004"), 1u);
    EXPECT_EQ(count(text, "arm_set_nzc_logic(_r_08000006"), 1u);
    EXPECT_EQ(count(text, "arm_set_nzcv_sub(_rn_08000008"), 2u);
}

// A Thumb BL pair to a known piece calls it directly while LR holds what the
// first half set, and a fall-through into a known entry tail-calls it; without
// the names both dispatch.
TEST(FunctionLayout, KnownPiecesAreCalledDirectly) {
    // 0: bl 0x08000100 (0xF000, 0xF87E); 4: movs r0, #0; the piece ends at 6.
    const std::vector<uint8_t> image = thumb_image({0xF000, 0xF87E, 0x2000});
    FoundFunction f = arm_function(0x08000000, 0x08000006);
    f.mode = 1;
    const EmitNames names = {{(uint64_t(0x08000100) << 1) | 1u, "fn_callee"},
                             {(uint64_t(0x08000006) << 1) | 1u, "fn_next"},
                             {uint64_t(0x08000006) << 1, "fn_arm_next"}};
    const std::string named =
        emit_function(f, image.data(), image.size(), 0x08000000, &names, nullptr, nullptr, false, false);
    // The call of the batched run and of the ordinary form.
    EXPECT_EQ(count(named, "if (_blt_08000002 == 0x08000100u) fn_callee(); else runtime_dispatch(_blt_08000002);"), 2u)
        << named;
    EXPECT_EQ(count(named, "TOLVANE_TAIL_CALL(fn_next);"), 1u);
    EXPECT_EQ(count(named, "TOLVANE_TAIL_DISPATCH("), 0u);
    const std::string plain = emit(f, image);
    EXPECT_EQ(count(plain, "runtime_dispatch(_blt_08000002);"), 2u);
    EXPECT_EQ(count(plain, "fn_callee") + count(plain, "fn_next"), 0u);
    EXPECT_EQ(count(plain, "TOLVANE_TAIL_DISPATCH(0x08000006u);"), 1u);
}

TEST(FunctionLayout, FileVariantWritesTheStaticForm) {
    const std::vector<uint8_t> image = arm_image({kAdd, kAdd});
    const FoundFunction f = arm_function(0x08000000, 0x08000008);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(emit_function_to_file(file, f, image.data(), image.size(), 0x08000000, nullptr, nullptr, nullptr, false));
    std::rewind(file);
    std::string written;
    for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) written += char(ch);
    std::fclose(file);
    EXPECT_EQ(written, emit(f, image));
}

struct ReturnSiteCase {
    const char* what;
    std::vector<uint32_t> words;
    uint32_t end;
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
    bool return_site;
};

TEST(FunctionLayout, BxReturnSites) {
    const uint32_t pop_r3 = 0xE8BD0008, bx_r3 = 0xE12FFF13, bx_r12 = 0xE12FFF1C;
    const std::vector<ReturnSiteCase> table = {
        {"pop r3; bx r3 in the entry's range", {pop_r3, bx_r3}, 0x08000008, {}, true},
        {"pop r3 ending an earlier range", {pop_r3, kAdd, bx_r3}, 0x08000004, {{0x08000008, 0x0800000C}}, false},
        {"mov r12, lr; bx r12", {0xE1A0C00E, bx_r12}, 0x08000008, {}, true},
        {"movne r12, lr; bx r12", {0x11A0C00E, bx_r12}, 0x08000008, {}, false},
        {"mov r12, lr; add r12...; bx r12", {0xE1A0C00E, 0xE28CC001, bx_r12}, 0x0800000C, {}, false},
        {"bx r3 alone", {kAdd, bx_r3}, 0x08000008, {}, false},
    };
    for (const ReturnSiteCase& c : table) {
        const std::vector<uint8_t> image = arm_image(c.words);
        FoundFunction f = arm_function(0x08000000, c.end);
        f.chunks = c.chunks;
        const std::string text = emit(f, image);
        // Every form of the BX (batched and ordinary) tests the return stack, or none.
        const size_t tests = count(text, "if (runtime_call_should_return(g_cpu.R[15])) return;");
        EXPECT_EQ(tests, c.return_site ? count(text, "TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(") : 0u) << c.what << "\n" << text;
        EXPECT_EQ(tests != 0, c.return_site) << c.what;
    }
}

// A call or a return ends a batched run, charging it and handing its checks
// over to where it lands; its ordinary form's tick carries what a run before
// it handed over. A run that falls into one it cannot hold (a conditional
// BX) hands them over to it.
TEST(FunctionLayout, RunsHandTheirChecksAcrossCallsAndReturns) {
    // adds; adds; bl 0x08000100 (two halves); adds; adds; bx lr; adds; adds; svc 0
    const std::vector<uint8_t> image =
        thumb_image({0x3001, 0x3001, 0xF000, 0xF87C, 0x3001, 0x3001, 0x4770, 0x3001, 0x3001, 0xDF00});
    FoundFunction f = arm_function(0x08000000, 0x08000014);
    f.mode = 1;
    const std::string text = emit(f, image);
    EXPECT_EQ(count(text, "runtime_batch_ready("), 3u) << text;
    EXPECT_EQ(count(text, "_batch += _cyc_08000006; runtime_batch_leave_across(_batch, _cyc_08000006, _room);"), 1u);
    EXPECT_EQ(count(text, "_batch += _cyc_0800000C; runtime_batch_leave_across(_batch, _cyc_0800000C, _room);"), 1u);
    EXPECT_EQ(count(text, "runtime_tick_carry(_cyc_08000006, 0x08000006u);"), 1u);
    EXPECT_EQ(count(text, "runtime_tick_carry(_cyc_0800000C, 0x0800000Cu);"), 1u);
    EXPECT_EQ(count(text, "runtime_batch_hand_over("), 0u);
    // After the batched call returns: on past the run, to the next one.
    EXPECT_NE(text.find("if (g_cpu.R[15] != 0x08000008u) { runtime_call_cancel_return(0x08000008u); return; }\n"
                        "    goto E_08000000;\n"),
              std::string::npos);

    const std::vector<uint8_t> arm = arm_image({kAdd, kAdd, 0x112FFF1E, kAdd});  // add; add; bxne lr; add
    const std::string conditional = emit(arm_function(0x08000000, 0x08000010), arm);
    EXPECT_EQ(count(conditional, "        runtime_batch_charge(_batch);\n        runtime_batch_hand_over(0x08000008u);\n"),
              1u)
        << conditional;
    EXPECT_EQ(count(conditional, "runtime_tick_carry(_cyc_08000008, 0x08000008u);"), 1u);
}

TEST(FunctionLayout, BackwardTargetsGetLabelsAndForwardBranchesDispatch) {
    // 0: add; 4: b 0 (backward, local); 8: b 0x10 (forward, dispatch); c: add; 10: add
    const std::vector<uint8_t> image = arm_image({kAdd, 0xEAFFFFFD, 0xEA000000, kAdd, kAdd});
    const std::string text = emit(arm_function(0x08000000, 0x08000014), image);
    EXPECT_NE(text.find("L_08000000:\n"), std::string::npos);
    EXPECT_NE(text.find("    goto L_08000000;\n"), std::string::npos);
    EXPECT_EQ(text.find("L_08000010:"), std::string::npos);
    EXPECT_NE(text.find("    TOLVANE_TAIL_DISPATCH(0x08000010u);\n"), std::string::npos);
    // The add before the loop head is not an effect: the back-edge is idle.
    EXPECT_NE(text.find("    runtime_idle_backedge(0x08000000u);\n"), std::string::npos);
    // Five wrapped frames and one batched run, the add and the b: the forward
    // branch and the two adds behind it each stand alone.
    EXPECT_EQ(count(text, "    {\n"), 5u + 2u);
    EXPECT_NE(text.find("    if (runtime_batch_ready(0x08000000u, 8u, "), std::string::npos);
    // A run ends at a branch target: the forward b's target 0x08 splits the
    // loop body, so only the add at 0x08 and the bne form a run.
    const std::vector<uint8_t> into_loop = arm_image({0xEA000000, kAdd, kAdd, 0x1AFFFFFD});
    const std::string loop_text = emit(arm_function(0x08000000, 0x08000010), into_loop);
    EXPECT_EQ(count(loop_text, "    {\n"), 4u + 2u);
    EXPECT_EQ(count(loop_text, "if (runtime_batch_ready(0x08000008u, 8u, "), 1u);
    // A store between head and branch makes it an ordinary loop.
    const std::vector<uint8_t> busy = arm_image({0xE5810000, 0xEAFFFFFD});
    EXPECT_EQ(emit(arm_function(0x08000000, 0x08000008), busy).find("runtime_idle_backedge"), std::string::npos);
}

TEST(FunctionLayout, NativeRegionsOfFourToEightInstructions) {
    struct Case {
        size_t eligible;
        size_t regions;
    };
    for (const Case& c : {Case{3, 0}, Case{4, 1}, Case{9, 1}, Case{12, 2}}) {
        std::vector<uint32_t> words(c.eligible, kAdd);
        words.push_back(kMul);
        const std::vector<uint8_t> image = arm_image(words);
        const std::string text = emit(arm_function(0x08000000, 0x08000000 + 4 * uint32_t(words.size())), image, true);
        EXPECT_EQ(count(text, "runtime_native_region_begin(&_region,"), c.regions) << c.eligible;
        EXPECT_EQ(count(text, "NR_END_"), 2 * c.regions) << c.eligible;  // the goto and the label
        if (c.eligible == 12) {
            EXPECT_NE(text.find("runtime_native_region_begin(&_region,8u,0x08000000u,0u)"), std::string::npos);
            EXPECT_NE(text.find("runtime_native_region_begin(&_region,4u,0x08000020u,0u)"), std::string::npos);
        }
    }
}

struct LrCase {
    const char* what;
    std::vector<uint32_t> words;  // at 0x08000000
    uint32_t address;
    bool dead;
};

TEST(LrLiveness, VerdictTable) {
    const uint32_t mov_lr_r0 = 0xE1A0E000, bx_lr = 0xE12FFF1E;
    std::vector<uint32_t> long_run(300, kAdd);
    long_run.push_back(mov_lr_r0);
    std::vector<uint32_t> short_run(200, kAdd);
    short_run.push_back(mov_lr_r0);
    const std::vector<LrCase> table = {
        {"push {r4, lr}", {0xE92D4010, mov_lr_r0}, 0x08000000, false},
        {"bl first", {0xEB000010}, 0x08000000, true},
        {"blne first", {0x1B000010, mov_lr_r0}, 0x08000000, false},
        {"mov lr, r0 first", {mov_lr_r0}, 0x08000000, true},
        {"moveq lr, r0 is skipped", {0x01A0E000, mov_lr_r0}, 0x08000000, true},
        {"moveq lr, r0 then bx lr", {0x01A0E000, bx_lr}, 0x08000000, false},
        {"str lr", {0xE58DE000, mov_lr_r0}, 0x08000000, false},
        {"ldr lr", {0xE59DE000}, 0x08000000, true},
        {"loop back to a visited pc", {kAdd, 0xEAFFFFFD}, 0x08000000, true},
        {"beq to a write, falls into a read", {0x0A000000, bx_lr, mov_lr_r0}, 0x08000000, false},
        {"beq to a write, falls into a write", {0x0A000000, mov_lr_r0, mov_lr_r0}, 0x08000000, true},
        {"callee in IWRAM", {mov_lr_r0}, 0x03000000, false},
        {"200 steps, then a write", short_run, 0x08000000, true},
        {"over 256 steps without LR", long_run, 0x08000000, false},
        {"outside the image", {mov_lr_r0}, 0x08001000, false},
    };
    for (const LrCase& c : table) {
        const std::vector<uint8_t> image = arm_image(c.words);
        EXPECT_EQ(lr_dead_at(image.data(), image.size(), 0x08000000, c.address, false), c.dead) << c.what;
    }
    const std::vector<uint8_t> thumb = thumb_image({0xF000, 0xF810});  // bl pair
    EXPECT_TRUE(lr_dead_at(thumb.data(), thumb.size(), 0x08000000, 0x08000000, true));
    EXPECT_FALSE(lr_dead_at(nullptr, 0, 0x08000000, 0x08000000, true));
}

TEST(LrLiveness, NoReturnCallBecomesAJump) {
    // 0: bl 0x10; 4..c: add; 10: mov lr, r0 (the callee never returns through LR)
    const std::vector<uint8_t> image = arm_image({0xEB000002, kAdd, kAdd, kAdd, 0xE1A0E000});
    const std::string text = emit(arm_function(0x08000000, 0x08000004), image);
    EXPECT_NE(text.find("    g_cpu.R[14] = 0x08000004u;\n    g_cpu.R[15] = 0x08000010u;\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("runtime_call_push_return"), std::string::npos);
    EXPECT_NE(text.find("    TOLVANE_TAIL_DISPATCH(0x08000010u);\n"), std::string::npos);
}

}  // namespace
