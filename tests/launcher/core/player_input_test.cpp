/*
 * Checks the launcher model's player settings: player limits, input sources, port types,
 * deadzones, binding capture, paks, memory cards and the texts shown for them. Each test builds a
 * zeroed model for one console profile, switches on the offers it needs, calls the model functions
 * and reads the stored settings back. Many settings are clamped or ignored when the console or
 * host does not offer them, so the same call is often made before and after an offer is set.
 * Binding tests follow a capture from arming a row to delivering a key or pad code into it. Fake
 * host callbacks record their calls in globals.
 */
#include "launcher/core/player_input.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "launcher/core/media_slots.hpp"
#include "launcher/core/platform_profile.hpp"
#include "launcher_fixture.hpp"

namespace {

using namespace tolvane;
using launcher_test::WorkingFolder;

// A null id gives a model without a profile. The combo row must be set to -1 after the zero fill,
// because 0 is a real row and would turn the first assist row into the chord row.
std::unique_ptr<LauncherModel> model_for(const char* profile_id, int32_t max_players) {
    auto m = std::make_unique<LauncherModel>();
    std::memset(m.get(), 0, sizeof *m);
    m->profile = profile_id ? launcher_platform_profile_by_id(profile_id) : nullptr;
    m->max_players = max_players;
    m->assist_combo_row = -1;
    return m;
}

TEST(PlayerInput, PlayStationLimitNeedsTheMultitap) {
    auto m = model_for("psx", 8);
    // The model asks for 8 players, but without the multitap the console has only two ports.
    EXPECT_EQ(launcher_model_get_max_players(m.get()), 2);
    EXPECT_EQ(launcher_model_has_multitap_option(m.get()), 1);
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(launcher_model_get_max_players(m.get()), 8);
    // Player indices start at 0. Switching the multitap off lowers the limit from 8 to 2, so index
    // 5 has to fall back to the last valid one, 1.
    m->selected_player = 5;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->selected_player, 1);  // player 2
    EXPECT_EQ(launcher_model_get_max_players(nullptr), 1);

    auto snes = model_for("snes", 2);
    EXPECT_EQ(launcher_model_has_multitap_option(snes.get()), 0);
    // On a console without the option the toggle must leave the setting at 0.
    launcher_model_toggle_multitap(snes.get());
    EXPECT_EQ(snes->settings.multitap, 0);
    // The analog hack is hidden for fixed digital pads.
    m->default_controller_type = 2;
    EXPECT_EQ(launcher_model_has_multitap_analog_option(m.get()), 0);
    // When the profile supplies the controller types, the default type no longer counts as a fixed
    // pad and the option comes back.
    m->controller_types_from_profile = 1;
    EXPECT_EQ(launcher_model_has_multitap_analog_option(m.get()), 1);
}

int32_t lobby_offer = 0;
int32_t lobby_lan = -1;
// Records the lan flag first, then returns the offer the test has set.
int32_t fake_lobby(void*, int32_t lan, int32_t) { return lobby_lan = lan, lobby_offer; }

TEST(PlayerInput, LobbyLimit) {
    // The model's own limit counts, but at least 2. A netplay offer of 1 is too small to use and
    // leaves the limit at 4, an offer of 6 raises it to 6, and an offer of 30 is cut to 8.
    struct Case { int32_t max_players; bool netplay; int32_t offer; int32_t lobby; };
    const Case cases[] = {
        {1, false, 0, 2}, {4, false, 0, 4}, {4, true, 1, 4}, {4, true, 6, 6}, {4, true, 30, 8},
    };
    LauncherNetplayTable table{};
    table.lobby_max_players = fake_lobby;
    for (const Case& c : cases) {
        auto m = model_for("snes", c.max_players);
        m->netplay_offered = c.netplay;
        m->netplay = &table;
        lobby_offer = c.offer;
        EXPECT_EQ(launcher_model_get_lobby_max_players(m.get(), 1), c.lobby) << c.max_players << " " << c.offer;
    }
    EXPECT_EQ(lobby_lan, 1);
    EXPECT_EQ(launcher_model_get_lobby_max_players(nullptr, 0), 2);
}

