/*
 * Builds launcher models from host descriptors and saved settings, then reads back what start-up,
 * view changes and restoring defaults leave in them. Nearly every test fills a
 * LauncherHostDescriptor, runs it through init and compares model fields with literals; the
 * null-model test calls the functions directly. Tests that build a model first open a
 * WorkingFolder under a name of their own, so files remembered by another test cannot change the
 * result. Most host callbacks here record into or read from namespace-level variables, which the
 * tests set or reset before they count on them.
 */
#include "launcher/core/launcher_model.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/platform_profile.hpp"
#include "launcher/core/netplay_table.hpp"
#include "launcher_fixture.hpp"
#include "support/output_capture.hpp"

namespace {

using launcher_test::WorkingFolder;

// Allocates the model itself because launcher_model_init fills storage owned by its caller. Saved
// settings, descriptor and content path may each be null. The model can keep pointers into the
// descriptor's data, as the content_patterns check further down shows, so arrays named by a
// descriptor have to outlive the returned model.
std::unique_ptr<tolvane::LauncherModel> init(const tolvane::LauncherSettings* saved,
                                             const tolvane::LauncherHostDescriptor* descriptor,
                                             const char* content = nullptr) {
    auto model = std::make_unique<tolvane::LauncherModel>();
    tolvane::launcher_model_init(model.get(), saved, descriptor, content);
    return model;
}

// The empty braces zero every field not set here, so an offer, callback or list counts as absent
// until a test switches it on. Tests take a copy and change just the fields they are about.
tolvane::LauncherHostDescriptor gba_descriptor() {
    tolvane::LauncherHostDescriptor d{};
    d.platform_name = "GAME BOY ADVANCE";
    d.title = "Quelmarch";
    d.max_players = 1;
    d.offers_screen_model = 1;
    d.bios_step = 1;
    return d;
}

// Gives a descriptor with a lasting address, for callers that need a pointer inside an expression,
// where the result of gba_descriptor() would be a temporary. It is const because all users share
// the one object.
const tolvane::LauncherHostDescriptor& gba_descriptor_ref() {
    static const tolvane::LauncherHostDescriptor d = gba_descriptor();
    return d;
}

// Without a descriptor the model must still be complete: a profile is set, texts have placeholders
// and numbers have usable presets. A -1 marks "none" for the combo row and the selected lobby,
// since 0 is a real index.
TEST(LauncherModel, NullDescriptorGivesTheFallbackHost) {
    WorkingFolder folder("model_null");
    auto model = init(nullptr, nullptr);
    EXPECT_STREQ(model->title, "Unknown Game");
    EXPECT_STREQ(model->content_noun, "ROM");
    ASSERT_NE(model->profile, nullptr);
    EXPECT_STREQ(model->profile->id, "snes");
    EXPECT_EQ(model->max_players, 2);
    EXPECT_EQ(model->assist_combo_row, -1);
    EXPECT_EQ(model->has_content, 0);
    EXPECT_STREQ(model->content_file_name, "(none)");
    EXPECT_STREQ(model->content_size_text, "--");
    EXPECT_EQ(model->bios_ready, 1);  // no BIOS step
    EXPECT_STREQ(model->host_port, "7777");
    EXPECT_STREQ(model->netplay_pages.advertised_address, "Detecting...");
    EXPECT_STREQ(model->netplay_status, "");
    EXPECT_EQ(model->netplay_pages.selected_lobby, -1);
    EXPECT_EQ(model->input_delay, 6);
    EXPECT_EQ(model->prediction_frames, 10);
}

// Name matching ignores case but not blanks. An unmatched name falls back to psx when the host has
// a BIOS step and to snes otherwise. A player limit of 0 becomes 2, and the profile then caps it:
// 12 players give 8 on psx and 4 on n64, while 4 give 1 on gba.
TEST(LauncherModel, PlatformNameChoosesProfileAndPlayerLimit) {
    WorkingFolder folder("model_profile");
    struct Case {
        const char* name;
        int32_t max_players;
        int32_t bios_step;
        const char* profile;
        int players;
    };
    // The second and third rows differ only in the BIOS step, which alone moves the fallback from
    // snes to psx. The null and empty names take the same fallback path as an unknown name.
    const Case cases[] = {
        {"game boy advance", 4, 0, "gba", 1},
        {"GAME BOY ADVANCE ", 0, 0, "snes", 2},  // a trailing blank matches nothing
        {"GAME BOY ADVANCE ", 0, 1, "psx", 2},
        {"", 12, 1, "psx", 8},
        {"famicom", 0, 0, "nes", 2},
        {"Nintendo 64", 12, 0, "n64", 4},
        {nullptr, 0, 0, "snes", 2},
    };
    for (const Case& c : cases) {
        tolvane::LauncherHostDescriptor d{};
        d.platform_name = c.name;
        d.max_players = c.max_players;
        d.bios_step = c.bios_step;
        auto model = init(nullptr, &d);
        ASSERT_NE(model->profile, nullptr);
        // A null name is replaced before it is streamed, because passing a null char pointer to an
        // output stream is undefined behaviour.
        EXPECT_STREQ(model->profile->id, c.profile) << (c.name ? c.name : "(null)");
        EXPECT_EQ(model->max_players, c.players) << (c.name ? c.name : "(null)");
    }
    // The local limit and the lobby limit are separate: a request for 4 players is cut to 1 by the
    // gba profile, yet the lobby still holds 2. Ten binding rows make index 9 the last one, and a
    // further player's row starts out unbound.
    tolvane::LauncherHostDescriptor d = gba_descriptor();
    d.max_players = 4;
    auto model = init(nullptr, &d);
    EXPECT_EQ(model->max_players, 1);
    EXPECT_EQ(model->lobby_max_players, 2);
    EXPECT_EQ(model->profile->hotkey_mask, 0x3f5u);
    EXPECT_EQ(model->profile->binding_row_count, 10);
    EXPECT_STREQ(model->binding_labels[0][9], "C");
    EXPECT_STREQ(model->binding_labels[2][0], "(unbound)");
}

// Bit i of the mask offers hotkey i. The gba mask 0x3f5 has bits 0, 2 and 4 to 9 set, so eight
// labels come out in index order and hotkeys 1 and 3 are skipped. Indexes run from 0 to 19;
// outside that range the label is "?" instead of a null pointer.
TEST(LauncherModel, HotkeyLabelsFollowTheMask) {
    const auto* gba = tolvane::launcher_platform_profile_by_id("gba");
    ASSERT_NE(gba, nullptr);
    std::vector<std::string> offered;
    // The shift binds tighter than the bitwise and, so this tests bit i of the mask.
    for (int i = 0; i < tolvane::kLauncherHotkeyCount; ++i)
        if (gba->hotkey_mask >> i & 1) offered.push_back(tolvane::launcher_hotkey_label(i));
    EXPECT_EQ(offered, (std::vector<std::string>{"Fullscreen", "Pause", "Fast-forward", "Window bigger",
                                                 "Window smaller", "Volume up", "Volume down", "FPS readout"}));
    EXPECT_STREQ(tolvane::launcher_hotkey_label(20), "?");
    EXPECT_STREQ(tolvane::launcher_hotkey_label(-1), "?");
    EXPECT_STREQ(tolvane::launcher_hotkey_label(19), "Quick load");
}

// Start-up repairs a saved block before anything uses it, and the rule depends on the field. Some
// values must come from a fixed list and fall back to a preset, some are cut to the nearest end,
// and some are cleared because the host does not offer the feature.
TEST(LauncherModel, InitClampsSavedSettings) {
    WorkingFolder folder("model_clamps");
    struct Case {
        int interval_in, interval_out, buffer_in, buffer_out;
    };
    // A value off the list goes to the preset, not to its nearest neighbour: interval 7 becomes 15
    // although 4 is also accepted, as the host defaults test shows. Buffers 75 and 0 become 50,
    // while 150 and 200 stay.
    const Case cases[] = {{7, 15, 75, 50}, {30, 30, 200, 200}, {1, 1, 0, 50}, {-4, 15, 150, 150}};
    tolvane::LauncherHostDescriptor d = gba_descriptor();
    for (const Case& c : cases) {
        auto saved = std::make_unique<tolvane::LauncherSettings>();
        saved->rewind_interval = c.interval_in;
        saved->rewind_buffer = c.buffer_in;
        auto model = init(saved.get(), &d);
        EXPECT_EQ(model->settings.rewind_interval, c.interval_out) << c.interval_in;
        EXPECT_EQ(model->settings.rewind_buffer, c.buffer_out) << c.buffer_in;
    }
    auto saved = std::make_unique<tolvane::LauncherSettings>();
    saved->netplay_view = 3;
    // In a saved block 0 means the card switch was never set, and start-up turns it into 1. A card
    // that is switched off therefore has to be stored as a nonzero value, here -1, or it would
    // come back on at the next start.
    saved->memcard_enabled[0] = 0;
    saved->memcard_enabled[1] = -1;
    saved->rom_patch_enabled = 1;
    // The patch path is emptied together with its switch, so no leftover path remains when the
    // host has no patching. The stored launch hash is dropped as well, since it belongs to an
    // earlier start.
    std::strcpy(saved->rom_patch_path, "x.ips");
    std::strcpy(saved->launch_rom_sha1, "stale");
    saved->screen = 9;
    saved->fast_forward_toggle_mode = 5;
    auto model = init(saved.get(), &d);
    EXPECT_EQ(model->settings.netplay_view, 0);
    EXPECT_EQ(model->settings.memcard_enabled[0], 1);
    EXPECT_EQ(model->settings.memcard_enabled[1], -1);  // stays off
    EXPECT_EQ(model->settings.rom_patch_enabled, 0);  // patching is not offered
    EXPECT_STREQ(model->settings.rom_patch_path, "");
    EXPECT_STREQ(model->settings.launch_rom_sha1, "");
    EXPECT_EQ(model->settings.screen, 4);  // five screen models
    EXPECT_EQ(model->settings.fast_forward_toggle_mode, 1);
}

// Saved assist values win over the host's defaults when they are set: key 1 keeps 44 instead of
// 31, while key 0, never stored, takes 30. The multiplier is held between the host's bounds, and a
// lower bound of 0 is itself raised to 2, so 50 becomes 10 and an absent value becomes 2.
TEST(LauncherModel, AssistCountsAndMultiplierBounds) {
    WorkingFolder folder("model_assist");
    static const char* const names[] = {"Rewind", "Fast-forward"};
    tolvane::LauncherHostDescriptor d = gba_descriptor();
    d.assist_names = names;
    d.assist_count = 2;
    // The descriptor counts combo rows from 1 and the model from 0. Row 3 of two assists points
    // past the end and becomes -1, meaning no combo row; row 2 in the later part becomes index 1.
    d.assist_combo_row = 3;
    d.assist_multiplier_min = 0;
    d.assist_multiplier_max = 10;
    d.assist_default_keys[0] = 30;
    d.assist_default_keys[1] = 31;
    d.assist_default_pads[0] = 109;
    d.assist_default_pads[1] = 111;
    auto saved = std::make_unique<tolvane::LauncherSettings>();
    saved->assist_keys[1] = 44;
    saved->assist_fast_forward_multiplier = 50;
    auto model = init(saved.get(), &d);
    EXPECT_EQ(model->assist_combo_row, -1);
    EXPECT_EQ(model->assist_multiplier_min, 2);
    EXPECT_EQ(model->settings.assist_fast_forward_multiplier, 10);
    EXPECT_EQ(model->settings.assist_keys[0], 30);
    EXPECT_EQ(model->settings.assist_keys[1], 44);
    EXPECT_EQ(model->settings.assist_pads[1], 111);
    // The model holds at most eight assists, so a count of 9 is cut to 8. The combo row is still
    // resolved.
    d.assist_count = 9;
    d.assist_combo_row = 2;
    model = init(nullptr, &d);
    EXPECT_EQ(model->assist_count, 8);
    EXPECT_EQ(model->assist_combo_row, 1);
    EXPECT_EQ(model->settings.assist_fast_forward_multiplier, 2);
}

// The view callback receives no context pointer, so its calls are recorded in these two variables.
// The -1 differs from both values a notification carries in this test, 1 on entering netplay and 0
// on leaving.
int g_view_calls = 0;
int g_last_view_on = -1;
void record_view(int32_t on) {
    ++g_view_calls;
    g_last_view_on = on;
}

// The host hears about crossing the border of the netplay views, not about each view change. Going
// from 0 to 7 reports 1, the moves from 7 to 3 to 1 report nothing, and going back to 0 reports 0.
TEST(LauncherModel, ViewSwitchesAndNetplayNotifications) {
    WorkingFolder folder("model_views");
    tolvane::LauncherNetplayTable table{};
    tolvane::LauncherHostDescriptor d = gba_descriptor();
    d.netplay_enabled = 1;
    d.netplay = &table;
    d.netplay_view_changed = record_view;
    auto model = init(nullptr, &d);
    // The counter is reset after init, so the counts below cover the explicit view changes and
    // nothing that happened during start-up.
    g_view_calls = 0;
    // Views run from 0 to 7, and a number outside that range is ignored, so the model stays on
    // view 0. It is not clamped to the last view, unlike the player number further down.
    tolvane::launcher_model_set_view(model.get(), 10);
    EXPECT_EQ(model->view, 0);
    tolvane::launcher_model_set_view(model.get(), 7);
    EXPECT_EQ(g_view_calls, 1);
    EXPECT_EQ(g_last_view_on, 1);
    tolvane::launcher_model_set_view(model.get(), 3);
    EXPECT_EQ(g_view_calls, 1);
    // Set by hand to show that opening view 1 ends a netplay launch in progress, even when the
    // move stays among the netplay views and the host is not notified.
    model->netplay_launch_mode = 1;
    tolvane::launcher_model_set_view(model.get(), 1);
    EXPECT_EQ(model->netplay_launch_mode, 0);
    EXPECT_EQ(g_view_calls, 1);
    tolvane::launcher_model_set_view(model.get(), 0);
    EXPECT_EQ(g_view_calls, 2);
    EXPECT_EQ(g_last_view_on, 0);
    // Opening a player's page also changes the view to 2. Player 12 is cut to 7, the last index of
    // eight players.
    tolvane::launcher_model_configure_player(model.get(), 12);
    EXPECT_EQ(model->view, 2);
    EXPECT_EQ(model->selected_player, 7);
    EXPECT_STREQ(tolvane::launcher_view_label(7), "Lobby");
    EXPECT_STREQ(tolvane::launcher_view_label(8), "?");
}

// has_defaults decides whether there is a snapshot to restore. Without it the call changes nothing
// at all, and even the confirmation stays open; with it the settings are replaced, repaired and
// the confirmation is closed.
TEST(LauncherModel, RestoreDefaultsNeedsASnapshot) {
    WorkingFolder folder("model_defaults");
    auto model = init(nullptr, nullptr);
    model->settings.volume = 33;
    model->restore_defaults_confirm = 1;
    tolvane::launcher_model_restore_default_settings(model.get());
    EXPECT_EQ(model->settings.volume, 33);
    EXPECT_EQ(model->restore_defaults_confirm, 1);
    model->has_defaults = 1;
    model->defaults.volume = 80;
    // Restored values pass through repair like saved ones: interval 7 becomes 15. Run-ahead 9
    // becomes 4 although this host does not offer that row, whereas init leaves an unoffered
    // run-ahead of 9 untouched.
    model->defaults.rewind_interval = 7;
    model->defaults.run_ahead = 9;
    tolvane::launcher_model_restore_default_settings(model.get());
    EXPECT_EQ(model->settings.volume, 80);
    EXPECT_EQ(model->settings.rewind_interval, 15);
    EXPECT_EQ(model->settings.run_ahead, 4);
    EXPECT_EQ(model->restore_defaults_confirm, 0);
}

// A null model makes each of these calls a no-op. The void calls pass by returning at all; the
// getters answer 0 or an empty string, so a caller can use the text without a null check.
TEST(LauncherModel, NullModelIsSafeEverywhere) {
    tolvane::launcher_model_init(nullptr, nullptr, nullptr, nullptr);
    tolvane::launcher_model_set_view(nullptr, 1);
    tolvane::launcher_model_configure_player(nullptr, 1);
    tolvane::launcher_model_request_restore_defaults(nullptr);
    tolvane::launcher_model_restore_default_settings(nullptr);
    tolvane::launcher_model_cancel_restore_defaults(nullptr);
    EXPECT_EQ(tolvane::launcher_model_has_default_settings(nullptr), 0);
    EXPECT_STREQ(tolvane::launcher_model_get_content_path(nullptr), "");
    EXPECT_STREQ(tolvane::launcher_model_get_launch_content_path(nullptr), "");
    EXPECT_EQ(tolvane::launcher_model_is_content_verified(nullptr), 0);
}

// Start-up takes the given path if the file exists, otherwise a remembered file that exists, and
// finally the given path even though it cannot be read. A remembered entry whose file is gone does
// not count.
TEST(LauncherModel, InitialContentPrefersTheGivenPathThenRememberedFiles) {
    WorkingFolder folder("model_initial");
    launcher_test::write_bytes(folder.file("given.gba"), launcher_test::pattern_bytes(512));
    launcher_test::write_bytes(folder.file("remembered.gba"), launcher_test::pattern_bytes(256));
    tolvane::LauncherHostDescriptor d = gba_descriptor();
    // A unique name: the copy beside the test program is this test's own.
    d.content_cfg_name = "model_initial_rom.cfg";
    std::string beside = tolvane::launcher_program_folder() + "/model_initial_rom.cfg";
    // The entry ends in CR LF to show that the line end is cut off before the path is used; with a
    // stray CR the file would not be found.
    launcher_test::write_text(beside, folder.file("remembered.gba") + "\r\n");
    launcher_test::write_text(folder.file("model_initial_rom.cfg"), folder.file("deleted.gba") + "\n");
    auto model = init(nullptr, &d, folder.file("given.gba").c_str());
    EXPECT_STREQ(model->content_path, folder.file("given.gba").c_str());
    model = init(nullptr, &d, folder.file("missing.gba").c_str());
    EXPECT_STREQ(model->content_path, folder.file("remembered.gba").c_str());
    // With the program folder's copy gone, the one in the working folder remains, and it names a
    // file that does not exist. So nothing remembered can step in for the missing path.
    std::remove(beside.c_str());
    model = init(nullptr, &d, folder.file("missing.gba").c_str());
    EXPECT_STREQ(model->content_path, folder.file("missing.gba").c_str());
    // The unreadable path stays in the model together with a status, instead of being cleared as
    // if nothing had been chosen.
    EXPECT_EQ(model->content_status, tolvane::kContentUnreadable);
}

// Each offer flag switches on the check of its own setting. The saved block holds a bad value for
// nearly every offered row, and the second init at the end passes the same block to a host with
// few offers to show the values going through unchecked.
TEST(LauncherModel, InitValidatesTheRowsTheHostOffers) {
    WorkingFolder folder("model_rows");
    static const char* const kLanguages[] = {"English", "Deutsch"};
    static const char* const kKeys[] = {"soft", "gl"};
    tolvane::LauncherHostDescriptor d{};
    d.platform_name = "PLAYSTATION";
    d.offers_window_size = d.offers_resolution_options = d.offers_fmv_filter = d.offers_vsync = 1;
    d.offers_presentation_target = d.offers_frame_blend = d.offers_run_ahead = d.offers_deadzone_steps = 1;
    d.offers_mouse = d.offers_renderer = 1;
    d.language_names = kLanguages;
    d.language_count = 2;
    d.renderer_keys = kKeys;
    d.renderer_count = 2;
    auto saved = std::make_unique<tolvane::LauncherSettings>();
    // Wipes the constructor's presets so that every field not assigned below really is a stored
    // zero. The mouse group depends on this, because a sensitivity of 0 is what triggers its
    // reset. Clearing raw bytes requires the settings to stay a plain data type.
    std::memset(saved.get(), 0, sizeof *saved);
    saved->window_width = 1000;
    saved->supersampling = 9;
    saved->fmv_filter = 0;
    saved->vsync = 4;  // no VRR offered
    saved->presentation_target = 100;
    saved->frame_blend = 5;
    saved->run_ahead = 9;
    saved->language = 7;
    saved->player_deadzone[0] = 37;
    saved->player_deadzone[1] = 3;
    // The renderer is saved by key as well as by index. The index is 0 after the wipe, but "gl" is
    // entry 1 of the host's list, and the key wins.
    std::strcpy(saved->renderer_name, "gl");
    auto model = init(saved.get(), &d);
    const tolvane::LauncherSettings& s = model->settings;
    // Bad values do not share one rule. Language 7 becomes 1, the last of two names, and
    // supersampling 9 becomes 4, but an FMV filter of 0 becomes 4, a presentation target of 100
    // becomes 0, and dead zones 37 and 3 both end at 35.
    EXPECT_EQ(s.window_width, 960);
    EXPECT_EQ(s.supersampling, 4);
    EXPECT_EQ(s.fmv_filter, 4);
    EXPECT_EQ(s.vsync, 1);
    EXPECT_EQ(s.presentation_target, 0);
    EXPECT_EQ(s.frame_blend, 1);
    EXPECT_EQ(s.run_ahead, 4);
    EXPECT_EQ(s.language, 1);
    EXPECT_EQ(s.player_deadzone[0], 35);
    EXPECT_EQ(s.player_deadzone[1], 35);
    EXPECT_EQ(s.renderer, 1);  // found by its key
    // A mouse sensitivity of 0 resets the whole mouse group.
    EXPECT_EQ(s.player_source[0], 1);
    EXPECT_EQ(s.keyboard_mouse, 1);
    EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.06f);
    EXPECT_EQ(s.mouse_invert_y, 1);
    EXPECT_EQ(s.mouse_buttons[2], -1);

