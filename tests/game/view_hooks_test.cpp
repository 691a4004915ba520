/*
 * Tests the hooks that widen the 240-pixel console view, first by direct calls and then in a real
 * run. The direct tests set the global margins, write guest memory where a hook reads it, and
 * compare both the return code and the value written through the out pointer. Margins and hook
 * slots are globals shared by the whole process, so each test has to leave them cleared. The last
 * test runs the program headless and checks pixels of the picture it dumps.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/sha1.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

#define STB_IMAGE_IMPLEMENTATION
#include "support/png_picture.hpp"

#include "game/room_camera.hpp"
#include "game/view_hooks.hpp"
#include "support/guest_ram.hpp"
#include "machine/bus.hpp"
#include "runtime/dispatch.hpp"
#include "session/view_state.hpp"
#include "support/output_capture.hpp"
#include "video/extended_compositor.hpp"

namespace {

using namespace quelmarch;

// The active flag is derived here, so one nonzero side is enough to turn the margins on and only
// (0, 0) turns them off.
void set_margins(uint32_t left, uint32_t right) {
    g_view_margin_left = left;
    g_view_margin_right = right;
    g_view_margins_active = (left | right) != 0;
}

// Guest memory with the hooks installed for the lifetime of the object. The installer's error
// output is kept so that a test can check the message.
struct Hooks : test_support::GuestRam {
    Hooks() {
        const auto out = test_support::capture_output([] { install_view_hooks(0); });
        message = out.err;
    }
    // The PPU reset does not stand for the other two slots, which are cleared by hand. Without
    // this the next test would start with hooks or margins left over from this one.
    ~Hooks() {
        gba::ppu_reset_view_hooks();
        g_runtime_immediate_hook = nullptr;
        gba::g_bus_rom_word_hook = nullptr;
        set_margins(0, 0);
    }
    std::string message;
};

TEST(ViewHooks, InstallFillsTheSlotsAndSaysSo) {
    Hooks h;
    EXPECT_EQ(h.message, "[quelmarch:view] authentic room-map margin source enabled\n");
    EXPECT_EQ(g_runtime_immediate_hook, &override_view_constant);
    EXPECT_EQ(gba::g_bus_rom_word_hook, &override_rom_word);
    EXPECT_EQ(gba::g_ppu_margin_tile_hook, &margin_bg_tile);
    EXPECT_EQ(gba::g_ppu_margin_obj_hook, &margin_anchor_column);
    EXPECT_EQ(gba::g_ppu_margin_obj_layers, 1u);
    EXPECT_EQ(gba::g_ppu_entity_x_hook, &margin_entity_x);
    EXPECT_EQ(gba::g_ppu_authentic_margins, 1);
    EXPECT_EQ(g_room_camera.epoch, 1u);
}

TEST(ViewHooks, ScreenWidthConstantsFollowTheMargins) {
    struct Case {
        uint32_t left, right, pc, immediate;
        bool replaced;
        uint32_t value;
    };
    // Each address has its own rule for which margin counts. With margins 30 and 50, 0x080562E8
    // adds both (240 + 80 = 320), 0x03006690 adds the right one (290) and 0x080040B2 the left one
    // (63 + 30 = 93). The address and the immediate must both match, so 239 or a neighbouring
    // address is left alone.
    const Case cases[] = {
        {0, 0, 0x080562E8, 240, false, 240},     {120, 120, 0x080562E8, 240, true, 480},
        {120, 120, 0x080040B2, 63, true, 183},   {30, 50, 0x03006690, 240, true, 290},
        {30, 50, 0x080562DA, 240, true, 290},    {30, 50, 0x080B291C, 240, true, 290},
        {30, 50, 0x080040B2, 63, true, 93},      {30, 50, 0x080562E8, 240, true, 320},
        {120, 120, 0x080562E8, 239, false, 239}, {120, 120, 0x080562EA, 240, false, 240},
    };
    for (const Case& c : cases) {
        set_margins(c.left, c.right);
        // Starts as the immediate, so a refused case also proves that the hook left the output
        // untouched.
        uint32_t out = c.immediate;
        EXPECT_EQ(override_view_constant(c.pc, c.immediate, &out), c.replaced) << std::hex << c.pc;
        EXPECT_EQ(out, c.value) << std::hex << c.pc;
    }
    set_margins(120, 120);
    // Address and immediate would match here; the null output alone makes the hook decline.
    EXPECT_FALSE(override_view_constant(0x080562E8, 240, nullptr));
    // No Hooks object lives in this test, so nothing else would clear the margins.
    set_margins(0, 0);
}

TEST(ViewHooks, RomWordOfTheViewWidth) {
    struct Case {
        uint32_t left, right, address, word;
        int replaced;
        uint32_t value;
    };
    // The word grows by both margins, 366 + 64 + 64 = 494, and only when address, word and nonzero
    // margins all fit.
    const Case cases[] = {
        {64, 64, 0x0800436C, 366, 1, 494}, {0, 0, 0x0800436C, 366, 0, 0},
        {64, 64, 0x0800436C, 365, 0, 0},   {64, 64, 0x08004370, 366, 0, 0},
    };
    for (const Case& c : cases) {
        set_margins(c.left, c.right);
        uint32_t out = 0;
        EXPECT_EQ(override_rom_word(c.address, c.word, &out, nullptr), c.replaced) << c.word;
        EXPECT_EQ(out, c.value);
    }
    set_margins(0, 0);
}

TEST(ViewHooks, MarginTilesFromTheRoomMap) {
    struct Case {
        const char* name;
        int bg, x, y;
        uint32_t room_width;
        bool bg3_overlay;
        int result;
        uint16_t entry;
    };
    // BG1 has the primary map; camera (100, 40); room 512 x 256.
    const Case cases[] = {
        {"left margin inside the room", 1, -20, 5, 512, false, 1, uint16_t(0x100 + (80 / 8) + (45 / 8) * 128)},
        {"right margin", 1, 250, 0, 512, false, 1, uint16_t(0x100 + (350 / 8) + (40 / 8) * 128)},
        {"left of the room", 1, -101, 0, 512, false, 0, 0},
        {"past the room's right edge", 1, 412, 0, 512, false, 0, 0},
        {"room width 0", 1, -20, 5, 0, false, 0, 0},
        {"room width 1025", 1, -20, 5, 1025, false, 0, 0},
        {"BG2 without a room map", 2, -20, 5, 512, false, 0, 0},
        {"BG3 without a room map, overlay flag", 3, -20, 5, 512, true, 2, 0},
        {"BG3 without a room map, no overlay", 3, -20, 5, 512, false, 0, 0},
        {"background 4", 4, -20, 5, 512, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so the destructor clears the margins and hooks between cases.
        Hooks h;
        h.u32(0x02025EB0, 0x03000F64);
        h.u16(0x03000BFA, 100);
        h.u16(0x03000BFC, 40);
        h.u16(0x03000C0E, c.room_width);
        h.u16(0x03000C10, 256);
        // Each cell holds 0x100 plus its own index, so the entry returned tells which cell was
        // read. For x -20, y 5 the world position is (80, 45), that is column 10, row 5, and the
        // entry is 0x100 + 10 + 5 * 128 = 906. A row has 128 cells of 8 pixels, 1024 in all, which
        // is why a room width of 1025 is refused.
        for (uint32_t cell = 0; cell < 128 * 32; ++cell) h.u16(0x02019EE0 + 2 * cell, 0x100 + cell);
        // These two halfwords are all that separates the two BG3 cases: with them the answer is 2
        // and no entry is written, without them it is 0.
        if (c.bg3_overlay) {
            h.u16(0x03000F7C, 0x1E04);
            h.u16(0x03000FB6, 0x48);
        }
        set_margins(120, 120);
        uint16_t entry = 0;
        EXPECT_EQ(margin_bg_tile(c.bg, c.x, c.y, &entry), c.result) << c.name;
        EXPECT_EQ(entry, c.entry) << c.name;
    }
}

TEST(ViewHooks, HudBlocksMovedToTheViewEdges) {
    struct Case {
        const char* name;
        uint32_t left, right;
        uint8_t flags;
        int bg, x, line;
        int result, column;
    };
    // Result 1 means draw the native column given, -1 hide the pixel, 0 leave it alone. x counts
    // from the left edge of the widened view, so with margins of 40 the native picture starts at x
    // 40. At x 300 the right block reads column 300 - 80 = 220, while x 250 is native column 210,
    // the block's old place, and is hidden.
    const Case cases[] = {
        {"no left margin hides nothing at the top", 0, 40, 0, 0, 50, 20, 0, -99},
        {"top block drawn from the left edge", 40, 40, 0, 0, 10, 20, 1, 10},
        {"top block's old place hidden", 40, 40, 0, 0, 60, 20, -1, -99},
        {"left margin past column 95", 100, 40, 0, 0, 97, 20, 0, -99},
        {"top band with bit 4 set", 40, 40, 0x10, 0, 10, 20, 0, -99},
        {"line 7", 40, 40, 0, 0, 10, 7, 0, -99},
        {"line 64", 40, 40, 0, 0, 10, 64, 0, -99},
        {"background 1", 40, 40, 0, 1, 10, 20, 0, -99},
        {"right block against the right edge", 40, 40, 0, 0, 300, 130, 1, 220},
        {"right block's old place hidden", 40, 40, 0, 0, 250, 130, -1, -99},
        {"right band outside 200..231", 40, 40, 0, 0, 330, 130, 0, -99},
        {"native column 232 of the bottom band stays", 40, 40, 0, 0, 272, 150, 0, -99},
        {"bottom block against the right edge", 40, 40, 0, 0, 300, 150, 1, 220},
        {"bottom block, margin column past 231", 40, 40, 0, 0, 315, 150, 0, -99},
        {"bottom block with bit 6 set", 40, 40, 0x40, 0, 300, 150, 0, -99},
        {"bottom block's old place hidden", 40, 40, 0, 0, 240, 150, -1, -99},
        {"bottom block without a right margin", 40, 0, 0, 0, 240, 150, 0, -99},
    };
    for (const Case& c : cases) {
        Hooks h;
        h.u8(0x0200AF01, c.flags);
        set_margins(c.left, c.right);
        // A value no case expects as a column, so it shows that the output is written only with
        // result 1.
        int column = -99;
        EXPECT_EQ(margin_anchor_column(c.bg, c.x, c.line, &column), c.result) << c.name;
        EXPECT_EQ(column, c.column) << c.name;
    }
    // The screen state switches the remap off.
    Hooks h;
    // The query below is the one that gave column 10 in the table, so the refusal comes from this
    // byte alone.
    h.u8(0x02000050, 0x01);
    set_margins(40, 40);
    int column = -99;
    EXPECT_EQ(margin_anchor_column(0, 10, 20, &column), 0);
}

// Entity 3 at screen (-20, 70); anchored record 2 of kind `kind` at (60, 30)
// over tiles 100..103.
void lay_out_sprites(Hooks& h, uint32_t kind) {
    // Entity records are 136 bytes apart. The screen position follows from the fields and the
    // camera at (200, 10): x is 196 - 16 - 200 = -20, y is 90 - 10 - 10 = 70.
    const uint32_t entity = 0x03001168 + 3 * 136;
    h.u8(entity, 2);
    h.u8(entity + 16, 1);
    h.u16(entity + 38, uint32_t(200 - 4));
    h.u16(entity + 42, 90);
    h.u16(entity + 46, 10);
    h.u8(entity + 90, uint32_t(int8_t(-16)));
    h.u8(entity + 91, 0);
    h.u16(0x03000BFA, 200);
    h.u16(0x03000BFC, 10);
    // Anchored records are 32 bytes apart. Byte 25 is the tile count and the halfword at 26 the
    // first tile, so 4 from 100 covers 100..103.
    const uint32_t record = 0x0200AF34 + 2 * 32;
    h.u8(record, 3);
    h.u8(record + 1, kind);
    h.u16(record + 12, 60);
    h.u16(record + 14, 30);
    h.u8(record + 25, 4);
    h.u16(record + 26, 100);
}

TEST(ViewHooks, SpriteXFromAnchorsAndEntities) {
    struct Case {
        const char* name;
        uint32_t kind;
        uint16_t attr0, attr1, attr2;
        int result, x;
    };
    // A sprite's x has 9 bits, so 500 may mean 500 - 512 = -12, and the entity at -20 close by
    // settles it. Kinds 3 and 9 move right by the right margin (70 + 40), kinds 7 and 8 left by
    // the left margin (70 - 30). Tile 104 is just past the range, and x 100 is 40 pixels from the
    // record at 60.
    const Case cases[] = {
        {"x 500 near the entity at -20 is -12", 11, 70, 500, 7, 1, -12},
        {"x 10 near the entity", 11, 70, 10, 7, 1, 10},
        {"far from everything", 11, 10, 300, 7, 0, -99},
        {"anchored to the right edge", 3, 30, 70, 102, 1, 70 + 40},
        {"anchored to the left edge", 7, 30, 70, 102, 1, 70 - 30},
        {"kind 8 to the left edge", 8, 30, 70, 102, 1, 70 - 30},
        {"kind 9 to the right edge", 9, 30, 70, 102, 1, 70 + 40},
        {"tile outside the record's range", 3, 30, 70, 104, 0, -99},
        {"too far from the record", 3, 30, 100, 102, 0, -99},
    };
    for (const Case& c : cases) {
        Hooks h;
        lay_out_sprites(h, c.kind);
        // The two margins differ so that an anchor to the wrong edge gives a wrong number.
        set_margins(30, 40);
        int x = -99;
        EXPECT_EQ(margin_entity_x(5, c.attr0, c.attr1, c.attr2, &x), c.result) << c.name;
        EXPECT_EQ(x, c.x) << c.name;
    }
}

TEST(ViewHooks, SpriteXAnsweredFromTheCacheWithinAFrame) {
    Hooks h;
    lay_out_sprites(h, 11);
    set_margins(30, 40);
    int x = 0;
    ASSERT_EQ(margin_entity_x(5, 70, 500, 7, &x), 1);
    EXPECT_EQ(x, -12);
    // The entity leaves; the same sprite in the same frame keeps its answer.
    h.u8(0x03001168 + 3 * 136, 0);
    // Cleared so that the cached answer has to write x again to pass.
    x = 0;
    EXPECT_EQ(margin_entity_x(5, 70, 500, 7, &x), 1);
    EXPECT_EQ(x, -12);
    // Other attributes, or the next frame, ask again.
    EXPECT_EQ(margin_entity_x(5, 70, 501, 7, &x), 0);
    g_room_camera.cached_line = 500;
    quelmarch::solve_room_camera(*h.bus, 0);
    EXPECT_EQ(margin_entity_x(5, 70, 500, 7, &x), 0);
}

} // namespace

namespace {

using test_support::read_png;

TEST(ViewHooksProgram, MarginsShowTheRoomMap) {
    const auto rom = test_support::guest_image_path("room_view");
    const auto bios = test_support::guest_bios_path();
    if (!rom || !bios) GTEST_SKIP() << "guest images not built";
    const auto dir = test_support::fresh_test_folder("view_hooks_program");
    const auto program = test_support::private_program_copy(VIEW_HOOKS_PROGRAM, dir);
    const auto bytes = test_support::read_file_bytes(*rom);
    // The program is handed the image's hash on its command line, so it is computed from the very
    // file that is passed.
    const std::string sha1 = tolvane::sha1_hex(tolvane::sha1_digest(bytes->data(), bytes->size()));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool hooks;
        int width;
    };
    const Case cases[] = {
        {"480 wide", {"--view-width", "480"}, true, 480},
        {"faithful", {}, false, 240},
    };
    for (const Case& c : cases) {
        const auto png_path = dir / (std::string(c.name) + ".png");
        std::vector<std::string> args = {"--no-window", "--frames", "3", "--bios", bios->string(), "--bios-hle",
                                         "--rom", rom->string(), "--rom-sha1", sha1, "--dump-png", png_path.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test_support::ProgramResult r = test_support::run_program(program.string(), args);
        ASSERT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.has_err_line("[quelmarch:view] authentic room-map margin source enabled"), c.hooks) << c.name;
        const test_support::PngPicture png = read_png(png_path);
        // Fatal on purpose, since the pixel positions below are computed from the expected width.
        ASSERT_EQ(png.width, c.width) << c.name;
        // The native picture is centred: 120 for the 480 view, 0 for the plain one.
        const int left = (c.width - 240) / 2;
        // The console picture is the hardware map's tile 1 (red)...
        for (int x : {left, left + 120, left + 239}) {
            EXPECT_EQ(png.at(x, 80)[0], 0xFF) << c.name << " x " << x;
            EXPECT_EQ(png.at(x, 80)[1], 0x00) << c.name << " x " << x;
        }
        // At width 240 there are no margins, and left - 1 and left + 240 would lie outside the
        // picture.
        if (!c.hooks) continue;
        // ...and the margins the room map's tile 2 (green), on both sides.
        for (int x : {0, left - 1, left + 240, c.width - 1})
            for (int y : {0, 80, 159}) {
                // At width 480 the columns are 0, 119, 360 and 479, the outer and inner edge of
                // each margin, so a gap at the seam would show.
                EXPECT_EQ(png.at(x, y)[0], 0x00) << c.name << " x " << x << " y " << y;
                EXPECT_EQ(png.at(x, y)[1], 0xFF) << c.name << " x " << x << " y " << y;
            }
    }
}

} // namespace
