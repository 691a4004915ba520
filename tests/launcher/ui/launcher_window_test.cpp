// The launcher window of the real program under Xvfb.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "support/guest_image.hpp"
#include "support/png_picture.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"
#include "section_marks.hpp"

namespace fs = std::filesystem;
using test_support::kXvfbRun;
using test_support::ProgramResult;

namespace {

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kXvfbRun)) GTEST_SKIP() << "xvfb-run not installed";
        dir_ = test_support::fresh_test_folder("launcher_window");
        program_ = test_support::private_program_copy(HARROWFEN_PROGRAM, dir_);
        fs::create_directories(dir_ / "out");
    }
    ProgramResult launcher(const std::string& env) {
        std::string script = env + " \"$HARROWFEN\" --launcher";
        return test_support::run_under_xvfb({"sh", "-c", script}, {{"HARROWFEN", program_.string()}}, dir_);
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_, program_;
};

} // namespace

TEST_F(LauncherWindow, ScriptShootsTheDashboardAndQuitsWithoutTheGame) {
    ProgramResult r = launcher("ZORV_SCRIPT='wait:2;shot:out/dash.png'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] script: 2 commands")) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> out/dash.png (1100x880)")) << r.err;
    EXPECT_FALSE(r.has_err_line("[tolvane:runtime]")) << "the game must not start: " << r.err;
    std::string png = read(dir_ / "out/dash.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(LauncherWindow, SmokeFramesEndTheLauncherAndKeepItsSize) {
    ProgramResult r = launcher("ZORV_SMOKE_FRAMES=3 ZORV_BOOT_TIMING=1");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[boot-timing] +")) << r.err;
    // The run entry's marks around the window loop's, in their order.
    size_t at = 0;
    for (const char* mark : {"vondra:run_window:enter", "vondra:platform_open:begin", "vondra:platform_open:window+gl_ready",
                             "vondra:model+binds_ready", "vondra:backend_run:begin", "vondra:first_swap",
                             "vondra:backend_closed", "vondra:input_closed", "vondra:platform_closed"}) {
        const size_t found = r.err.find(std::string("ms  ") + mark + "\n", at);
        ASSERT_NE(found, std::string::npos) << mark << " after the mark before it\n" << r.err;
        at = found;
    }
    std::string size = read(dir_ / "launcher-window.ini");
    EXPECT_NE(size.find("logical_width=1100\n"), std::string::npos) << size;
    EXPECT_NE(size.find("logical_height=880\n"), std::string::npos) << size;
}

TEST_F(LauncherWindow, ForcedScaleAndUsableBoundsSizeTheWindow) {
    struct Case {
        const char* env;
        const char* shot;
    } cases[] = {
        // Pre-fitted to 820x536, then clamped to the area less a 16-unit margin on each side.
        {"ZORV_FORCE_USABLE_BOUNDS=1024x600", "[dbg] shot -> out/s.png (992x568)"},
        {"ZORV_FORCE_USABLE_BOUNDS=0x600", "[dbg] shot -> out/s.png (1100x880)"},
        {"ZORV_FORCE_SCALE=abc", "[dbg] shot -> out/s.png (1100x880)"},
        {"ZORV_FORCE_SCALE=5", "[dbg] shot -> out/s.png (1100x880)"},
    };
    for (const Case& c : cases) {
        fs::remove(dir_ / "launcher-window.ini");
        ProgramResult r = launcher(std::string(c.env) + " ZORV_SCRIPT='shot:out/s.png'");
        EXPECT_EQ(r.exit_code, 0) << c.env << r.err;
        EXPECT_TRUE(r.has_err_line(c.shot)) << c.env << "\n" << r.err;
    }
}

TEST_F(LauncherWindow, WithoutADisplayTheGameStarts) {
    ProgramResult r = test_support::run_program("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                                                 "SDL_VIDEODRIVER", program_.string(), "--launcher"},
                                                {{"ZORV_SCRIPT", "quit"}}, dir_);
    EXPECT_FALSE(r.has_err_line("[dbg] script:")) << r.err;
    EXPECT_TRUE(r.has_err_line("[tolvane:runtime]")) << "the game starts: " << r.err;
}

