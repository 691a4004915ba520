// Draws one hosted launcher page over fake host tables in a real window and
// writes a PNG of it: hosted_page_shot <page> <out.png>. Pages: setup, card,
// card-export, game, disc, msu1, landing, lobby, host, room, roomlink,
// roomlink-empty, settings, lobbymods, lobbymodshost, lobbydl, gbasaves,
// gbasaves-clear, assist, pak, editor, editor_p2, and over the whole main window
// names, signin, moderation, match, plus the player menu alone (menu) and the
// job progress modal (progress). A ZORV_SCRIPT runs on the game
// and disc pages. Prints what it checked on stderr; exit 0 on success.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <memory>
#include <string>

#include "../fake_card_service.hpp"
#include "../fake_netplay.hpp"
#include "../drawn_text.hpp"
#include "../hosted_model.hpp"
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "common/file_dialog.hpp"
#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/media_slots.hpp"
#include "launcher/ui/memcard_slot.hpp"
#include "launcher/ui/saves_page.hpp"
#include "launcher/ui/builtin_browser.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/assist_tools_page.hpp"
#include "launcher/ui/binding_editor.hpp"
#include "launcher/ui/card_manager_window.hpp"
#include "launcher/ui/cover_gallery.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/emoji.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/game_panel.hpp"
#include "launcher/ui/card_service.hpp"
#include "launcher/ui/debug_script.hpp"
#include "launcher/ui/host_lobby.hpp"
#include "launcher/ui/launcher_platform.hpp"
#include "launcher/ui/launcher_texture.hpp"
#include "launcher/ui/lobby_list.hpp"
#include "launcher/ui/job_progress_modal.hpp"
#include "launcher/ui/lobby_room.hpp"
#include "launcher/ui/main_window.hpp"
#include "launcher/ui/moderation_list.hpp"
#include "launcher/ui/moderation_menu.hpp"
#include "launcher/ui/netplay_identity.hpp"
#include "launcher/ui/netplay_landing.hpp"
#include "launcher/ui/pak_panels.hpp"
#include "launcher/ui/action_bar.hpp"
#include "launcher/ui/setup_wizard.hpp"
#include "launcher/ui/system_page.hpp"
#include "launcher/ui/transfer_pak.hpp"
#include "mods/mod_service_table.hpp"

using namespace tolvane;

namespace {

NetplayLobbyRecord lobby(const char* name, int players, int max, int locked, int latency) {
    // Zeroed first, so fields that the arguments do not cover, such as the country, start empty
    // and a page can fill them afterwards. snprintf cuts a long name to its field and still ends
    // it with a zero.
    NetplayLobbyRecord r{};
    std::snprintf(r.address, sizeof r.address, "203.0.113.5:7777");
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.players = players;
    r.max_players = max;
    r.password_required = locked;
    r.latency_ms = latency;
    return r;
}

// An uncompressed 32-bit picture of one colour.
void write_tga(const std::filesystem::path& path, int w, int h, uint32_t rgba) {
    std::ofstream out(path, std::ios::binary);
    // Width and height are stored as two bytes each, low byte first: 120 gives 120, 0 and 300
    // gives 44, 1. A side above 65535 would lose its upper bits.
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (unsigned char)(w & 0xFF), (unsigned char)(w >> 8),
                                      (unsigned char)(h & 0xFF), (unsigned char)(h >> 8), 32, 8};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    // The colour argument reads as red, green, blue, alpha from the top byte down, but the file
    // wants blue first. 0x3A6FD8FF is therefore written as D8 6F 3A FF.
    const unsigned char bgra[4] = {(unsigned char)(rgba >> 8), (unsigned char)(rgba >> 16), (unsigned char)(rgba >> 24),
                                   (unsigned char)rgba};
    // One pixel repeated w * h times. With a single colour the row order in the file makes no
    // difference to the picture.
    for (int i = 0; i < w * h; ++i) out.write(reinterpret_cast<const char*>(bgra), 4);
}

// The host's plan of a lobby: one mod installed here, one missing, one a
// different dump's.
NetplayLobbyModRecord lobby_mod(const char* name, const char* version, int installed, const char* note, int built_in) {
    NetplayLobbyModRecord r{};
    // The display name serves as package id as well, so the names in kLobbyMods have to differ
    // from each other.
    std::snprintf(r.package_id, sizeof r.package_id, "%s", name);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.version, sizeof r.version, "%s", version);
    std::snprintf(r.note, sizeof r.note, "%s", note);
    // Joins name and version into what the host runs, for example "widescreen 1.2".
    std::snprintf(r.host_runs, sizeof r.host_runs, "%s %s", name, version);
    r.installed = installed;
    r.built_in = built_in;
    return r;
}
// The lobbymods and lobbydl pages depend on this table by number: their count callback returns 3,
// their index check allows 0 to 2, and their missing count of 2 matches the two rows whose
// installed flag is 0. Adding or removing a row means changing all of these.
const NetplayLobbyModRecord kLobbyMods[] = {lobby_mod("widescreen", "1.2", 1, "", 1),
                                            lobby_mod("voices", "0.9", 0, "", 0),
                                            lobby_mod("retint", "2.0", 0, "built for another image", 0)};

// A host's mod catalogue of two features, the first switched on with one
// integer option; switches are recorded.
struct ShotFeatures {
    // Static because the callbacks ignore their context pointer and have no object to work on. A
    // switch flipped through set() is seen by the next get().
    static inline bool enabled[2] = {true, false};
    static int32_t count(void*) { return 2; }
    static int32_t get(void*, int32_t i, ModFeatureInfo* out) {
        // Index 0 is the widescreen feature and 1 the voices one. An index outside the two returns
        // 0 and leaves the record untouched.
        if (i < 0 || i > 1) return 0;
        std::snprintf(out->feature_id, sizeof out->feature_id, "%s", i ? "voices" : "wide");
        std::snprintf(out->package_id, sizeof out->package_id, "%s", i ? "voices" : "widescreen");
        std::snprintf(out->package_name, sizeof out->package_name, "%s", i ? "Voice pack" : "Wide View");
        std::snprintf(out->package_version, sizeof out->package_version, "%s", i ? "0.9" : "1.2");
        std::snprintf(out->name, sizeof out->name, "%s", i ? "Spoken lines" : "Wide rooms");
        out->enabled = enabled[i];
        // Has to agree with option(), which answers index 0 alone: one option for the first
        // feature, none for the second.
        out->option_count = i ? 0 : 1;
        return 1;
    }
    static int32_t option(void*, const char*, const char*, int32_t index, ModOptionInfo* out) {
        // The package and feature arguments are not looked at. The caller is expected to ask only
        // as far as option_count goes, and a higher index gets 0.
        if (index != 0) return 0;
        std::snprintf(out->id, sizeof out->id, "margin");
        std::snprintf(out->label, sizeof out->label, "Margin");
        std::snprintf(out->value, sizeof out->value, "20");
        out->type = 2;
        out->max = 100;
        out->step = 10;
        return 1;
    }
    // The comparison doubles as the array index: "voices" gives 1, another name gives 0. The flag
    // is reduced to true or false, so a value such as 2 also counts as on.
    static int32_t set(void*, const char*, const char* feature, int32_t flag) {
        enabled[std::strcmp(feature, "voices") == 0] = flag != 0;
        return 1;
    }
    // Accepts the new value without keeping it, so option() goes on reporting "20".
    static int32_t set_option(void*, const char*, const char*, const char*, const char*) { return 1; }
};