TEST(PlayerInput, InputSourcesAndTheirLabels) {
    auto m = model_for("snes", 2);
    // Source 7 is clamped to 2, the gamepad. Device 3 is stored as 4, one higher, which leaves 0
    // free to mean no device.
    launcher_model_set_player_input(m.get(), 1, 7, 3, nullptr, "03000000de280000ff11000001000000");
    EXPECT_EQ(m->settings.player_source[1], 2);
    EXPECT_EQ(m->settings.player_device[1], 4);
    EXPECT_STREQ(m->device_name[1], "Gamepad");
    EXPECT_STREQ(launcher_model_get_player_input_label(m.get(), 1), "03000000de280000ff11000001000000");
    launcher_model_set_player_input(m.get(), 1, 2, 0, "Pad Pro", nullptr);
    EXPECT_STREQ(launcher_model_get_player_input_label(m.get(), 1), "Pad Pro");
    launcher_model_set_player_input(m.get(), 1, 2, 0, "Gamepad", nullptr);
    EXPECT_STREQ(launcher_model_get_player_input_label(m.get(), 1), "Gamepad");
    // A negative source becomes 0. The name and GUID passed along do not matter then: the device
    // is cleared and the label reads "None".
    launcher_model_set_player_input(m.get(), 1, -1, 0, "x", "y");
    EXPECT_EQ(m->settings.player_source[1], 0);
    EXPECT_EQ(m->settings.player_device[1], 0);
    EXPECT_STREQ(launcher_model_get_player_input_label(m.get(), 1), "None");

    launcher_model_cycle_player_input(m.get(), 0);
    EXPECT_STREQ(launcher_model_get_player_input_label(m.get(), 0), "Keyboard");
    launcher_model_set_keyboard_player(m.get(), 1);  // no mouse offered: nothing
    EXPECT_EQ(m->settings.keyboard_mouse, 0);
    m->offers_mouse = 1;
    launcher_model_set_keyboard_player(m.get(), 1);
    EXPECT_STREQ(launcher_model_get_player_input_label(m.get(), 0), "Keyboard + Mouse");
    // Two steps on from the keyboard wrap around to source 0.
    launcher_model_cycle_player_input(m.get(), 0);
    launcher_model_cycle_player_input(m.get(), 0);
    EXPECT_EQ(m->settings.player_source[0], 0);
}

TEST(PlayerInput, PortTypesFollowTheProfile) {
    // Without a type list the port type follows the source.
    auto m = model_for("snes", 2);
    m->offers_controller_types = m->controller_types_from_profile = 1;
    // Source 1 is the keyboard, and choosing it sets the port type to 2 without a separate call.
    launcher_model_set_player_input(m.get(), 0, 1, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.port_type[0], 2);
    launcher_model_set_port_controller_type(m.get(), 0, 1);  // a keyboard port takes only 2
    EXPECT_EQ(m->settings.port_type[0], 2);
    launcher_model_set_port_controller_type(m.get(), 5, -3);  // port clamped to 1, negative gives 1
    EXPECT_EQ(m->settings.port_type[1], 1);
    // Port 1 has no keyboard, so it takes a type from the caller, with 9 cut to the highest value,
    // 2.
    launcher_model_set_port_controller_type(m.get(), 1, 9);
    EXPECT_EQ(m->settings.port_type[1], 2);

    // With a list only listed types are stored, and they set the row count.
    auto g = model_for("genesis", 4);
    g->offers_controller_types = g->controller_types_from_profile = 1;
    launcher_model_set_port_controller_type(g.get(), 0, 1);
    EXPECT_EQ(launcher_model_get_binding_count(g.get(), 0), 12);
    // Type 2 is not in this console's list, so the stored type stays 1 instead of being clamped to
    // a neighbour.
    launcher_model_set_port_controller_type(g.get(), 0, 2);
    EXPECT_EQ(g->settings.port_type[0], 1);
    launcher_model_set_port_controller_type(g.get(), 0, 0);
    EXPECT_EQ(launcher_model_get_binding_count(g.get(), 0), 8);
    // Without a profile the count falls back to 12 rows. The temporary model lives until the end
    // of the whole statement, so the pointer is valid during the call.
    EXPECT_EQ(launcher_model_get_binding_count(model_for(nullptr, 1).get(), 0), 12);
    EXPECT_EQ(launcher_model_get_binding_count(model_for("psx", 2).get(), 0), 24);
}

