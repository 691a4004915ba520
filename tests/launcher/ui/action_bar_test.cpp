// What PLAY does with the model: when it is enabled and why not, the BIOS
// check, the mods applied once through the real mod table's shape, and the
// play action; the bar's focus shortcut and the disabled PLAY's tooltip.
#include "launcher/ui/action_bar.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <SDL.h>
#include <imgui.h>

#include "headless_page.hpp"
#include "launcher/core/content_identity.hpp"
#include "launcher/core/front_end.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/gamepad_navigation.hpp"
#include "mods/mod_service_table.hpp"
#include "support/guest_image.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

// Plays and draws the action bar on a real launcher model whose BIOS check and mod apply are
// replaced by stubs. PlayModel writes the files and fills the host descriptor, choose() passes the
// files to the model's setters, and the tests then read launcher_action, view and mods_message.
// The stubs answer from globals, so a test can change an answer between choosing and playing;
// Play::SetUp resets them before each test. The later tests draw the bar in a headless page and
// drive it through ImGui's IO and gamepad_note_event.
bool g_bios_usable = true;
// The verdict is in r->usable; the return value is 1 even for a refused BIOS. A null or empty path
// is not usable, whatever g_bios_usable says.
int check_bios(const char* path, BiosCheckResult* r) {
    std::memset(r, 0, sizeof *r);
    r->usable = g_bios_usable && path && *path;
    launcher_copy_text(r->message, g_bios_usable ? "BIOS accepted." : "BIOS changed on disk.");
    return 1;
}

int g_applied = 0;
// What counting_apply returns: 1 lets the launch go on, 0 makes it stop with the text of
// apply_error.
int32_t g_apply_answer = 1;
std::string g_applied_path;
// Counts the calls and keeps the last path, so a test can tell one apply from none or two. A null
// path is kept as empty text, since a std::string cannot be built from null.
int32_t counting_apply(void*, const char* path) {
    ++g_applied;
    g_applied_path = path ? path : "";
    return g_apply_answer;
}
const char* apply_error(void*) { return "Resolve the highlighted mod conflicts before Play."; }

// Holds a model with all it is built from. The members are initialised in the order they are
// declared, and that order matters: dir comes first because entered, rom and bios use it, and
// previous must be read before entered changes the working folder. Do not copy an object of this
// type: d.mod_table points at the table inside it, so a copy would still use the first object's
// table.
struct PlayModel {
    fs::path dir = test_support::fresh_test_folder("action_bar");
    // Chosen paths are remembered beside the working folder.
    fs::path previous = fs::current_path();
    // The comma expression enters the test folder as a side effect of initialising the member; the
    // value itself is just true.
    bool entered = (fs::current_path(dir), true);
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    LauncherSettings settings{};
    LauncherHostDescriptor d{};
    ModServiceTable table{};
    std::string rom = (dir / "game.gba").string(), bios = (dir / "bios.bin").string();

    // Each ofstream is a temporary that closes at the end of its statement, so both files are
    // complete on disk before the model sees them. The BIOS file has 16384 bytes, the size of a
    // Game Boy Advance BIOS.
    explicit PlayModel(int (*bios_check)(const char*, BiosCheckResult*) = check_bios, bool mods = true) {
        std::ofstream(rom, std::ios::binary) << std::string(1024, 'r');
        std::ofstream(bios, std::ios::binary) << std::string(16384, 'b');
        d.platform_name = "GAME BOY ADVANCE";
        d.platform_short_id = "gba";
        d.content_noun = "ROM";
        d.bios_step = 1;
        d.host_persists_selections = 1;  // no remembered-path files beside the test
        d.bios_check = bios_check;
        if (mods) {
            // Copies the real table and replaces two entries in the copy, so the other services
            // stay the real ones and the shared table is not changed.
            table = *mods_service_table();
            table.apply_for_rom = counting_apply;
            table.last_error = apply_error;
            d.mod_table = &table;
        }
        // Comes last, because the descriptor must be filled in before the model is initialised
        // from it.
        launcher_model_init(model.get(), &settings, &d, nullptr);
    }
    // Leaves the test folder again, so the next test starts from the working folder this one
    // found.
    ~PlayModel() { fs::current_path(previous); }
    LauncherModel* m() { return model.get(); }
    void choose() {
        launcher_model_set_content(m(), rom.c_str());
        launcher_model_set_bios_path(m(), bios.c_str());
    }
};

class Play : public ::testing::Test {
protected:
    void SetUp() override {
        g_bios_usable = true;
        g_applied = 0;
        g_apply_answer = 1;
        g_applied_path.clear();
    }
};