// The files a guest's missing feature asks for.
struct ShotFiles {
    // Answers for the feature "speech" alone, which is the part after the slash in the
    // "voices/speech" text that the roomlink page gives to Cy.
    static int32_t count(void*, const char*, const char* feature) { return std::strcmp(feature, "speech") == 0 ? 2 : 0; }
    static int32_t get(void*, const char*, const char*, int32_t i, SarvikLauncherCModResource* out) {
        if (i < 0 || i > 1) return 0;
        std::snprintf(out->id, sizeof out->id, "%s", i ? "subs" : "rom");
        std::snprintf(out->label, sizeof out->label, "%s", i ? "Subtitles" : "Other game ROM");
        // The first file is required and the second optional, so both kinds are offered for the
        // same feature.
        out->required = i == 0;
        return 1;
    }
};

// Opens a window that covers the whole viewport and leaves it open: the caller adds the page's
// contents and must call ImGui::End() once in the same frame.
void begin_page(const LauncherTheme& theme) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    // Pushed only around Begin, which draws the window's background, and popped right after it.
    // Windows opened later in the page therefore keep their own background colour.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(theme.window_bg.r, theme.window_bg.g, theme.window_bg.b, 1));
    // Without the last flag a click on the page would raise this full-size window above other
    // windows that are drawn over it.
    ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
}

// Players online and server chat for the lobby list, with emoji in names.
std::vector<NetplayOnlinePlayerRecord> g_online;
// Both lists live at file level because the table's callbacks are lambdas without captures, the
// only kind that converts to plain function pointers.
std::vector<NetplayChatRecord> g_server_chat;

NetplayOnlinePlayerRecord online_player(const char* name, const char* country, int self, int hosting) {
    NetplayOnlinePlayerRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.account_id, sizeof r.account_id, "acct-%d", int(g_online.size()));
    std::snprintf(r.country, sizeof r.country, "%s", country);
    std::snprintf(r.lobby_name, sizeof r.lobby_name, "Night race");
    r.is_self = self;
    // A player who hosts is also in a lobby, so one argument sets both flags. The lobby name is
    // filled for the others too, and the flags tell whether it applies.
    r.in_lobby = r.hosting = hosting;
    return r;
}

// Adds the online list, the server chat and the automatch offer to a table. The callbacks read the
// two lists when they are called, so the lists may be filled before or after this.
void offer_players_and_chat(LauncherNetplayTable& t) {
    t.online_count = [](void*) { return int32_t(g_online.size()); };
    t.get_online_player = [](void*, int32_t i, void* out) {
        if (i < 0 || size_t(i) >= g_online.size()) return 0;
        // The table hands over an untyped pointer, so the record is copied whole. The caller's
        // buffer must have room for a full record of this type, and the index is checked before
        // the copy.
        std::memcpy(out, &g_online[size_t(i)], sizeof g_online[0]);
        return 1;
    };
    t.server_chat_send = [](void*, const char*) { return int32_t(0); };
    t.server_chat_count = [](void*) { return int32_t(g_server_chat.size()); };
    t.get_server_chat = [](void*, int32_t i, void* out) {
        if (i < 0 || size_t(i) >= g_server_chat.size()) return 0;
        std::memcpy(out, &g_server_chat[size_t(i)], sizeof g_server_chat[0]);
        return 1;
    };
    t.automatch_offered = [](void*) { return int32_t(1); };
}

} // namespace