TEST(PlayerInput, DeadzonesMouseAndGyroClamp) {
    auto m = model_for("snes", 2);
    // Both arguments are clamped: player 9 to the last index, 7, and 150 to 100.
    launcher_model_set_player_deadzone(m.get(), 9, 150);
    EXPECT_EQ(m->settings.player_deadzone[7], 100);
    launcher_model_adjust_player_deadzone(m.get(), 7, -300);
    EXPECT_EQ(m->settings.player_deadzone[7], 0);
    struct Case { int32_t from, to; };
    // Each step goes to the next multiple of 5, so 23 becomes 25. From 50 or above it wraps to 0,
    // and a negative value moves on to 5 just as 0 does. The result is written to the other
    // players too, as player 1 shows.
    for (Case c : {Case{0, 5}, Case{23, 25}, Case{50, 0}, Case{80, 0}, Case{-4, 5}}) {
        m->settings.player_deadzone[0] = c.from;
        launcher_model_cycle_shared_deadzone(m.get());
        EXPECT_EQ(m->settings.player_deadzone[0], c.to) << c.from;
        EXPECT_EQ(m->settings.player_deadzone[1], c.to);
    }
    m->settings.player_deadzone[0] = 70;
    // The label is limited to the shared range, so a stored 70 reads as 50%.
    EXPECT_STREQ(launcher_model_get_shared_deadzone_label(m.get()), "50%");
    launcher_model_set_mouse_sensitivity(m.get(), 2.0f);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.5f);
    // Values below -1 are stored as -1.
    launcher_model_set_mouse_button_input(m.get(), 1, -8);
    EXPECT_EQ(m->settings.mouse_buttons[1], -1);
    launcher_model_set_mouse_button_input(m.get(), 3, 4);  // ignored
    launcher_model_set_gyro_sensitivity(m.get(), 9.0f);
    // Without the gyro offer the call changes nothing. With it, the same 9.0 is cut to 4.0.
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 0.0f);  // not offered
    m->offers_gyro = 1;
    launcher_model_set_gyro_sensitivity(m.get(), 9.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);
}

TEST(PlayerInput, VirtualStylusCountsZeroAsOn) {
    auto m = model_for("nds", 1);
    m->offers_virtual_stylus = 1;
    // The setting is still 0 from the zero fill and reads as on. Off therefore needs its own
    // value, -1, and switching on again stores 1.
    EXPECT_EQ(launcher_model_get_virtual_stylus(m.get()), 1);
    launcher_model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(m->settings.virtual_stylus, -1);
    launcher_model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(m->settings.virtual_stylus, 1);
}