    // Without the offers the stored values are left as they are.
    auto plain = init(saved.get(), &gba_descriptor_ref());
    // The block still holds 1000 after the first init turned it into 960, so init repairs its own
    // copy and leaves the caller's settings alone.
    EXPECT_EQ(plain->settings.window_width, 1000);
    EXPECT_EQ(plain->settings.vsync, 4);
    EXPECT_EQ(plain->settings.run_ahead, 9);
}

// The descriptor fields the console profiles need reach the model: this
// game's descriptor leaves them zero, a disc console's fills them.
TEST(LauncherModel, DescriptorFieldsOfEveryProfileReachTheModel) {
    // Two hosts go through one set of checks: the filled flag selects either the value put into
    // the descriptor or the empty one. A new descriptor field needs a line in both the setup and
    // the loop to be covered.
    WorkingFolder folder("model_descriptor_fields");
    static const char* const kContent[] = {"*.cue", "*.chd"};
    static const char* const kBios[] = {"*.bin"};
    static const char* const kViews[] = {"Full", "Cropped", "Wide"};
    // Seventeen entries stand behind a claimed count of 40 below, so the cap of 16 has to apply
    // before the names are read, or the reads would run off the array.
    static const char* const kTooMany[17] = {};
    // The card service is the user interface's; only its address matters here.
    static uint32_t card_version = 1;
    const auto* kCards = reinterpret_cast<const tolvane::LauncherCardServiceTable*>(&card_version);
    // A function cannot be defined inside another one, but a local struct may have a static member
    // function, and that converts to the plain function pointer the descriptor wants.
    struct Disc {
        static void save(void*, const char* const*, int32_t, const char*) {}
    };
    tolvane::LauncherHostDescriptor psx{};
    psx.platform_name = "PLAYSTATION";
    psx.content_noun = "Disc";
    psx.content_patterns = kContent;
    psx.content_pattern_count = 2;
    psx.content_picker_label = "PlayStation disc";
    psx.bios_label = "SCPH-1001";
    psx.bios_patterns = kBios;
    psx.bios_pattern_count = 1;
    psx.aspect_label = "Display";
    psx.aspect_note = "Wide needs the mod.";
    psx.netplay_view_names = kViews;
    psx.netplay_view_count = 3;
    psx.offers_identity_page = 1;
    psx.identity_name = "Ana";
    psx.preset_content = "game.cue";
    psx.preset_content_flag = 1;
    psx.hide_linear_filter_row = 1;
    psx.offers_frame_generation = 1;
    psx.card_manager = kCards;
    psx.save_disc_selections = Disc::save;
    psx.build_tools_present = 1;
    psx.generate_button_text = "Build";
    psx.raw_dump_help = "Convert it.";
    psx.raw_dump_step_title = "Raw dump";
    psx.offers_raw_dump_step = 1;
    struct Row {
        const char* name;
        const tolvane::LauncherHostDescriptor* d;
        bool filled;
    } rows[] = {{"gba", &gba_descriptor_ref(), false}, {"psx", &psx, true}};
    for (const Row& r : rows) {
        auto m = init(nullptr, r.d);
        const bool f = r.filled;
        EXPECT_STREQ(m->profile->id, r.name);
        EXPECT_EQ(m->content_pattern_count, f ? 2 : 0) << r.name;
        // Compares addresses, not texts: the model keeps the host's array itself, so the array
        // must live as long as the model.
        EXPECT_EQ(m->content_patterns, f ? kContent : nullptr) << r.name;
        // EXPECT_STREQ treats null and an empty string as different. Mapping null to "" lets the
        // unfilled host pass with either one.
        EXPECT_STREQ(m->content_picker_label ? m->content_picker_label : "", f ? "PlayStation disc" : "") << r.name;
        EXPECT_EQ(m->bios_pattern_count, f ? 1 : 0) << r.name;
        EXPECT_STREQ(m->aspect_label ? m->aspect_label : "", f ? "Display" : "") << r.name;
        EXPECT_STREQ(m->aspect_note ? m->aspect_note : "", f ? "Wide needs the mod." : "") << r.name;
        EXPECT_EQ(m->netplay_view_count, f ? 3 : 0) << r.name;
        EXPECT_EQ(m->offers_identity_page, f) << r.name;
        EXPECT_STREQ(m->identity_name ? m->identity_name : "", f ? "Ana" : "") << r.name;
        EXPECT_STREQ(m->preset_content ? m->preset_content : "", f ? "game.cue" : "") << r.name;
        EXPECT_EQ(m->preset_content_flag, f) << r.name;
        EXPECT_EQ(m->hide_linear_filter_row, f) << r.name;
        EXPECT_EQ(m->offers_frame_generation, f) << r.name;
        EXPECT_EQ(m->card_manager, f ? kCards : nullptr) << r.name;
        EXPECT_EQ(m->save_disc_selections != nullptr, f) << r.name;
        EXPECT_STREQ(m->generate_button_text ? m->generate_button_text : "", f ? "Build" : "") << r.name;
        EXPECT_STREQ(m->raw_dump_help ? m->raw_dump_help : "", f ? "Convert it." : "") << r.name;
        EXPECT_STREQ(m->raw_dump_step_title ? m->raw_dump_step_title : "", f ? "Raw dump" : "") << r.name;
        EXPECT_EQ(m->offers_raw_dump_step, f) << r.name;
    }
    // The build texts come only with the build tools; the view list is capped at 16 names.
    psx.build_tools_present = 0;
    psx.netplay_view_names = kTooMany;
    psx.netplay_view_count = 40;
    auto m = init(nullptr, &psx);
    // The button text and the raw dump offer are still filled in the descriptor, so their absence
    // comes from build_tools_present being 0 and from nothing else.
    EXPECT_EQ(m->generate_button_text, nullptr);
    EXPECT_EQ(m->offers_raw_dump_step, 0);
    EXPECT_EQ(m->netplay_view_count, 16);
}

