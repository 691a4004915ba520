// The overlay source file: its fixed frame around the emitted body of the
// function the finder finds at the missed pc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "armv4t/arm_codegen/overlay_source.hpp"
#include "guest_code.hpp"

namespace {

using namespace armv4t;
using codegen_test::arm_image;
using codegen_test::thumb_image;

constexpr uint32_t kAdd = 0xE0810002;  // add r0, r1, r2

TEST(OverlaySource, FileFrameAroundTheBody) {
    // add r0, r1, r2; bx lr
    const std::vector<uint8_t> image = arm_image({kAdd, 0xE12FFF1E, kAdd, kAdd});
    uint32_t end = 0;
    const std::string text = build_overlay_source(0x08000000, false, image.data(), image.size(), 0x08000000, &end);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(end, 0x08000008u);
    const std::string head =
        "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n"
        "// function 0x08000000 mode=arm end=0x08000008\n"
        "#include \"overlay_runtime_arm.h\"\n\n"
        "#ifdef _WIN32\n#define OVL_DLLEXPORT __declspec(dllexport)\n#else\n"
        "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n#endif\n"
        "#ifdef __cplusplus\n#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n#else\n#define OVL_EXPORT OVL_DLLEXPORT\n"
        "#endif\n\n"
        "OVL_EXPORT uint32_t overlay_abi(void) { return 8u; }\n"
        "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { overlay_bind(cb); }\n\n"
        "OVL_EXPORT void func_08000000(void) {\n"
        "    __attribute__((unused)) uint32_t _batch;\n"  // add; bx lr is one batched run
        "    __attribute__((unused)) int64_t _room;\n"
        "    __attribute__((unused)) uint32_t _df0, _df1, _df2, _df3, _dfp = 0u;\n"
        "    if (g_runtime_resume_pc) {\n";  // the finder makes every later instruction a resume point
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("        case 0x08000004u: goto L_08000004;\n"), std::string::npos);
    // The function's own key is hooked; the body reaches everything by dispatch.
    EXPECT_NE(text.find("    if (gba_mod_function_entry(0x08000000u, 0u, &g_cpu)) return;\n"
                        "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000000u);\n"),
              std::string::npos);
    const std::string tail = "    TOLVANE_TAIL_DISPATCH(0x08000008u);\n}\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // Thumb: the comment names the state; no function in the other state.
    const std::vector<uint8_t> thumb = thumb_image({0x1888, 0x4770});  // add r0, r1, r2; bx lr
    const std::string t = build_overlay_source(0x08000000, true, thumb.data(), thumb.size(), 0x08000000, nullptr);
    EXPECT_NE(t.find("// function 0x08000000 mode=thumb end=0x08000004\n"), std::string::npos);
    EXPECT_NE(t.find("    if (gba_mod_function_entry(0x08000000u, 1u, &g_cpu)) return;\n"), std::string::npos);
}

TEST(OverlaySource, NoFunctionFoundLeavesTheEndAlone) {
    const std::vector<uint8_t> image = arm_image({kAdd, 0xE12FFF1E});
    uint32_t end = 0x1234;
    EXPECT_EQ(build_overlay_source(0x09000000, false, image.data(), image.size(), 0x08000000, &end), "");
    EXPECT_EQ(end, 0x1234u);
}

}  // namespace