TEST(PlayerInput, PadCodesAndTheChordRow) {
    auto m = model_for("snes", 2);
    m->assist_combo_row = 1;
    struct Case { int32_t row, button, code; };
    // An ordinary row stores the button plus 1, so button 31 gives 32 and 0 stays free for no
    // button. The chord row stores 1000 plus a bit mask: button 3 gives 1000 + 8 = 1008. Button 30
    // is its last, since 1 << 31 does not fit a signed 32-bit value.
    const Case cases[] = {
        {0, 0, 1}, {0, 31, 32}, {0, 32, 0}, {1, 3, 1008}, {1, 30, 1000 + (1 << 30)}, {1, 31, 0}, {1, 32, 0}, {0, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher_model_encode_pad_button(m.get(), c.row, c.button), c.code) << c.row << " " << c.button;
}

TEST(PlayerInput, CaptureDeliversIntoTheSelectedPlayersRow) {
    auto m = model_for("snes", 2);
    int32_t rows = launcher_model_get_binding_count(m.get(), 0);
    // Rows count from 0, so the row count itself is the first invalid row.
    EXPECT_EQ(launcher_model_capture_key(m.get(), rows), rows);  // invalid row: nothing armed
    EXPECT_EQ(m->capture_active, 0);
    // Delivery writes to the selected player, which is why the checks below read index 1.
    m->selected_player = 1;
    EXPECT_EQ(launcher_model_capture_key_column(m.get(), 3, 1), 1);
    EXPECT_EQ(m->capture_column, 1);
    launcher_model_deliver_captured_pad(m.get(), 7);  // a key capture ignores pads
    launcher_model_deliver_captured_key(m.get(), 65);
    EXPECT_EQ(m->settings.key_bindings[1][3], 65);
    EXPECT_EQ(m->settings.pad_bindings[1][3], 0);
    EXPECT_EQ(m->capture_active, 1);  // the caller ends it
    // Row 99 is rejected, but the capture stays on row 3 and only changes from key to pad. The
    // next pad code therefore still lands in row 3.
    launcher_model_capture_pad_button(m.get(), 99);  // invalid row on an armed capture: switch to pad
    EXPECT_EQ(m->capture_pad, 1);
    launcher_model_deliver_captured_pad(m.get(), 104);
    EXPECT_EQ(m->settings.pad_bindings[1][3], 104);
    launcher_model_cancel_capture(m.get());
    // With the capture cancelled, a late key finds no target and 65 stays.
    launcher_model_deliver_captured_key(m.get(), 1);
    EXPECT_EQ(m->settings.key_bindings[1][3], 65);

    // Makes assist row 1 a valid target.
    m->assist_count = 2;
    launcher_model_capture_assist_binding(m.get(), 1, 1);
    launcher_model_deliver_captured_pad(m.get(), 1008);
    EXPECT_EQ(m->settings.assist_pads[1], 1008);
    // Only one kind of capture may be armed at a time. Starting the hotkey, platform key or
    // ordinary key capture switches off the one before it.
    launcher_model_capture_hotkey(m.get(), 4);
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_EQ(m->capture_hotkey, 1);
    launcher_model_capture_platform_key(m.get(), 11);
    EXPECT_EQ(m->capture_hotkey, 0);
    EXPECT_EQ(m->platform_key_row, 11);
    launcher_model_capture_key(m.get(), 0);
    EXPECT_EQ(m->capture_platform_key, 0);
}

TEST(PlayerInput, MapAllWalksTheOrderAndEndsAfterStep23) {
    auto m = model_for("psx", 2);
    // A gamepad source together with a GUID makes the walk capture pad buttons.
    m->settings.player_source[0] = 2;
    std::strcpy(m->settings.player_guid[0], "pad");
    launcher_model_start_map_all(m.get());
    std::vector<int32_t> rows{m->capture_row};
    EXPECT_EQ(m->capture_pad, 1);
    // The start already armed the first row, so 23 further steps complete the 24 rows of this
    // console.
    for (int step = 1; step < 24; ++step) {
        launcher_model_map_all_next(m.get());
        rows.push_back(m->capture_row);
    }
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15,
                                           12, 13}));
    // One step past the last row ends the walk and clears the capture flags, so no row stays
    // armed.
    launcher_model_map_all_next(m.get());
    EXPECT_EQ(m->map_all_active, 0);
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_EQ(m->capture_pad, 0);
    // Other consoles have no map-all; a keyboard player gets key captures.
    auto snes = model_for("snes", 2);
    launcher_model_start_map_all(snes.get());
    EXPECT_EQ(snes->map_all_active, 0);
    // The source is still 2. The empty GUID alone is enough to make the walk capture keys instead.
    m->settings.player_guid[0][0] = 0;
    launcher_model_start_map_all(m.get());
    EXPECT_EQ(m->capture_active, 1);
    EXPECT_EQ(m->capture_pad, 0);
}