namespace {

// Picks game.gba in the built-in browser (typed into its name field, the
// browser starting at HOME), then bios.bin, the first row of the SYSTEM
// page's browser (which starts beside the game), then presses PLAY. The
// points are those of the 1100x880 window.
constexpr const char* kPickAndPlay =
    "wait:2;click:224,682;wait:3;text:game.gba;wait:2;click:304,689;wait:3;shot:out/game.png;"
    "view:settings;wait:2;click:1003,452;wait:3;click:276,341;wait:2;click:304,689;wait:3;shot:out/system.png;"
    "view:dashboard;wait:3;click:970,807;wait:5;quit";

struct PickedFiles {
    std::string rom_sha1, bios_sha1;
};

// game.gba and bios.bin alone in a folder, with their digests.
std::optional<PickedFiles> place_guest_files(const fs::path& dir) {
    auto rom = test_support::guest_image_path("demo_bars");
    auto bios = test_support::guest_bios_path();
    if (!rom || !bios) return std::nullopt;
    fs::create_directories(dir);
    fs::copy_file(*rom, dir / "game.gba", fs::copy_options::overwrite_existing);
    fs::copy_file(*bios, dir / "bios.bin", fs::copy_options::overwrite_existing);
    return PickedFiles{test_support::file_sha1(dir / "game.gba"), test_support::file_sha1(dir / "bios.bin")};
}

bool has_line(const ProgramResult& r, const std::string& prefix) { return r.has_out_line(prefix) || r.has_err_line(prefix); }

} // namespace

TEST_F(LauncherWindow, PlayStartsTheGameWithTheFilesPickedInTheBuiltInBrowser) {
    auto files = place_guest_files(dir_ / "pick");
    if (!files) GTEST_SKIP() << "guest images not built";
    fs::path program = test_support::private_program_copy(HARROWFEN_PLAY_PROGRAM, dir_);
    std::string script = "ZORV_SCRIPT='" + std::string(kPickAndPlay) + "' \"$PROGRAM\" --launcher --no-window --frames 60 "
                         "--bios-hle --rom-sha1 " + files->rom_sha1 + " --dump-png out/frame.png";
    ProgramResult r = test_support::run_under_xvfb(
        {"sh", "-c", script},
        {{"PROGRAM", program.string()}, {"HOME", (dir_ / "pick").string()}, {"HARROWFEN_TEST_BIOS_SHA1", files->bios_sha1},
         {"HARROWFEN_TEST_ROM_SHA1", files->rom_sha1}},
        dir_);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> out/system.png (1100x880)")) << r.err;
    EXPECT_TRUE(has_line(r, "bios_loaded sha1=" + files->bios_sha1)) << r.out << r.err;
    EXPECT_TRUE(has_line(r, "rom_loaded sha1=" + files->rom_sha1)) << r.out << r.err;
    test_support::PngPicture frame = test_support::read_png(dir_ / "out/frame.png");
    ASSERT_EQ(frame.width, 240);
    ASSERT_EQ(frame.height, 160);
    // The demo's colour bars: white at the left, blue near the right.
    EXPECT_GT(frame.at(10, 40)[0], 200);
    EXPECT_GT(frame.at(200, 40)[2], 200);
    EXPECT_LT(frame.at(200, 40)[0], 60);
    // The choices are remembered for the next start.
    EXPECT_NE(read(dir_ / "rom.cfg").find("pick/game.gba"), std::string::npos);
    EXPECT_NE(read(dir_ / "bios.cfg").find("pick/bios.bin"), std::string::npos);
}

TEST_F(LauncherWindow, RetailCheckKeepsPlayDisabledForOurBios) {
    auto files = place_guest_files(dir_ / "pick");
    if (!files) GTEST_SKIP() << "guest images not built";
    ProgramResult r = launcher("HOME='" + (dir_ / "pick").string() + "' ZORV_SCRIPT='" + std::string(kPickAndPlay) + "'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> out/system.png (1100x880)")) << r.err;
    EXPECT_FALSE(has_line(r, "rom_loaded")) << "PLAY stays disabled: " << r.out << r.err;
    EXPECT_FALSE(r.has_err_line("[tolvane:runtime]")) << r.err;
    EXPECT_EQ(read(dir_ / "bios.cfg"), "") << "a refused BIOS is not remembered";
}