// A saved view is an index into the host's list and is valid below its length: with three names 2
// is kept and 3 is not. An invalid index goes to 0, not to the last name, because the same number
// may mean another view once the list has changed.
TEST(LauncherModel, SavedNetplayViewIsKeptWithinTheHostsList) {
    WorkingFolder folder("model_netplay_view");
    static const char* const kViews[] = {"Full", "Cropped", "Wide"};
    tolvane::LauncherHostDescriptor d = gba_descriptor();
    struct Case {
        int names, saved, kept;
    } cases[] = {{3, 2, 2}, {3, 3, 0}, {2, 3, 0}, {0, 1, 0}, {3, -1, 0}};
    for (const Case& c : cases) {
        d.netplay_view_names = c.names ? kViews : nullptr;
        d.netplay_view_count = c.names;
        auto saved = std::make_unique<tolvane::LauncherSettings>();
        saved->netplay_view = c.saved;
        EXPECT_EQ(init(saved.get(), &d)->settings.netplay_view, c.kept) << c.names << "/" << c.saved;
    }
}

// Defaults from the host become the snapshot that restoring needs, taken during init; that is why
// the model is built again after d.defaults is set. They do not override saved settings at start:
// the volume stays 20 until the restore sets it to 70.
TEST(LauncherModel, HostDefaultsMakeRestoreDefaultsWork) {
    WorkingFolder folder("model_host_defaults");
    auto defaults = std::make_unique<tolvane::LauncherSettings>();
    defaults->volume = 70;
    defaults->scale = 2;
    defaults->rewind_interval = 4;
    tolvane::LauncherHostDescriptor d = gba_descriptor();
    auto saved = std::make_unique<tolvane::LauncherSettings>();
    saved->volume = 20;
    auto model = init(saved.get(), &d);
    EXPECT_EQ(tolvane::launcher_model_has_default_settings(model.get()), 0);
    // With no snapshot the request is dropped, so no confirmation opens for an action that could
    // do nothing.
    tolvane::launcher_model_request_restore_defaults(model.get());
    EXPECT_EQ(model->restore_defaults_confirm, 0);

    d.defaults = defaults.get();
    model = init(saved.get(), &d);
    EXPECT_EQ(tolvane::launcher_model_has_default_settings(model.get()), 1);
    EXPECT_EQ(model->settings.volume, 20);
    tolvane::launcher_model_request_restore_defaults(model.get());
    EXPECT_EQ(model->restore_defaults_confirm, 1);
    tolvane::launcher_model_restore_default_settings(model.get());
    EXPECT_EQ(model->settings.volume, 70);
    EXPECT_EQ(model->settings.scale, 2);
    EXPECT_EQ(model->settings.rewind_interval, 4);
    EXPECT_EQ(model->restore_defaults_confirm, 0);
}

