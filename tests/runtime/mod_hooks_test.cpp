// Mod function-entry hooks: registration rules, enabling by name, and
// handlers that decline leaving no trace.
#include <gtest/gtest.h>

#include <string>

#include "runtime/cpu_state.hpp"
#include "runtime/mod_hooks.hpp"

namespace {

int g_declines = 0;
uint32_t g_r0_seen = 0;

bool declining(uint32_t, bool, GbaCpuState* cpu) {
    ++g_declines;
    cpu->R[0] = 0xBAD;
    return false;
}
bool replacing(uint32_t pc, bool thumb, GbaCpuState* cpu) {
    g_r0_seen = cpu->R[0];
    cpu->R[1] = pc | (thumb ? 1 : 0);
    return true;
}
bool other(uint32_t, bool, GbaCpuState*) { return true; }

// The registry is process-wide and never shrinks: one test walks through it.
TEST(ModHooks, RegistryRulesEnablingAndDispatch) {
    EXPECT_FALSE(gba_mod_hook_register(nullptr, 0x08000000, 0, other));
    EXPECT_FALSE(gba_mod_hook_register("", 0x08000000, 0, other));
    EXPECT_FALSE(gba_mod_hook_register("x", 0x08000000, 0, nullptr));
    EXPECT_FALSE(gba_mod_hook_register("x", 0x08000000, 2, other));
    EXPECT_FALSE(gba_mod_hook_register("x", 0x08000002, 0, other));  // ARM needs word alignment
    EXPECT_FALSE(gba_mod_hook_register("x", 0x08000001, 1, other));  // Thumb needs halfword alignment

    ASSERT_TRUE(gba_mod_hook_register("speed", 0x08000100, 1, declining));
    ASSERT_TRUE(gba_mod_hook_register("speed", 0x08000100, 1, replacing));
    EXPECT_TRUE(gba_mod_hook_register("speed", 0x08000100, 1, replacing));  // duplicate: kept once

    GbaCpuState cpu{};
    cpu.R[0] = 7;
    EXPECT_FALSE(gba_mod_function_entry(0x08000100, 1, &cpu));  // nothing enabled
    EXPECT_TRUE(gba_mod_hook_set_enabled("speed", true));
    EXPECT_TRUE(gba_mod_hook_set_enabled("speed", true));
    EXPECT_TRUE(gba_mod_hook_enabled("speed"));
    EXPECT_FALSE(gba_mod_hook_set_enabled("missing", true));

    uint64_t hits = gba_mod_hook_hits();
    EXPECT_TRUE(gba_mod_function_entry(0x08000101, 1, &cpu));
    EXPECT_EQ(g_declines, 1);
    EXPECT_EQ(g_r0_seen, 7u);  // the decliner's change was undone first
    EXPECT_EQ(cpu.R[0], 7u);
    EXPECT_EQ(cpu.R[1], 0x08000101u);
    EXPECT_EQ(gba_mod_hook_hits(), hits + 1);
    EXPECT_FALSE(gba_mod_function_entry(0x08000100, 0, &cpu));  // ARM at the same address
    EXPECT_FALSE(gba_mod_function_entry(0x08000100, 1, nullptr));

    EXPECT_TRUE(gba_mod_hook_set_enabled("speed", false));
    EXPECT_FALSE(gba_mod_hook_enabled("speed"));
    EXPECT_FALSE(gba_mod_function_entry(0x08000100, 1, &cpu));
    EXPECT_EQ(g_declines, 1);

    // 32 slots in all: two used, thirty more fit, the next is refused.
    static std::string names[31];
    for (int i = 0; i < 30; ++i) {
        names[i] = "filler" + std::to_string(i);
        ASSERT_TRUE(gba_mod_hook_register(names[i].c_str(), 0x08001000 + 4 * i, 0, other)) << i;
    }
    names[30] = "one-too-many";
    EXPECT_FALSE(gba_mod_hook_register(names[30].c_str(), 0x08002000, 0, other));

    gba_mod_hook_set_enabled("filler3", true);
    gba_mod_hook_disable_all();
    EXPECT_FALSE(gba_mod_hook_enabled("filler3"));
    EXPECT_FALSE(gba_mod_function_entry(0x0800100C, 0, &cpu));
}

}  // namespace