// Wide, AUDIO and SYSTEM stand right of DISPLAY, AUDIO on DISPLAY's header
// line, and HOTKEYS spans the bottom; at 700 pixels every panel is stacked
// in one column.
TEST_F(LauncherWindow, SettingsPageShotsInBothLayouts) {
    ProgramResult r = launcher("ZORV_SCRIPT='view:settings;wait:3;shot:out/set.png;size:700x880;wait:3;"
                               "shot:out/set700.png;caphk:0;key:escape;view:controller;wait:1'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] script: 10 commands")) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> out/set.png (1100x880)")) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> out/set700.png (700x880)")) << r.err;
    EXPECT_FALSE(r.has_err_line("[dbg] unknown command:")) << r.err;
    const auto wide = launcher_test::section_marks(test_support::read_png(dir_ / "out/set.png"));
    ASSERT_EQ(wide.size(), 4u) << "DISPLAY, AUDIO, SYSTEM, HOTKEYS";
    EXPECT_TRUE(launcher_test::same_line(wide[0], wide[1]));
    EXPECT_LT(wide[0].x, 550);
    EXPECT_GT(wide[1].x, 550);
    EXPECT_EQ(wide[2].x, wide[1].x) << "SYSTEM under AUDIO";
    EXPECT_EQ(wide[3].x, wide[0].x) << "HOTKEYS at the left, below both columns";
    const auto narrow = launcher_test::section_marks(test_support::read_png(dir_ / "out/set700.png"));
    ASSERT_EQ(narrow.size(), 4u);
    for (size_t i = 1; i < narrow.size(); ++i) {
        EXPECT_EQ(narrow[i].x, narrow[0].x) << i;
        EXPECT_GT(narrow[i].y, narrow[i - 1].y + 100) << i;
    }
}

// CREDITS is one short panel and nothing below it; ASSIST TOOLS / CHEATS
// is one panel whose switch, under the header, is ticked (the tools are
// on by default).
TEST_F(LauncherWindow, CreditsAndAssistToolsPageShots) {
    ProgramResult r = launcher("ZORV_SCRIPT='view:credits;wait:3;shot:out/credits.png;view:assist_tools;wait:3;"
                               "shot:out/assist.png'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> out/credits.png (1100x880)")) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> out/assist.png (1100x880)")) << r.err;
    const test_support::PngPicture credits = test_support::read_png(dir_ / "out/credits.png");
    const auto credit_marks = launcher_test::section_marks(credits);
    ASSERT_EQ(credit_marks.size(), 1u);
    int bright = 0;  // text or controls between the panel and the action bar
    for (int y = credit_marks[0].y + 100; y < 760; ++y)
        for (int x = 0; x < credits.width; ++x) bright += credits.at(x, y)[1] > 120;
    EXPECT_EQ(bright, 0);
    const test_support::PngPicture assist = test_support::read_png(dir_ / "out/assist.png");
    const auto assist_marks = launcher_test::section_marks(assist);
    ASSERT_EQ(assist_marks.size(), 1u);
    const launcher_test::SectionMark m = assist_marks[0];
    EXPECT_GT(launcher_test::accent_pixels(assist, m.x, m.y + 30, m.x + 36, m.y + 66), 40) << "the ticked switch";
    EXPECT_EQ(launcher_test::accent_pixels(credits, m.x, m.y + 30, m.x + 36, m.y + 66), 0);
}