namespace setup_host {
// These two variables are shared by all rows of the wizard test: present is the answer the
// callback gives, asked counts how often it was called.
int present = 0;
int asked = 0;
// The comma operator counts the call first and then returns the prepared answer.
int toolchain_present(tolvane::LauncherModel*, int32_t) { return ++asked, present; }
const char* status() { return "No portable toolchain yet."; }
} // namespace setup_host

// Init opens the setup wizard of a host that builds the game, and its
// toolchain page when the toolchain is missing.
TEST(LauncherModel, SetupWizardAndToolchainStepAtStart) {
    WorkingFolder folder("model_setup");
    launcher_test::write_bytes(folder.file("game.cue"), launcher_test::pattern_bytes(64));
    // For a host with build tools the wizard opens if it asks for it, if there is no content, or
    // if the toolchain is missing. Page 0 is the toolchain page; it is selected when such a host
    // has a toolchain step, even if the toolchain is present and the wizard stays closed.
    // Otherwise the page is 1.
    struct Case {
        const char* name;
        int build_tools, setup_on_launch, content, toolchain_step, present;
        int open, page;
        const char* status;
    } cases[] = {
        {"this game: no build tools", 0, 1, 0, 1, 0, 0, 1, ""},
        {"builder with content", 1, 0, 1, 0, 0, 0, 1, ""},
        {"builder asks at start", 1, 1, 1, 0, 0, 1, 1, ""},
        {"builder without content", 1, 0, 0, 0, 0, 1, 1, ""},
        {"toolchain missing", 1, 0, 1, 1, 0, 1, 0, "No portable toolchain yet."},
        {"toolchain present", 1, 0, 1, 1, 1, 0, 0, ""},
    };
    for (const Case& c : cases) {
        tolvane::LauncherHostDescriptor d{};
        d.platform_name = "PLAYSTATION";
        d.build_tools_present = c.build_tools;
        d.setup_on_launch = c.setup_on_launch;
        d.toolchain_step = c.toolchain_step;
        d.toolchain_present = setup_host::toolchain_present;
        d.toolchain_status_text = setup_host::status;
        setup_host::present = c.present;
        setup_host::asked = 0;
        auto model = init(nullptr, &d, c.content ? folder.file("game.cue").c_str() : nullptr);
        EXPECT_EQ(model->setup_wizard_open, c.open) << c.name;
        EXPECT_EQ(model->setup_wizard_page, c.page) << c.name;
        EXPECT_STREQ(model->job_status, c.status) << c.name;
        // Checks whether the toolchain was asked about, not how often. The first row has a
        // toolchain step but no build tools, so the callback must stay unused there.
        EXPECT_EQ(setup_host::asked > 0, c.build_tools && c.toolchain_step) << c.name;
    }
}