TEST(PlayerInput, ResetsCopyTheDefaults) {
    auto m = model_for("psx", 2);
    m->settings.key_bindings[2][5] = 9;
    m->defaults.key_bindings[2][5] = 44;
    m->has_defaults = 1;
    // Without per-player bindings the reset must not touch the rows, even though defaults are
    // present.
    launcher_model_reset_player_bindings(m.get(), 2);
    EXPECT_EQ(m->settings.key_bindings[2][5], 9);  // bindings live in the binding file
    m->per_player_bindings = 1;
    launcher_model_reset_player_bindings(m.get(), 2);
    EXPECT_EQ(m->settings.key_bindings[2][5], 44);
    m->assist_default_keys[0] = 30;
    m->assist_default_pads[7] = 111;
    m->settings.assist_keys[0] = 1;
    // The assist defaults come from the model's own arrays. assist_count is still 0 here, yet slot
    // 7 is copied, so the copy does not depend on that count.
    launcher_model_reset_assist_bindings(m.get());
    EXPECT_EQ(m->settings.assist_keys[0], 30);
    EXPECT_EQ(m->settings.assist_pads[7], 111);
}

int pak_calls = 0;
// Writes both paths into the record so a test can see what was asked for. A ROM name containing
// "bad" returns 0, which marks the record as not valid even though text was written.
int fake_pak_info(const char* rom, const char* save, void* info, LauncherModel*) {
    ++pak_calls;
    std::snprintf(static_cast<char*>(info), kPakInfoSize, "%s|%s", rom, save ? save : "(none)");
    return std::strstr(rom, "bad") == nullptr;
}

TEST(PlayerInput, PaksAskTheHostAndFollowTheirKind) {
    auto m = model_for("n64", 4);
    EXPECT_EQ(launcher_model_get_pak_player_count(m.get()), 4);  // every player on this console
    auto snes = model_for("snes", 2);
    snes->pak_players = 1;
    EXPECT_EQ(launcher_model_get_pak_player_count(snes.get()), 1);
    m->pak_info = fake_pak_info;
    launcher_model_set_pak_cartridge(m.get(), 1, "red.gb");
    EXPECT_EQ(m->pak_info_valid[1], 1);
    EXPECT_STREQ(reinterpret_cast<char*>(m->pak_info_records[1]), "red.gb|(none)");
    // Changing the save asks the host again, this time with the ROM and the save together.
    launcher_model_set_pak_battery_save(m.get(), 1, "red.sav");
    EXPECT_STREQ(reinterpret_cast<char*>(m->pak_info_records[1]), "red.gb|red.sav");
    EXPECT_EQ(launcher_model_get_pak_kind(m.get(), 1), 1);  // automatic with a cartridge
    // The stored kind 0 means automatic, which reads as 1 while a cartridge is set. Switching it
    // off by hand stores -1 and reads as 0.
    launcher_model_toggle_pak_kind(m.get(), 1);
    EXPECT_EQ(m->settings.pak_kind[1], -1);
    EXPECT_EQ(launcher_model_get_pak_kind(m.get(), 1), 0);
    launcher_model_set_pak_cartridge(m.get(), 2, "bad.gb");
    EXPECT_EQ(m->pak_info_valid[2], 0);
    launcher_model_remove_pak_cartridge(m.get(), 1);
    EXPECT_EQ(m->pak_info_valid[1], 0);
    // Removing the cartridge also drops the choice made by hand, so the kind is automatic again.
    EXPECT_EQ(m->settings.pak_kind[1], 0);
    int calls = pak_calls;
    // Four pak players means indices 0 to 3, so index 4 must not reach the host callback.
    launcher_model_set_pak_cartridge(m.get(), 4, "red.gb");  // outside the pak players
    EXPECT_EQ(pak_calls, calls);
}