TEST_F(Play, ReadyChoicesApplyTheModsOnceAndPlay) {
    PlayModel p;
    char reason[160];
    EXPECT_FALSE(play_enabled(p.m()));
    // Neither file is chosen yet, and the BIOS is the reason named first. The ROM's turn comes
    // once a BIOS is set, as the next test shows.
    EXPECT_STREQ(play_disabled_reason(p.m(), reason, sizeof reason),
                 "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    // The play function checks readiness itself: called while PLAY is disabled, it neither applies
    // mods nor sets an action.
    action_bar_play(p.m());
    EXPECT_EQ(p.m()->launcher_action, kActionNone);
    EXPECT_EQ(g_applied, 0);
    p.choose();
    ASSERT_TRUE(play_enabled(p.m()));
    action_bar_play(p.m());
    EXPECT_EQ(p.m()->launcher_action, kActionPlay);
    EXPECT_EQ(g_applied, 1);
    // The expected path is made canonical too, so a link or a relative part in the test folder's
    // path does not fail the comparison.
    EXPECT_EQ(g_applied_path, fs::weakly_canonical(p.rom).string());
}

TEST_F(Play, NoContentNamesTheRom) {
    PlayModel p;
    launcher_model_set_bios_path(p.m(), p.bios.c_str());
    char reason[160];
    EXPECT_FALSE(play_enabled(p.m()));
    EXPECT_STREQ(play_disabled_reason(p.m(), reason, sizeof reason), "Select a valid ROM first");
}

TEST_F(Play, FailedModsStayOnTheModsPageWithTheReason) {
    PlayModel p;
    p.choose();
    // Changed after choose(), so PLAY is still enabled and the failure comes from the apply step.
    // The message is the one the table's last_error returns.
    g_apply_answer = 0;
    action_bar_play(p.m());
    EXPECT_EQ(p.m()->launcher_action, kActionNone);
    EXPECT_EQ(p.m()->view, kViewMods);
    EXPECT_STREQ(p.m()->mods_message, "Resolve the highlighted mod conflicts before Play.");
}

TEST_F(Play, BiosThatNoLongerPassesStopsTheLaunch) {
    PlayModel p;
    p.choose();
    // The BIOS passed when it was chosen. Its refusal can be noticed now only because playing runs
    // the check again.
    g_bios_usable = false;
    action_bar_play(p.m());
    EXPECT_EQ(p.m()->launcher_action, kActionNone);
    EXPECT_STREQ(p.m()->mods_message, "BIOS changed on disk.");
}

TEST_F(Play, WithoutAModTablePlayGoesAhead) {
    // With mods false, d.mod_table stays null and there is nothing to apply.
    PlayModel p(check_bios, false);
    p.choose();
    action_bar_play(p.m());
    EXPECT_EQ(p.m()->launcher_action, kActionPlay);
}

TEST_F(Play, RetailCheckRefusesOurBiosAndKeepsPlayDisabled) {
    auto our_bios = test_support::guest_bios_path();
    if (!our_bios) GTEST_SKIP() << "guest BIOS not built";
    // Uses the launcher's own BIOS check in place of the stub, so g_bios_usable has no say here.
    PlayModel p(check_gba_bios_file);
    launcher_model_set_content(p.m(), p.rom.c_str());
    launcher_model_set_bios_path(p.m(), our_bios->c_str());
    EXPECT_TRUE(p.m()->bios_rejected);
    EXPECT_STREQ(p.m()->settings.bios_path, "") << "a refused file is not kept";
    EXPECT_NE(std::string(p.m()->bios_message), "") << "the mismatch is shown";
    EXPECT_FALSE(play_enabled(p.m()));
    action_bar_play(p.m());
    EXPECT_EQ(p.m()->launcher_action, kActionNone);
}

} // namespace

namespace focus_shortcut {

// Maps the two keys the shortcut test presses; keyboard navigation needs
// Space mapped before the next frame.
constexpr int kBackspaceIndex = 101, kSpaceIndex = 102;
// Writes to the current ImGui context, so it must be called after the page has been built.
void map_keys() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = kBackspaceIndex;
    io.KeyMap[ImGuiKey_Space] = kSpaceIndex;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

// Presses and releases the key mapped to `index` over two frames.
void press(test_support::HeadlessPage& page, int index) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[index] = true;
    page.frames(1);
    io.KeysDown[index] = false;
    page.frames(1);
}

} // namespace focus_shortcut