namespace launch_host {
// The answers are chosen to differ from the presets they could be mixed up with: 4 seats against
// an input delay of 6, and a flag of 0 against rollback being 1. A value stored in the wrong field
// would show.
int32_t ready(void*) { return 1; }
int32_t seats(void*) { return 4; }
int32_t flag(void*) { return 0; }
} // namespace launch_host

// A handed-over netplay launch keeps its seat count and session flag in
// fields of their own; the room's input delay and rollback stay as preset.
TEST(LauncherModel, NetplayLaunchKeepsSeatsAndSessionFlagApart) {
    WorkingFolder folder("model_netplay_launch");
    tolvane::LauncherNetplayTable table{};
    table.launch_ready = launch_host::ready;
    table.session_seats = launch_host::seats;
    table.session_flag = launch_host::flag;
    tolvane::LauncherHostDescriptor d = gba_descriptor();
    d.netplay_enabled = 1;
    d.netplay = &table;
    // A pending launch that the table reports as ready makes init start on the netplay view. The
    // session's 4 seats are taken as given, although this host's own limit is one player.
    d.netplay_launch_pending = 1;
    d.netplay_launch_text = "Match 12";
    auto model = init(nullptr, &d);
    EXPECT_EQ(model->view, tolvane::kViewNetplay);
    EXPECT_EQ(model->session_seats, 4);
    EXPECT_EQ(model->netplay_session_flag, 0);
    EXPECT_EQ(model->input_delay, 6);
    EXPECT_EQ(model->rollback_on, 1);
    EXPECT_STREQ(model->netplay_launch_text, "Match 12");
}

} // namespace