namespace {

constexpr const char* kModsSha1 = "0123456789abcdef0123456789abcdef01234567";

// A mods folder beside the program with one package of two features, one of
// them switched on with an integer option and a switch.
void place_mods(const fs::path& dir) {
    fs::create_directories(dir / "mods/packages/widescreen/1.2");
    std::ofstream(dir / "mods/packages/widescreen/1.2/manifest.toml")
        << "format_version = 1\nid = \"widescreen\"\nversion = \"1.2\"\nname = \"Wide View\"\n"
           "author = \"Ana\"\ndescription = \"Shows more of each room.\"\nlicense = \"MIT\"\n"
           "[[target]]\ngame_id = \"quelmarch-us\"\nrom_sha1 = \"" << kModsSha1 << "\"\n"
           "[[feature]]\nid = \"wide\"\nname = \"Wide rooms\"\ngroup = \"Video\"\ndefault_enabled = true\n"
           "description = \"Draws the margins of each room.\"\n"
           "[[feature]]\nid = \"tint\"\nname = \"Warm tint\"\ngroup = \"Colour\"\n"
           "[[option]]\nfeature = \"wide\"\nid = \"margin\"\nlabel = \"Margin\"\ntype = \"integer\"\n"
           "min = 0\nmax = 100\nstep = 10\ndefault = 20\n"
           "[[option]]\nfeature = \"wide\"\nid = \"hud\"\nlabel = \"Keep the HUD centred\"\ntype = \"boolean\"\n"
           "default = true\n";
}

} // namespace

TEST_F(LauncherWindow, ModsPageListsFeaturesAndInstallsAPackageThroughTheBuiltInBrowser) {
    place_mods(dir_);
    fs::path home = dir_ / "home";
    fs::create_directories(home);
    fs::copy_file(std::string(HARROWFEN_MOD_ARCHIVES) + "/pkg-1.0.gbamod", home / "pkg-1.0.gbamod");
    // In the 1100x880 window: the Margin field, where 57 and a click elsewhere commit
    // 50; "Install .gbamod"; the built-in browser's "Use selected file" (the
    // browser starts at HOME, its name field focused); "Installed packages".
    std::string script = "ZORV_SCRIPT='view:mods;wait:3;click:706,440;wait:2;text:57;wait:2;click:700,600;wait:3;"
                         "shot:out/features.png;click:112,188;wait:3;"
                         "text:pkg-1.0.gbamod;wait:2;shot:out/browser.png;click:304,689;wait:3;click:260,138;wait:3;"
                         "shot:out/packages.png' \"$PROGRAM\" --launcher";
    // The game's program with the catalogue's digest as the ROM's, so that its
    // launcher loads the mods beside it.
    fs::path program = test_support::private_program_copy(HARROWFEN_PLAY_PROGRAM, dir_);
    ProgramResult r = test_support::run_under_xvfb(
        {"sh", "-c", script},
        {{"PROGRAM", program.string()}, {"HOME", home.string()}, {"HARROWFEN_TEST_ROM_SHA1", kModsSha1}}, dir_);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(r.has_err_line("[tolvane:launcher] mods unavailable")) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> out/packages.png (1100x880)")) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "mods/packages/pkg/1.0/manifest.toml")) << r.err;
}

// Started through a symbolic link, the launcher keeps its files where the
// game reads them, beside the real program: a mod switched on in the
// launcher is the one the game then runs with, and the profile is there too.
TEST_F(LauncherWindow, AChoiceMadeThroughASymbolicLinkReachesTheGame) {
    auto files = place_guest_files(dir_ / "pick");
    if (!files) GTEST_SKIP() << "guest images not built";
    const fs::path real = dir_ / "real", link_dir = dir_ / "bin";
    fs::create_directories(real / "mods/packages/wide/1.0");
    fs::create_directories(link_dir);
    const fs::path program = test_support::private_program_copy(HARROWFEN_PLAY_PROGRAM, real);
    fs::create_symlink(program, link_dir / "harrowfen");
    std::ofstream(real / "mods/packages/wide/1.0/manifest.toml")
        << "format_version = 1\nid = \"wide\"\nversion = \"1.0\"\nname = \"Wide View\"\n"
           "[[target]]\ngame_id = \"quelmarch-us\"\nrom_sha1 = \"" << files->rom_sha1 << "\"\n"
           "[[feature]]\nid = \"view\"\nname = \"Wider rooms\"\ngroup = \"Video\"\n"
           "[[plugin]]\nfeature = \"view\"\nid = \"quelmarch.adaptive-view\"\n";
    // The MODS page's first feature switched on (its box at 64,308), then the files picked and PLAY.
    std::string script = "ZORV_SCRIPT='view:mods;wait:3;click:64,308;wait:3;shot:out/mods.png;view:dashboard;" +
                         std::string(kPickAndPlay) + "' \"$LINK\" --launcher --no-window --frames 30 --bios-hle "
                         "--rom-sha1 " + files->rom_sha1 + " --view-width 480 --dump-png out/frame.png";
    ProgramResult r = test_support::run_under_xvfb(
        {"sh", "-c", script},
        {{"LINK", (link_dir / "harrowfen").string()}, {"HOME", (dir_ / "pick").string()},
         {"HARROWFEN_TEST_BIOS_SHA1", files->bios_sha1}, {"HARROWFEN_TEST_ROM_SHA1", files->rom_sha1}},
        dir_);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(r.has_err_line("[tolvane:launcher] mods unavailable")) << r.err;
    EXPECT_TRUE(has_line(r, "rom_loaded sha1=" + files->rom_sha1)) << r.out << r.err;
    EXPECT_NE(read(real / "mods/state.toml").find("enabled = true"), std::string::npos) << r.err;
    EXPECT_TRUE(r.has_err_line("[tolvane:runtime] extended view ON: requested=480x160")) << r.err;
    EXPECT_EQ(test_support::read_png(dir_ / "out/frame.png").width, 480);
    EXPECT_TRUE(fs::exists(real / "config.ini"));
    EXPECT_FALSE(fs::exists(link_dir / "config.ini")) << "nothing beside the link";
}