// Runs in stages whose order matters: the host descriptor is filled for the page, the model is
// made from it, page state is set on the model and the fakes, then frames are drawn and the
// results printed. Exit code 2 means wrong arguments or an unknown page, 3 no window, 1 a picture
// that was not written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hosted_page_shot <page> <out.png>\n");
        return 2;
    }
    std::string page = argv[1];
    // Kept at this level because the disc page points the model at it, and the model, declared
    // further down, is destroyed first.
    LauncherPlatformProfile disc_profile{};
    std::filesystem::path artwork;
    launcher_ui_install();
    LauncherPlatform platform{};
    // The layout calls below that pass 1100 rely on this window width, so the two have to change
    // together.
    if (!launcher_ui_backend()->open(&platform, "Hosted page", 1100, 880)) {
        std::fprintf(stderr, "no window\n");
        return 3;
    }
    // Declared before the model that gets pointers to their tables, so they are still alive when
    // it is destroyed.
    launcher_test::FakeNetplay fake;
    launcher_test::FakeCardService cards;
    std::filesystem::path save_file;
    std::string save_path;
    const bool setup_page = page == "setup" || page == "setup-discs" || page == "toolchain";
    const bool card_page = page == "card" || page == "card-export";
    const bool panel_page = page == "game" || page == "disc" || page == "msu1";
    // Setup, card and panel pages are given no netplay table. The remaining pages get the fake
    // one, whose entries some branches below still replace after the model exists.
    LauncherHostDescriptor d =
        launcher_test::hosted_descriptor(setup_page || card_page || panel_page ? nullptr : &fake.table);
    // Static, like the other arrays put into the descriptor, because it holds plain pointers that
    // must stay valid for as long as the pages are drawn.
    static LauncherDiscSlot set_of_three[3] = {};
    static std::string first_disc;
    if (page == "setup-discs") {
        // A disc set of three with the first disc found, before the build.
        d.platform_name = "PLAYSTATION";
        d.content_noun = "Disc";
        // An absolute path to a file created on the next line, so slot 1 is found while the other
        // two, under /discs, are not. The string is static because the slot keeps a pointer to its
        // characters.
        first_disc = (std::filesystem::current_path() / "Game (Disc 1).cue").string();
        std::ofstream(first_disc) << "FILE \"Game (Disc 1).bin\" BINARY\n";
        set_of_three[0] = {1, "Disc 1", first_disc.c_str()};
        set_of_three[1] = {2, "Disc 2", "/discs/Game (Disc 2).cue"};
        set_of_three[2] = {3, "Disc 3", "/discs/Game (Disc 3).cue"};
        d.discs = set_of_three;
        d.disc_count = 3;
        // The generate step needs both this flag and the prepare callback below, as the setup
        // tests show by clearing the flag alone.
        d.build_required = 1;
        d.prepare_disc = [](const char*, char*, uint64_t, char*, uint64_t) { return 1; };
        d.host_persists_selections = 1;
    }
    if (page == "toolchain") {
        d.toolchain_url = "https://example.org/toolchains";
        d.toolchain_releases_url = "https://example.org/toolchains/releases";
    }
    if (setup_page) {
        d.build_tools_present = 1;
        d.bios_step = 1;
        // A host whose BIOS check accepts nothing: no BIOS has been chosen yet.
        d.bios_check = [](const char*, BiosCheckResult* result) {
            // Written as well as returning 0, so a caller that reads the record and one that reads
            // the return value get the same refusal.
            result->usable = 0;
            return 0;
        };
    }
    // Only the host's description changes here. settings-psx gets its room further down from the
    // branch that takes each page name beginning with "settings", while room-psx has a branch of
    // its own.
    if (page == "room-psx" || page == "settings-psx") {
        d.platform_name = "PLAYSTATION";
        d.platform_short_id = "psx";
        d.content_noun = "Disc";
        if (page == "settings-psx") d.max_players = 4;  // a multitap console
    }
    // PlayStation pages of the settings and the binding editor.
    if (page == "editor-psx" || page == "system-psx") {
        d.platform_name = "PLAYSTATION";
        d.platform_short_id = "psx";
        d.max_players = 2;
    }
    if (page == "system-psx") {
        d.bios_step = 1;
        d.pgo_optimize = [](const char*, char*, uint64_t, char*, uint64_t, LauncherJobProgress, void*) { return 1; };
    }
    if (page == "identity") {
        static const char* const kViews[] = {"Full frame", "Cropped"};
        d.platform_name = "NINTENDO DS";
        d.offers_identity_page = 1;
        d.identity_name = "Shown to the other players in a match.";
        d.netplay_view_names = kViews;
        d.netplay_view_count = 2;
    }
    const bool is_editor = page == "editor" || page == "editor_p2";
    static const char* const kShortcuts[] = {"Fast-forward", "Rewind"};
    // The editors need the shortcut names and limits for their own rows, but only the assist page
    // switches the assist offer itself on.
    if (page == "assist" || is_editor) {
        d.offers_assist = page == "assist";
        d.assist_names = kShortcuts;
        d.assist_count = 2;
        // Limits and scale belong together: 10 to 50 with a scale of 10 for the editors, 2 to 10
        // with a scale of 1 for the assist page. The 25 that the editor branch sets later fits the
        // first range and would fall outside the second.
        d.assist_multiplier_min = is_editor ? 10 : 2;
        d.assist_multiplier_max = is_editor ? 50 : 10;
        d.fast_forward_scale = is_editor ? 10 : 1;
    }
    if (page == "pak" || is_editor) {
        d.platform_name = "NINTENDO 64";
        d.platform_short_id = "n64";
        d.max_players = 4;
        d.pak_players = 4;
        // The cartridge probe reports a red cartridge with its save.
        d.pak_info = [](const char*, const char*, void* record, LauncherModel*) {
            // Built as a typed record and then copied into the untyped one. Both path arguments
            // are ignored, so whichever cartridge path is asked about comes back as POCKET RED.
            LauncherPakInfo info{};
            std::snprintf(info.label, sizeof info.label, "POCKET RED");
            std::snprintf(info.save_title, sizeof info.save_title, "ASH");
            std::snprintf(info.save_id, sizeof info.save_id, "30211");
            info.colour = 1;
            std::memcpy(record, &info, sizeof info);
            return 1;
        };
    }
    static ModServiceTable camera_mods{};
    if (is_editor) {
        d.offers_mouse = 1;
        d.offers_gyro = 1;
        d.offers_zapper = 1;
        // One feature is counted, so get_feature can ignore its index. Its camera_controls flag is
        // what gives the editor camera bindings to show.
        camera_mods.feature_count = [](void*) { return 1; };
        camera_mods.get_feature = [](void*, int32_t, ModFeatureInfo* out) {
            std::snprintf(out->name, sizeof out->name, "Voxel 3D");
            out->enabled = 1;
            out->camera_controls = 1;
            return 1;
        };
        // Given through the descriptor and therefore set before the model is made; the room pages
        // put their mod tables straight on the model afterwards.
        d.mod_table = &camera_mods;
    }
    auto model = std::make_unique<LauncherModel>();
    // The descriptor has to be complete here. From this point on the branches write to the model
    // or to the fake tables and leave the descriptor alone.
    launcher_model_init(model.get(), nullptr, &d, nullptr);
    const bool psx_page = page == "room-psx" || page == "settings-psx" || page == "editor-psx" || page == "system-psx";
    // The theme follows the page name and not the descriptor: the disc set and saves pages show
    // PlayStation content in the "gba" theme.
    LauncherTheme theme = launcher_theme_for(page == "pak" || is_editor ? "n64" : psx_page ? "psx" : "gba");

    if (setup_page) {
        model->setup_wizard_open = 1;
        // The toolchain is page 0 of the modal and the remaining steps are page 1, so the
        // toolchain branch below sets the number back.
        model->setup_wizard_page = 1;
        if (page == "toolchain") {
            model->toolchain_step = 1;
            model->setup_wizard_page = 0;
            model->toolchain_installed = 1;
            // Installed and available together, with no skip flag, give the update variant. With
            // the download not allowed further down, the page offers the releases link as well.
            model->toolchain_update_available = 1;
            launcher_copy_text(model->toolchain_installed_version, "trelkit-v1.4");
            launcher_copy_text(model->toolchain_latest_version, "trelkit-v1.6");
            model->toolchain_download_allowed = 0;
        }
    } else if (card_page) {
        cards.fill(0, 3, 1);
        // The mask and the free count have to agree: 0x0007 has three bits set for three used
        // blocks, and 12 free ones make up the 15 blocks of a card.
        cards.cards[0].snapshot.used_mask = 0x0007;
        cards.cards[0].snapshot.free_blocks = 12;
        // Must be set before card_manager_open, which works on the cards through this table.
        model->card_manager = &cards.table;
        std::snprintf(model->settings.memcard_path[0], 512, "cards/slot1.mcd");
        std::snprintf(model->settings.memcard_path[1], 512, "cards/slot2.mcd");
        card_manager_open(model.get());
        card_service_perform(kCardImportSave, 0, 0, 0, "in.mcs", false, kCurrentGeneration);
        // Armed against this generation, then the draft changes before "Save".
        g_card_manager.save_confirmation = SaveCardConfirmation{true, true, 0, g_card_manager.drafts[0].generation, {}};
        // This second import moves the draft on from the generation stored in the confirmation, so
        // confirm_save meets a request that no longer matches. The status printed below shows how
        // that was answered.
        card_service_perform(kCardImportSave, 0, 0, 0, "more.mcs", false, kCurrentGeneration);
        card_manager_ui::confirm_save();
        std::fprintf(stderr, "card status: %s\n", g_card_manager.status.c_str());
        g_card_manager.drafts[0].selected = 1;
        if (page == "card-export") {
            // No desktop dialog: the export's file request goes to the built-in browser.
            set_dialogs_enabled(false);
            // The slot paths above lie in this folder, relative to the current directory, so it is
            // made before the export asks for a place to save.
            std::filesystem::create_directories("cards");
            card_manager_ui::request_export(0);
        }
    } else if (page == "game") {
        model->has_content = 1;
        // An unrecognized file with all its hashes filled in, so the report of its details has
        // something in each field. After the last frame the clipboard is compared with that
        // report, which shows whether a script on this page copied it.
        model->content_status = kContentNotRecognized;
        std::snprintf(model->content_path, sizeof model->content_path, "/roms/game.gba");
        std::snprintf(model->content_file_name, sizeof model->content_file_name, "game.gba");
        std::snprintf(model->content_sha1, sizeof model->content_sha1, "%s", "3f786850e387550fdab836ed7e6dc881de23001b");
        std::snprintf(model->content_sha256, sizeof model->content_sha256, "%s",
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        std::snprintf(model->content_crc32, sizeof model->content_crc32, "8587d865");
        std::snprintf(model->content_note, sizeof model->content_note,
                      "This file is not a known copy of the game. Copy its details to compare them with your dump.");
    } else if (page == "msu1") {
        // A verified ROM the host has an MSU-1 patch for, and a setup error.
        model->has_content = 1;
        model->content_status = kContentVerified;
        model->offers_msu1 = 1;
        // The prompt's state is printed at the end, so a script that answers it leaves a visible
        // result beside the picture.
        model->msu1_prompt_visible = 1;
        std::snprintf(model->content_path, sizeof model->content_path, "/roms/game.sfc");
        std::snprintf(model->content_file_name, sizeof model->content_file_name, "game.sfc");
        std::snprintf(model->launcher_message, sizeof model->launcher_message,
                      "Select a supported disc first, then select its matching SBI file.");
    } else if (page == "disc") {
        // The profile is copied before its kind is changed, so the profile the model was given
        // keeps its own value, and the model is then pointed at the copy.
        disc_profile = *model->profile;
        disc_profile.kind = 1;
        model->profile = &disc_profile;
        model->has_content = 1;
        std::snprintf(model->content_file_name, sizeof model->content_file_name, "Game (Disc 1).cue");
        static const LauncherDiscSlot discs[2] = {{1, "Disc 1", "/discs/Game (Disc 1).cue"}, {2, "Disc 2", "/discs/Game (Disc 2).cue"}};
        model->discs = discs;
        model->disc_count = 2;
        LauncherDiscInfo& info = model->disc_info;
        info.status = 2;
        info.recognized = 1;
        info.sbi_state = 1;
        info.track_count = 3;
        std::snprintf(info.region, sizeof info.region, "NTSC-U");
        std::snprintf(info.toc_message, sizeof info.toc_message, "Track 3 is shorter than its cue sheet says.");
        // Covers beside the program under a serial of this run, removed at the end.
        std::snprintf(info.serial, sizeof info.serial, "SHOT-%d", int(getpid()) % 100000);
        // The serial contains the process id, so runs at the same time normally use different
        // folders and the removal at the end deletes only this run's covers.
        artwork = std::filesystem::path(launcher_asset_path("")) / "artwork" / info.serial;
        std::filesystem::create_directories(artwork);
        // Each cover has its own colour and the disc picture is square, so the picture shows which
        // one is on display. The file names mix upper and lower case on purpose of the lookup:
        // "Back" beside "front" and "disc1".
        write_tga(artwork / "disc1.tga", 120, 120, 0x3A6FD8FF);
        write_tga(artwork / "Back.tga", 90, 120, 0x2FA36BFF);
        write_tga(artwork / "front.tga", 90, 120, 0xD8843AFF);
    } else if (page == "names" || page == "moderation" || page == "match") {
        // The lobby list in the main window: the header's name button, lobby
        // and player names, chat and the automatch button, all with emoji.
        fake.connected = 1;
        fake.lobbies = {lobby("Ana's Lobby \xF0\x9F\x8E\xAE", 1, 2, 0, 38), lobby("Night race", 2, 4, 1, 121)};
        std::snprintf(fake.lobbies[0].country, sizeof fake.lobbies[0].country, "se");
        g_online = {online_player("Ana \xF0\x9F\x98\x80", "se", 1, 0), online_player("Bo \xF0\x9F\x90\xB8", "jp", 0, 1),
                    online_player("Cy \xF0\x9F\x8C\xB5", "br", 0, 0)};
        g_server_chat = {launcher_test::chat_line("Bo \xF0\x9F\x90\xB8", "anyone for a race? \xF0\x9F\x8F\x81", 0)};
        offer_players_and_chat(fake.table);
        std::snprintf(model->settings.player_name, sizeof model->settings.player_name, "Ana \xF0\x9F\x98\x80");
        model->netplay_pages.netplay_mode = 2;
        launcher_model_set_view(model.get(), kViewNetplay);
        if (page == "moderation") {
            load_moderation_list("");
            // One ignored and one blocked player, so the open list has an entry of each kind.
            moderation_set("acct-7", "Dag \xF0\x9F\x90\x99", kModerationIgnored);
            moderation_set("acct-8", "Eve \xF0\x9F\xA6\x8A", kModerationBlocked);
            model->netplay_pages.moderation_list_open = 1;
        }
        if (page == "match") {
            fake.table.automatch_state = [](void*) { return int32_t(2); };
            fake.table.get_match_offer = [](void*, void* out) {
                // Filled anew on each call with the same numbers, so the 12 seconds left do not
                // run down between frames and the picture does not depend on timing.
                NetplayMatchOfferRecord r{};
                std::snprintf(r.opponent, sizeof r.opponent, "Fen \xF0\x9F\x90\xBC");
                std::snprintf(r.handle, sizeof r.handle, "fen");
                std::snprintf(r.country, sizeof r.country, "no");
                std::snprintf(r.queue, sizeof r.queue, "Ranked");
                r.latency_ms = 42;
                r.seconds_left = 12;
                std::memcpy(out, &r, sizeof r);
                return int32_t(1);
            };
        }
    } else if (page == "signin") {
        // Signed in: the landing's line, the header button and the dialog
        // show the account's name.
        fake.sign_in_offered = 1;
        fake.sign_in_state = 2;
        fake.account_name = "Gus \xF0\x9F\x90\x9D";
        fake.table.account_handle = [](void*) { return "gus"; };
        // The view is chosen first and the name dialog opened over it, so one picture holds the
        // landing's line, the header button and the dialog.
        launcher_model_set_view(model.get(), kViewNetplayMode);
        open_player_name_editor(model.get());
    } else if (page == "progress") {
        // A status longer than the modal's two lines ends in "…".
        model->job_running = 1;
        model->job_progress = 0.4f;
        std::snprintf(model->job_title, sizeof model->job_title, "Installing build tools\xE2\x80\xA6");
        std::snprintf(model->job_status, sizeof model->job_status,
                      "Extracting toolchain/lib/gcc/arm-none-eabi/13.2.1/thumb/v7e-m+dp/hard/libgcc.a into the "
                      "portable tools folder beside the program, then checking every file against its list");
    } else if (page == "menu") {
        model->netplay_pages.netplay_mode = 2;
    } else if (page == "landing") {
        launcher_model_set_view(model.get(), kViewNetplayMode);
    } else if (page == "lobby") {
        fake.connected = 1;
        // The three lobbies cover an open one, a full-width case with a password, and one without
        // a name whose latency is given as -1.
        fake.lobbies = {lobby("Ana's Lobby", 1, 2, 0, 38), lobby("Night race", 2, 4, 1, 121), lobby("", 1, 2, 0, -1)};
        model->netplay_pages.netplay_mode = 2;
        launcher_model_set_view(model.get(), kViewNetplay);
    } else if (page == "host") {
        fake.addresses = {launcher_test::address("192.168.1.20", "eth0"), launcher_test::address("10.8.0.2", "vpn")};
        std::snprintf(model->settings.player_name, sizeof model->settings.player_name, "Ana");
        model->netplay_pages.netplay_mode = 1;
        launcher_model_set_view(model.get(), kViewNetplay);
        netplay_open_host_dialog(model.get());
    } else if (page == "room" || page.starts_with("settings")) {
        // "room" is compared in full because room-psx and the roomlink pages have their own
        // branches. The settings pages share this room and open the settings over it.
        fake.in_room = 1;
        fake.is_host = 1;
        fake.room_max_players = 2;
        fake.members = {launcher_test::member(0, "Ana", 1, 1, 1, -1), launcher_test::member(1, "Bo", 0, 0, 0, 199)};
        launcher_model_set_view(model.get(), kViewLobby);
        if (page == "room") {
            // Names and chat lines with emoji, drawn through the glyph cache.
            std::snprintf(fake.members[0].name, sizeof fake.members[0].name, "Ana \xF0\x9F\x98\x80");
            std::snprintf(fake.members[1].name, sizeof fake.members[1].name, "Bo \xF0\x9F\x90\xB8");
            std::snprintf(fake.members[0].country, sizeof fake.members[0].country, "se");
            std::snprintf(fake.members[1].country, sizeof fake.members[1].country, "JP");
            // The second message ends in an emoji made of two code points, so the cache has to
            // turn a whole sequence into one glyph, not just single characters.
            fake.chat = {launcher_test::chat_line("Ana \xF0\x9F\x98\x80", "gg \xF0\x9F\x8E\x89", 1),
                         launcher_test::chat_line("Bo \xF0\x9F\x90\xB8", "ready \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 0)};
        }
        if (page.starts_with("settings")) {
            // The host offers two connection types and runs the second.
            fake.table.connection_type_count = [](void*) { return int32_t(2); };
            fake.table.get_connection_type = [](void*, int32_t i, int32_t* id, char* name, uint64_t cap) {
                *id = i == 0 ? 1 : 4;
                std::snprintf(name, cap, "%s", i == 0 ? "Direct UDP" : "Relay server");
                return int32_t(1);
            };
            // Returns an id and not a list index: the entry at index 1 has id 4, so 4 selects
            // "Relay server".
            fake.table.connection_type = [](void*) { return int32_t(4); };
            model->settings.multitap_analog = 1;
            model->netplay_pages.lan_room = 1;
            std::snprintf(model->netplay_pages.room_address, sizeof model->netplay_pages.room_address, "192.168.1.20:7777");
            model->netplay_pages.room_settings_open = 1;
        }
    } else if (page == "room-psx") {
        // A PlayStation room: Bo brings his card, and has no SCPH dump.
        fake.in_room = 1;
        fake.is_host = 1;
        fake.room_max_players = 2;
        fake.members = {launcher_test::member(0, "Ana", 1, 1, 1, -1), launcher_test::member(1, "Bo", 0, 0, 1, 48)};
        // Both players have reported their BIOS, but only Ana has this dump. That keeps "reported
        // without it", which is Bo's state, apart from "not reported".
        fake.members[0].bios_reported = fake.members[0].has_scph1001 = 1;
        fake.members[1].bios_reported = 1;
        fake.members[1].can_bring_memcard = fake.members[1].has_memcard = fake.members[1].brings_memcard = 1;
        // An entry that does nothing: the table offers the call, and the flags set on Bo's record
        // already hold the state to draw.
        fake.table.offer_memcard = [](void*, int32_t, int32_t) {};
        model->settings.memcard_enabled[0] = 1;
        launcher_model_set_view(model.get(), kViewLobby);
    } else if (page == "roomlink" || page == "roomlink-empty") {
        // Two linked consoles: the host and Bo on A, Cy on B still choosing a
        // file one of the lobby's mods needs.
        static ModServiceTable files{};
        // Only the two file callbacks are filled in; the braces above leave the remaining entries
        // null.
        files.resource_count = ShotFiles::count;
        files.get_resource = ShotFiles::get;
        model->mod_table = &files;
        fake.in_room = 1;
        fake.is_host = 1;
        fake.room_max_players = 4;
        fake.table.lobby_type = [](void*) { return int32_t(1); };
        fake.members = {launcher_test::member(0, "Ana", 1, 1, 1, -1), launcher_test::member(1, "Bo", 0, 0, 1, 60)};
        // The roomlink-empty page leaves Cy out, so nobody sits at the second console. The printed
        // "console b empty" tells the two pages apart.
        if (page == "roomlink") {
            NetplayMemberRecord cy = launcher_test::member(2, "Cy", 0, 0, 1, 85);
            cy.mod_info = cy.missing_files = 1;
            // Package and feature with a slash between them. The feature part is what
            // ShotFiles::count compares with "speech" to offer its two files.
            std::snprintf(cy.missing_features, sizeof cy.missing_features, "voices/speech");
            fake.members.push_back(cy);
        }
        model->has_content = 1;
        std::snprintf(model->content_size_text, sizeof model->content_size_text, "16 MB");
        launcher_model_set_view(model.get(), kViewLobby);
    } else if (page == "lobbymodshost") {
        static ModServiceTable features{};
        features.feature_count = ShotFeatures::count;
        features.get_feature = ShotFeatures::get;
        features.get_option = ShotFeatures::option;
        // Switches made while the page is drawn land in ShotFeatures::enabled, which get() reads
        // again for the next frame.
        features.set_feature_enabled = ShotFeatures::set;
        features.set_option_value = ShotFeatures::set_option;
        fake.in_room = 1;
        fake.is_host = 1;
        fake.room_max_players = 2;
        fake.members = {launcher_test::member(0, "Ana", 1, 1, 1, -1), launcher_test::member(1, "Bo", 0, 0, 1, 40)};
        model->mod_table = &features;
        model->netplay_pages.lan_room = 1;
        model->netplay_pages.room_mods_open = 1;
        launcher_model_set_view(model.get(), kViewLobby);
    } else if (page == "lobbymods" || page == "lobbydl") {
        // An empty table, with is_host left unset: the room is seen as a guest with no features
        // here, so the rows come from the host's plan in kLobbyMods.
        static const ModServiceTable no_features{};
        fake.in_room = 1;
        fake.room_max_players = 2;
        fake.members = {launcher_test::member(0, "Ana", 1, 0, 1, 40), launcher_test::member(1, "Bo", 0, 1, 0, 40)};
        fake.table.lobby_mod_count = [](void*) { return 3; };
        fake.table.get_lobby_mod = [](void*, int32_t i, void* out) {
            if (i < 0 || i > 2) return 0;
            std::memcpy(out, &kLobbyMods[i], sizeof kLobbyMods[i]);
            return 1;
        };
        // The two rows of kLobbyMods whose installed flag is 0.
        fake.table.missing_mod_count = [](void*) { return 2; };
        fake.table.can_download_mods = [](void*) { return 0; };
        if (page == "lobbydl") {
            // A host that offers its mods: the second is on its way.
            fake.table.can_download_mods = [](void*) { return 1; };
            fake.table.mod_download_progress = [](void*) { return 40; };
            // The index is the row in kLobbyMods: "voices", at index 1, reports 40 and the others
            // report -1, in line with the overall progress of 40.
            fake.table.mod_download_state = [](void*, int32_t i) { return i == 1 ? 40 : -1; };
        }
        model->mod_table = &no_features;
        model->netplay_pages.lan_room = 1;
        model->netplay_pages.room_mods_open = 1;
        launcher_model_set_view(model.get(), kViewLobby);
    } else if (page == "assist") {
        model->settings.assist_tools = 1;
        model->settings.assist_keys[0] = 43;  // Tab
        model->settings.assist_pads[0] = 1 + 9;
        launcher_model_capture_assist_binding(model.get(), 1, 1);
    } else if (page == "pak") {
        launcher_model_set_pak_cartridge(model.get(), 0, "carts/pocket_red.gb");
        model->settings.pak_kind[2] = 1;  // an empty Transfer Pak
        // The width is the window's 1100 less 8 on each side, the same margins that the room bar
        // uses below. The column count is worked out for two panels.
        std::fprintf(stderr, "tpak page: %d columns: %d\n", tpak_page_available(model.get()) ? 1 : 0,
                     pak_panel_columns(1100 - 16, theme.spacing_m, 2));
    } else if (is_editor) {
        model->settings.player_source[0] = 1;
        model->settings.assist_fast_forward_multiplier = 25;
        launcher_model_set_pak_cartridge(model.get(), 0, "carts/pocket_red.gb");
        // Player 2's editor: no motion or camera sections, so the bindings and shortcuts come into view.
        if (page == "editor_p2") model->selected_player = 1;
    } else if (page == "editor-psx") {
        model->settings.player_source[0] = 1;  // the keyboard: the Primary and Alternate key table
    } else if (page == "identity") {
        model->settings.netplay_view = 1;
    } else if (page == "actionbar") {
        // Content chosen, its patch switched on but not chosen: PLAY waits for the reason the content gives.
        model->has_content = 1;
        launcher_copy_text(model->content_path, "/games/quelmarch.gba");
        launcher_copy_text(model->identified_as, "Quelmarch");
        // The patch is offered and switched on while no patch file is set, which is the state that
        // holds PLAY back.
        model->offers_rom_patch = 1;
        model->settings.rom_patch_enabled = 1;
        launcher_copy_text(model->content_note, "Choose the patch file on the mods page, or switch the patch off.");
        model->netplay_offered = 0;  // PLAY alone on the right
    } else if (page == "system-psx") {
        // the SYSTEM section as the host offers it
    } else if (page == "saves") {
        // A memory-card console: two card cells and Quick Mods, slot 2 switched off.
        model->profile = launcher_platform_profile_by_id("psx");
        // Replaces the profile chosen at start with the memory-card one; the theme was picked
        // earlier and does not change with it.
        model->quick_mods_offered = 1;
        std::snprintf(model->settings.memcard_path[0], 512, "cards\\slot1.mcd");
        model->memcard_info_valid[0] = model->memcard_info_valid[1] = 1;
        model->memcard_block_mask[0] = 0x0007;
        model->memcard_block_mask[1] = 0xFFFF;
        // Slots count from 0, so this switches the second card off, the one whose mask 0xFFFF
        // marks all its blocks as used. The first has three blocks in use.
        launcher_model_toggle_memcard_slot(model.get(), 1);
        std::fprintf(stderr, "saves cells: %d columns: %d\n", memcard_cell_count(model.get()),
                     memcard_grid(1100 - 16, theme.spacing_s, memcard_cell_count(model.get())).columns);
    } else if (page == "gbasaves" || page == "gbasaves-clear") {
        // The battery save row: without a file yet, and with one whose Clear
        // has been pressed and waits for the answer.
        save_file = std::filesystem::temp_directory_path() / ("harrowfen-save-" + std::to_string(getpid()) + ".sav");
        // A file left by an earlier run with the same process id would turn the page without a
        // save into one with a save.
        std::filesystem::remove(save_file);
        if (page == "gbasaves-clear") std::ofstream(save_file, std::ios::binary) << std::string(8192, '\x5a');
        save_path = save_file.string();
        // The model gets a pointer into save_path, so that string is declared outside the branch
        // and must not be changed while pages are drawn.
        model->save_path = save_path.c_str();
        model->has_save_path = 1;
        // Only raises the question. The file must still exist at the end, which the "file kept"
        // line reports.
        if (page == "gbasaves-clear") request_clear_save(model.get());
    } else {
        std::fprintf(stderr, "unknown page %s\n", page.c_str());
        return 2;
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // No layout file is read or written, so one run's window positions cannot reach the next.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(platform.window, platform.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    int written = 0;
    // These pages draw with the launcher's font set-up, so emoji reach the
    // atlas as colour glyphs.
    const bool main_window = page == "names" || page == "moderation" || page == "match" || page == "signin";
    // The prefixes take in the whole room and lobby groups, lobbymods and lobbydl included. Other
    // pages draw with ImGui's default font.
    const bool emoji_fonts =
        page.starts_with("room") || main_window || page == "menu" || page == "progress" || page.starts_with("lobby");
    if (main_window) g_launcher_theme = &theme;
    const std::string fonts = std::string(HARROWFEN_TEST_BINARY_DIR) + "/../../../assets/fonts/";
    const std::string main_font = fonts + "LatoLatin-Regular.ttf", jp = fonts + "NotoSansJP-Subset.ttf",
                      symbols = fonts + "NotoSansSymbols2-Regular.ttf", mono = fonts + "OpenMoji-black-glyf.ttf";
    // Called once before the first frame and again whenever the glyph cache has gained an emoji
    // that the atlas lacks.
    auto build_fonts = [&] {
        apply_fonts_and_style(theme, 1, main_font.c_str(), jp.c_str(), symbols.c_str(), mono.c_str());
    };
    if (emoji_fonts) {
        // The renderer is in place before the first build, so glyphs the cache asks for can be
        // drawn from then on.
        g_emoji_glyph_cache.renderer = emoji_glyph_renderer();
        build_fonts();
    }
    if (page == "game") {
        // The host's box art: a tall picture the panel fits into its box.
        const std::filesystem::path box = std::filesystem::temp_directory_path() /
                                          ("harrowfen-boxart-" + std::to_string(getpid()) + ".tga");
        write_tga(box, 90, 120, 0xD8843AFF);
        // Needs the GL context that came with the window. The picture is loaded into a texture
        // here, so its file can be removed at once.
        g_launcher_textures.cover = load_texture(box.string().c_str());
        std::filesystem::remove(box);
    }
    if (panel_page) debug_script_load();
    // The picture is taken at frame 5, so 6 frames are the fewest that reach it. Panel pages run
    // on to 40 to give a script time for its steps after that.
    const int frames = panel_page ? 40 : 6;
    ImVec2 hover(-1, -1);
    for (int frame = 0; frame < frames; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        // Must happen between frames, since ImGui locks the font atlas while a frame is open. An
        // emoji first met while drawing therefore appears one frame later, which is one reason the
        // picture is not taken at once.
        if (emoji_fonts && g_emoji_glyph_cache.atlas_dirty) build_fonts();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // Set after the SDL backend's NewFrame, which writes the real mouse position, and before
        // ImGui's own NewFrame, which works out what is hovered.
        if (hover.x >= 0) ImGui::GetIO().MousePos = hover;
        ImGui::NewFrame();
        if (main_window) draw_main_window(model.get(), theme, 1100);
        else begin_page(theme);
        if (page == "menu") {
            ImGui::TextUnformatted("Right-clicked name");
            // Opened in the first frame only; the popup then stays open by itself. Both calls are
            // made inside the same window because the popup's id depends on it.
            if (frame == 0) ImGui::OpenPopup("##player_menu");
            draw_player_context_menu(model.get(), theme, "acct-9", "Hal \xF0\x9F\xA6\x89", nullptr);
        }
        if (page == "landing") draw_netplay_landing(model.get(), theme);
        if (page == "lobby") draw_lobby_list_page(model.get(), theme);
        if (page.starts_with("room") || page.starts_with("settings") || page.starts_with("lobbymods") || page == "lobbydl") {
            // The child leaves 60 at the bottom for the bar, which starts 54 above the window's
            // lower edge: at y 826 in a window 880 high. The settings and mods pages are drawn
            // here too, since they open over the room.
            ImGui::BeginChild("room", ImVec2(0, ImGui::GetContentRegionAvail().y - 60));
            draw_lobby_room(model.get(), theme);
            ImGui::EndChild();
            draw_room_bar(model.get(), theme, 8, ImGui::GetWindowHeight() - 54, ImGui::GetWindowWidth() - 16);
        }
        if (page == "host") draw_host_lobby_modal(model.get(), theme);
        if (panel_page) {
            ImGui::BeginChild("panel_column", ImVec2(440, 0));
            // Taken from the column just begun and set before the panel is drawn, so the panel
            // lays itself out for this frame's height.
            g_dashboard_height = ImGui::GetWindowHeight();
            draw_game_panel(model.get(), theme, true);
            ImGui::EndChild();
        }
        if (page == "assist") draw_assist_tools_page(model.get(), theme);
        if (page == "pak") draw_pak_panels(model.get(), theme);
        if (page == "saves" || page.starts_with("gbasaves")) draw_saves_page(model.get(), theme);
        if (is_editor || page == "editor-psx") draw_controller_config_page(model.get(), theme);
        if (page == "system-psx") draw_system_controls(model.get(), theme);
        if (page == "actionbar") {
            ImGui::SetCursorPosY(ImGui::GetWindowHeight() - 90);
            draw_action_bar(model.get(), theme);
        }
        if (page == "identity") {
            draw_identity_section(model.get(), theme);
            draw_netplay_view_combo(model.get());
        }
        // Closes the window that begin_page opened. The main window is drawn by one call of its
        // own, and the modals below are drawn outside the page window.
        if (!main_window) ImGui::End();
        if (setup_page) draw_setup_wizard_modal(model.get(), theme);
        if (page == "progress") draw_job_progress_modal(model.get(), theme);
        if (card_page) card_manager_ui::draw(model.get(), theme);
        ImGui::Render();
        glViewport(0, 0, platform.drawable_width, platform.drawable_height);
        glClearColor(theme.window_bg.r, theme.window_bg.g, theme.window_bg.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Once a frame has been rendered, the middle of the drawn word PLAY is known. Later frames
        // put the mouse there, so the picture at frame 5 shows the button hovered, together with
        // the reason it gives.
        if (page == "actionbar" && hover.x < 0)
            for (const test_support::DrawnLine& line : test_support::drawn_lines(ImGui::GetDrawData()))
                if (line.middle_of("PLAY", &hover)) break;
        // Read before the swap, because the back buffer's contents are not defined after it. The
        // text lines come from the same draw data and so describe the same frame as the picture.
        if (frame == 5) {
            written = debug_screenshot(argv[2], platform.drawable_width, platform.drawable_height);
            for (const std::string& line : test_support::drawn_text_lines(ImGui::GetDrawData()))
                std::fprintf(stderr, "text: %s\n", line.c_str());
        }
        if (panel_page) debug_script_step_with_model(&platform, model.get());
        platform_swap(&platform);
        // File requests are served after the frame is finished, so a dialog or a changed draft
        // does not interfere with drawing that is under way.
        if (card_page) card_manager_ui::serve_file_selection(model.get());
    }
    if (page == "card-export")
        std::fprintf(stderr, "browser: %s name: %s\n", g_builtin_browser.open ? g_builtin_browser.title.c_str() : "closed",
                     std::filesystem::path(g_builtin_browser.name).filename().c_str());
    if (page == "game") {
        std::fprintf(stderr, "box art: %dx%d\n", g_launcher_textures.cover.width, g_launcher_textures.cover.height);
        delete_launcher_textures(&g_launcher_textures);
        char report[2048];
        launcher_model_format_content_report(model.get(), report, sizeof report);
        // SDL allocates this text, so it is copied into a string and then given back with
        // SDL_free. A null result counts as an empty clipboard.
        char* clip = SDL_GetClipboardText();
        std::string text = clip ? clip : "";
        SDL_free(clip);
        std::fprintf(stderr, "clipboard %s the report\n", text == report ? "holds" : "lacks");
        // Done after the comparison: line breaks become bars so that the whole report stays on one
        // line of the output.
        for (char& c : text)
            if (c == '\n') c = '|';
        std::fprintf(stderr, "clipboard: %s\n", text.c_str());
    }
    if (page.starts_with("gbasaves")) {
        // Printed before the question is cancelled and the file deleted. For gbasaves-clear, a
        // pending question with the file still kept shows that the press alone removed nothing.
        std::fprintf(stderr, "save question: %d file kept: %d\n", clear_save_pending(),
                     int(std::filesystem::exists(save_file)));
        cancel_clear_save();
        std::filesystem::remove(save_file);
    }
    if (page == "msu1")
        std::fprintf(stderr, "msu1 prompt: %d declined: %d\n", model->msu1_prompt_visible, model->msu1_prompt_declined);
    if (page == "disc") {
        std::fprintf(stderr, "covers: %zu shown: %llu\n", g_cover_gallery.textures.size(),
                     (unsigned long long)g_cover_gallery.index);
        // The textures are released while the GL context still exists. The folder is then removed
        // with an error code, so a failure there does not throw and end the run.
        cover_gallery_release();
        std::error_code ec;
        std::filesystem::remove_all(artwork, ec);
    }
    if (page.starts_with("roomlink")) {
        RoomSnapshot room;
        // Built from the same model and table as the drawn page, so the printed layout, files and
        // PLAY reason can be compared with the picture.
        netplay_room_snapshot(model.get(), &fake.table, &room);
        std::fprintf(stderr, "room link: %d console b empty: %d\n", room.link_layout, room_console_b_empty(room));
        std::fprintf(stderr, "room need files: %s\n", room.need_files_text);
        std::fprintf(stderr, "room play: %s\n", room_play_blocked_reason(room));
    }
    if (page == "room") {
        netplay_host_play(model.get());
        std::fprintf(stderr, "room delay: %d prediction: %d\n", model->input_delay, model->prediction_frames);
        // The host's PLAY over the other player's latency, with and without rollback.
        for (int latency : {0, 199, 200, 300}) {
            // 199 and 200 are neighbours, so a change in the chosen values between them would show
            // in the output. The first call above ran with Bo's original 199.
            fake.members[1].latency_ms = latency;
            int delay[2], prediction = 0;
            // The rollback flag is also the index: delay[1] holds the rollback result and delay[0]
            // the delay-sync one. Both are filled before printing, and the prediction is kept from
            // the rollback round only.
            for (int rollback : {1, 0}) {
                model->rollback_on = rollback;
                netplay_host_play(model.get());
                delay[rollback] = model->input_delay;
                if (rollback) prediction = model->prediction_frames;
            }
            std::fprintf(stderr, "room %d ms: rollback delay %d prediction %d, delay-sync delay %d\n", latency, delay[1],
                         prediction, delay[0]);
        }
    }
    if (emoji_fonts) {
        for (const EmojiGlyph& g : g_emoji_glyph_cache.entries) {
            char cp[16];
            // The code point is the one under which the cache keeps the glyph; the sequence
            // printed after it is the text that the glyph replaces.
            std::snprintf(cp, sizeof cp, "U+%X", g.code_point);
            std::fprintf(stderr, "emoji glyph %s: %s\n", cp, g.sequence.c_str());
        }
        int in_atlas = 0;
        // The lookup without fallback returns null for a missing glyph. The ordinary lookup would
        // return the fallback glyph and count each entry as present. It has to run before the
        // ImGui context is destroyed.
        for (const EmojiGlyph& g : g_emoji_glyph_cache.entries)
            in_atlas += ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(ImWchar(g.code_point)) != nullptr;
        std::fprintf(stderr, "emoji glyphs in the atlas: %d of %zu\n", in_atlas, g_emoji_glyph_cache.entries.size());
    }
    std::fprintf(stderr, "view: %d status: %s\n", model->view, model->netplay_status);
    if (is_editor) std::fprintf(stderr, "fast-forward: %d\n", model->settings.assist_fast_forward_multiplier);
    // Taken down in reverse: the renderer and platform backends first, then the ImGui context they
    // belong to, and the window with its GL context last, because the renderer needs that context
    // to delete its objects.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    card_manager_reset();
    launcher_ui_backend()->close(&platform);
    std::fprintf(stderr, "shot %s: %s\n", page.c_str(), written ? "written" : "failed");
    // Success depends only on the picture having been written. The printed checks do not change
    // the exit code, so a caller has to read them from stderr.
    return written ? 0 : 1;
}