// Backspace or a controller's Start moves the focus to the bar's first
// button (QUIT GAME or NETPLAY when drawn, else PLAY): Space then presses it.
TEST_F(Play, TheFocusShortcutMovesToTheBarsFirstButton) {
    enum Trigger { kNone, kBackspace, kControllerStart, kControllerB };
    // action and view are what must hold after Space. NETPLAY sets no action but changes the view,
    // so both are needed to tell the buttons apart.
    struct Case {
        const char* name;
        bool running, netplay;
        Trigger trigger;
        int32_t action;
        int32_t view;
    } cases[] = {
        {"QUIT GAME by Backspace", true, false, kBackspace, kActionQuit, kViewDashboard},
        {"QUIT GAME by Start", true, false, kControllerStart, kActionQuit, kViewDashboard},
        {"QUIT GAME by B", true, false, kControllerB, kActionQuit, kViewDashboard},
        {"NETPLAY", false, true, kBackspace, kActionNone, kViewNetplayMode},
        {"PLAY", false, false, kBackspace, kActionPlay, kViewDashboard},
        {"no shortcut", true, false, kNone, kActionNone, kViewDashboard},
    };
    // Each case gets a new model and page, so neither focus nor a chosen action carries over to
    // the next.
    for (const Case& c : cases) {
        PlayModel p(check_bios, false);
        p.choose();
        p.m()->game_running = c.running;
        p.m()->netplay_offered = c.netplay;
        const LauncherTheme theme = launcher_theme_for("gba");
        test_support::HeadlessPage page([&] {
            // Puts the bar 90 pixels above the lower edge of the window.
            ImGui::SetCursorPosY(ImGui::GetWindowHeight() - 90);
            draw_action_bar(p.m(), theme);
        });
        focus_shortcut::map_keys();
        page.frames(2);
        if (c.trigger == kBackspace) focus_shortcut::press(page, focus_shortcut::kBackspaceIndex);
        if (c.trigger == kControllerStart || c.trigger == kControllerB) {
            SDL_Event e{};
            e.type = SDL_CONTROLLERBUTTONDOWN;
            e.cbutton.button = c.trigger == kControllerB ? SDL_CONTROLLER_BUTTON_B : SDL_CONTROLLER_BUTTON_START;
            // Controller presses reach the bar through this call, not through ImGui's keys.
            gamepad_note_event(e);
            page.frames(2);
        }
        // Space presses whatever has the focus. In the case without a shortcut nothing happens,
        // which shows that the shortcut is what moved the focus there.
        focus_shortcut::press(page, focus_shortcut::kSpaceIndex);
        page.frames(1);
        EXPECT_EQ(p.m()->launcher_action, c.action) << c.name;
        EXPECT_EQ(p.m()->view, c.view) << c.name;
    }
}

// Past the other reasons, a content note is the disabled PLAY's tooltip
// under the content's one-line status.
TEST_F(Play, DisabledPlayShowsTheContentStatusAboveItsNote) {
    PlayModel p(check_bios, false);
    p.choose();
    p.m()->offers_rom_patch = 1;
    p.m()->settings.rom_patch_enabled = 1;  // switched on, no patch: not ready
    ASSERT_FALSE(play_enabled(p.m()));
    char status[64], expected[64];
    // PLAY is disabled here, but without a note the function has nothing to show and answers
    // false.
    EXPECT_FALSE(play_disabled_by_content_note(p.m(), status, sizeof status)) << "no note";
    launcher_copy_text(p.m()->content_note, "Choose the patch file on the mods page, or switch the patch off.");
    ASSERT_TRUE(play_disabled_by_content_note(p.m(), status, sizeof status));
    launcher_model_format_content_status(p.m(), expected, sizeof expected);
    EXPECT_STREQ(status, expected);
    const LauncherTheme theme = launcher_theme_for("gba");
    {
        test_support::HeadlessPage page([&] {
            ImGui::SetCursorPosY(ImGui::GetWindowHeight() - 90);
            draw_action_bar(p.m(), theme);
        });
        ImVec2 at;
        bool found = false;
        // Once PLAY is found, the short circuit stops further lines from overwriting its position
        // in at.
        for (const auto& line : page.frames()) found = found || line.middle_of("PLAY", &at);
        ASSERT_TRUE(found);
        ImGui::GetIO().MousePos = at;
        page.frames(40);  // past the tooltip delay
        EXPECT_TRUE(page.shows(expected));
        EXPECT_TRUE(page.shows("Choose the patch file on the mods page"));
    }
    // An earlier reason wins over the note.
    p.m()->job_running = 1;
    // The note is still set; the running job alone turns the answer to false.
    EXPECT_FALSE(play_disabled_by_content_note(p.m(), status, sizeof status));
    p.m()->job_running = 0;
}