// The project's own BIOS beside the program: PLAY with a BIOS file the check
// refuses raises "BIOS not ready to Play"; its "Use OpenBIOS" (or the SYSTEM
// page's) chooses that BIOS, and PLAY then starts the game on it with BIOS
// service emulation, remembering it in bios.cfg.
TEST_F(LauncherWindow, UseOpenBiosChoosesThisProgramsBiosAndPlayStartsTheGame) {
    auto files = place_guest_files(dir_ / "pick");
    if (!files) GTEST_SKIP() << "guest images not built";
    fs::create_directories(dir_ / "guest");
    fs::copy_file(dir_ / "pick/bios.bin", dir_ / "guest/bios.bin");
    // A short path keeps the dialog's buttons where the script clicks.
    const fs::path junk = fs::path("/tmp") / ("hf" + std::to_string(getpid())) / "j.bin";
    fs::create_directories(junk.parent_path());
    std::ofstream(junk, std::ios::binary) << std::string(16384, '\x5A');
    // Points of the 1100x880 window: PLAY; the dialog's Use OpenBIOS; the
    // SYSTEM page's Use OpenBIOS.
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"dialog", "wait:2;click:970,807;wait:2;shot:out/not_ready.png;click:405,455;wait:2;click:970,807;wait:5;quit"},
        {"system page", "wait:2;view:settings;wait:2;click:709,494;wait:2;shot:out/open_bios.png;view:dashboard;wait:2;"
                        "click:970,807;wait:5;quit"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir_ / "rom.cfg") << (dir_ / "pick/game.gba").string() << "\n";
        std::ofstream(dir_ / "bios.cfg") << junk.string() << "\n";
        ProgramResult run = test_support::run_under_xvfb(
            {"sh", "-c", "ZORV_SCRIPT='" + std::string(c.script) + "' \"$HARROWFEN\" --launcher --no-window --frames 30 "
                         "--rom-sha1 " + files->rom_sha1},
            {{"HARROWFEN", program_.string()}}, dir_);
        EXPECT_EQ(run.exit_code, 0) << c.name << run.err;
        EXPECT_TRUE(has_line(run, "bios_loaded sha1=" + files->bios_sha1)) << c.name << run.out << run.err;
        EXPECT_TRUE(has_line(run, "bios_backend=HLE")) << c.name << run.out;
        EXPECT_TRUE(has_line(run, "rom_loaded sha1=" + files->rom_sha1)) << c.name << run.out;
        EXPECT_EQ(read(dir_ / "bios.cfg"), (dir_ / "guest/bios.bin").string() + "\n") << c.name;
    }
    fs::remove_all(junk.parent_path());
    for (const char* shot : {"not_ready.png", "open_bios.png"})
        fs::copy_file(dir_ / "out" / shot, fs::path(HARROWFEN_TEST_OUTPUT_DIR) / shot, fs::copy_options::overwrite_existing);
}