TEST(PlayerInput, CreatedMemoryCardNeverOverwritesAFile) {
    WorkingFolder folder("player_memcard");
    auto m = model_for("psx", 2);
    launcher_test::write_text(folder.file("taken.mcr"), "mine");
    launcher_model_create_memcard(m.get(), 0, folder.file("taken.mcr").c_str());
    // The slot stays empty when the file exists. Taking the path over anyway would suggest that a
    // new card had been created there.
    EXPECT_STREQ(m->settings.memcard_path[0], "");
    EXPECT_EQ(launcher_test::read_text(folder.file("taken.mcr")), "mine");
    launcher_model_create_memcard(m.get(), 1, folder.file("new.mcr").c_str());
    EXPECT_STREQ(m->settings.memcard_path[1], folder.file("new.mcr").c_str());
    EXPECT_EQ(m->memcard_checked[1], 1);
    struct stat info{};
    ASSERT_EQ(stat(folder.file("new.mcr").c_str(), &info), 0);
    // A new card is created at its full size, 128 * 1024 bytes.
    EXPECT_EQ(info.st_size, 131072);
    // Only slots 0 and 1 exist, so slot 2 must not leave a file behind.
    launcher_model_create_memcard(m.get(), 2, folder.file("third.mcr").c_str());
    EXPECT_NE(stat(folder.file("third.mcr").c_str(), &info), 0);
}

TEST(PlayerInput, SkipLauncherNeedsConfirmation) {
    auto m = model_for("gba", 1);
    // Switching on only raises the question, and the setting changes on confirmation. Switching
    // off, further down, takes effect at once.
    launcher_model_toggle_skip_launcher(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_EQ(m->skip_launcher_confirm, 1);
    launcher_model_confirm_skip_launcher(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 1);
    EXPECT_EQ(m->skip_launcher_confirm, 0);
    launcher_model_toggle_skip_launcher(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
}

TEST(PlayerInput, ZapperStatesAreStoredPerPlayerOnlyWithPerPlayerBindings) {
    auto m = model_for("nes", 4);
    launcher_model_toggle_zapper_mouse(m.get());
    EXPECT_EQ(m->zapper_mouse_active, 0);  // not offered
    m->offers_zapper = 1;
    launcher_model_toggle_zapper_mouse(m.get());
    EXPECT_EQ(m->zapper_mouse_active, 1);
    // Without per-player bindings only the running state changes and the saved setting stays 0.
    EXPECT_EQ(m->settings.zapper_mouse, 0);
    m->per_player_bindings = 1;
    launcher_model_toggle_zapper_crosshair(m.get());
    EXPECT_EQ(m->settings.zapper_crosshair, 1);
    launcher_model_toggle_zapper_crosshair(m.get());
    // Off is saved as -1, which keeps it distinct from 0, the value of a setting that was never
    // stored.
    EXPECT_EQ(m->settings.zapper_crosshair, -1);
}

TEST(PlayerInput, LabelTables) {
    EXPECT_STREQ(launcher_platform_key_label(0), "Up");
    EXPECT_STREQ(launcher_platform_key_label(11), "Select");
    // The platform key labels cover 0 to 11. Any other index has to give a printable text and not
    // read past the table.
    EXPECT_STREQ(launcher_platform_key_label(12), "?");
    EXPECT_STREQ(launcher_model_get_audio_device_label(nullptr), "(system default)");
    // The flag selects between two wordings of the same key, as the two "relay_unavailable" cases
    // show. Only the start of each text is compared.
    struct Case { const char* key; int flag; const char* starts; };
    const Case cases[] = {
        {"ice_not_connected", 0, "Couldn't start: not every player"},
        {"host_relay_unproven", 0, "Couldn't start through the host: a guest hasn't"},
        {"host_relay_spectators", 1, "A match carried by the host can't include"},
        {"relay_unavailable", 1, "Couldn't start through the host. A guest has no connection"},
        {"relay_unavailable", 0, "Couldn't start through the host. A guest can't reach your port"},
    };
    for (const Case& c : cases) {
        const char* text = launcher_netplay_start_error_text(c.key, c.flag);
        // Stops the test here on a null text, because strncmp below must not receive one.
        ASSERT_NE(text, nullptr) << c.key;
        EXPECT_EQ(std::strncmp(text, c.starts, std::strlen(c.starts)), 0) << text;
    }
    // An unknown, empty or null key gives null, so a caller has to check before showing the text.
    EXPECT_EQ(launcher_netplay_start_error_text("unknown", 0), nullptr);
    EXPECT_EQ(launcher_netplay_start_error_text("", 0), nullptr);
    EXPECT_EQ(launcher_netplay_start_error_text(nullptr, 0), nullptr);
}

} // namespace
