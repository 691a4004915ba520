/*
 * Holds the launcher's constant per-console tables and the lookups that read them. A lookup by
 * platform name goes through the name table to a profile id and a player limit, then scans the
 * profile table for that id; a lookup by id goes straight to the scan. Profiles point into the
 * row, tab, section, screen and pattern arrays above them, so several consoles can share one
 * array. All of it is constant data with static storage, so returned pointers stay valid and the
 * lookups need no call order.
 */
#include "launcher/core/platform_profile.hpp"

#include "launcher/core/launcher_text_util.hpp"

namespace tolvane {
namespace {

// Shared by the smsgg, nds and snes profiles, so an edit here changes the binding rows of all
// three. As in the other row arrays, input_index equals the row's position.
constexpr LauncherBindingRow kSnesRows[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
    {"X", 6}, {"Y", 7}, {"L", 8}, {"R", 9}, {"Start", 10}, {"Select", 11}};
constexpr LauncherBindingRow kVbRows[] = {
    {"Left Up", 0}, {"Left Down", 1}, {"Left Left", 2}, {"Left Right", 3}, {"Right Up", 4},
    {"Right Down", 5}, {"Right Left", 6}, {"Right Right", 7}, {"A", 8}, {"B", 9}, {"L", 10},
    {"R", 11}, {"Start", 12}, {"Select", 13}};
// Shared by the gb, gbc and nes profiles.
constexpr LauncherBindingRow kGbRows[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},
                                          {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7}};
// Start sits at 7, ahead of X, Y, Z and Mode, because the 3-button type in kGenesisTypes uses just
// the first 8 rows. Moving one of those four into the first 8 would offer it for a 3-button pad.
constexpr LauncherBindingRow kGenesisRows[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
    {"C", 6}, {"Start", 7}, {"X", 8}, {"Y", 9}, {"Z", 10}, {"Mode", 11}};
constexpr LauncherBindingRow kN64Rows[] = {
    {"A", 0}, {"B", 1}, {"Z", 2}, {"Start", 3}, {"D-Pad Up", 4}, {"D-Pad Down", 5},
    {"D-Pad Left", 6}, {"D-Pad Right", 7}, {"L", 8}, {"R", 9}, {"C-Up", 10}, {"C-Down", 11},
    {"C-Left", 12}, {"C-Right", 13}, {"Stick Up", 14}, {"Stick Down", 15}, {"Stick Left", 16},
    {"Stick Right", 17}};
constexpr LauncherBindingRow kGbaRows[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},
                                           {"A", 4}, {"B", 5}, {"L", 6}, {"R", 7},
                                           {"Start", 8}, {"Select", 9}};
// These 24 rows are the most of any profile and match the upper clamp in
// launcher_model_get_binding_count. Map-all refers to them by position through kMapAllOrder, so
// reordering them changes the sequence it asks for.
constexpr LauncherBindingRow kPsxRows[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"Triangle", 4}, {"Circle", 5},
    {"Cross", 6}, {"Square", 7}, {"L1", 8}, {"L2", 9}, {"R1", 10}, {"R2", 11}, {"L3", 12},
    {"R3", 13}, {"Start", 14}, {"Select", 15}, {"L-Stick Up", 16}, {"L-Stick Down", 17},
    {"L-Stick Left", 18}, {"L-Stick Right", 19}, {"R-Stick Up", 20}, {"R-Stick Down", 21},
    {"R-Stick Left", 22}, {"R-Stick Right", 23}};

// The profile stores no length for tab and section lists, so each has to end in nullptr.
constexpr const char* kTabsPlain[] = {"game", "controller", nullptr};
constexpr const char* kTabsNds[] = {"game", "controller", "identity", nullptr};
constexpr const char* kTabsN64[] = {"game", "controller", "tpak", nullptr};
constexpr const char* kTabsPsx[] = {"game", "controller", "save", nullptr};
// In the profile table, lists that contain "hotkeys" go with a nonzero hotkey_mask and the others
// with a mask of 0. Change the two together.
constexpr const char* kSectionsHotkeys[] = {"video", "audio", "hotkeys", nullptr};
constexpr const char* kSectionsInput[] = {"video", "audio", "input", nullptr};
constexpr const char* kSectionsSystem[] = {"video", "audio", "system", nullptr};
constexpr const char* kSectionsPlain[] = {"video", "audio", nullptr};
constexpr const char* kSectionsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
constexpr const char* kSectionsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
constexpr const char* kControllerSections[] = {"controller_config", nullptr};

// Screen models have no terminator, since LIST passes their length; a trailing nullptr would be
// counted as an eighth model.
constexpr const char* kGbScreens[] = {"DMG", "Game Boy Pocket", "Game Boy Light", "Black & White",
                                      "Amber (Phosphor)", "Super Game Boy",
                                      "Super Game Boy (No Border)"};
constexpr const char* kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};

// "*.bin" also appears in the Genesis, GBA and PSX lists, so that extension alone does not tell
// the console.
constexpr const char* kVbPatterns[] = {"*.vb", "*.vboy", "*.bin"};
constexpr const char* kNdsPatterns[] = {"*.nds", "*.srl"};
constexpr const char* kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char* kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kNesPatterns[] = {"*.nes"};
constexpr const char* kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
constexpr const char* kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};

// Taking the array by reference lets the compiler deduce N; a plain pointer fails to compile
// instead of giving a wrong count.
template <typename T, int N>
constexpr int count_of(const T (&)[N]) { return N; }

// Pad-type lists of consoles with several pad kinds.
constexpr LauncherControllerType kGenesisTypes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
// Any stored port type other than 1 finds no entry here and falls back to the profile's own row
// count, which is 24 as well.
constexpr LauncherControllerType kPsxTypes[] = {{1, "Auto", 24}};

// Expands to two neighbouring initializers, the pointer and its count, so the two cannot drift
// apart. A profile without a list has to write nullptr, 0 by hand.
#define ROWS(r) r, count_of(r)
#define LIST(l) l, uint32_t(count_of(l))

// The values are positional and must follow the member order of LauncherPlatformProfile; a member
// inserted in the middle shifts all later values, which can go unnoticed between integer
// neighbours. Entries stop at controller_column and leave the layout members at their defaults.
// The hotkey mask reads bit by bit: gba's 0x3f5 has bits 0, 2 and 4 to 9, so it offers Fullscreen
// and Pause but neither Reset (1) nor Toggle renderer (10).
constexpr LauncherPlatformProfile kProfiles[] = {
    {"smsgg", "MASTER SYSTEM", nullptr, "ROM", ROWS(kSnesRows), "pad.tga", nullptr, nullptr, 2, 0,
     nullptr, 0, 0, 0, 0, 0, 0x7ff, kTabsPlain, kSectionsHotkeys, kControllerSections, nullptr, 0,
     nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 1, 0},
    {"vb", "VIRTUAL BOY", nullptr, "ROM", ROWS(kVbRows), "pad.tga", nullptr, nullptr, 4, 1,
     nullptr, 0, 0, 0, 0, 0, 0x7ff, kTabsPlain, kSectionsHotkeys, kControllerSections, nullptr, 0,
     LIST(kVbPatterns), "Virtual Boy ROM (.vb .vboy .bin)", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 1, 0},
    {"nds", "NINTENDO DS", "nds", "ROM", ROWS(kSnesRows), "pad_nds.tga", nullptr, nullptr, 1, 0,
     nullptr, 0, 0, 0, 0, 0, 0, kTabsNds, kSectionsInput, kControllerSections, nullptr, 0,
     LIST(kNdsPatterns), "Nintendo DS ROM (.nds .srl)", nullptr, 1, "brand_nds.tga", nullptr, nullptr, nullptr, 0, 1, 0},
    {"gbc", "GAME BOY COLOR", "gbc", "ROM", ROWS(kGbRows), "pad_gbc.tga", nullptr, nullptr, 1, 0,
     nullptr, 0, 0, 0, 0, 0, 0, kTabsPlain, kSectionsSystem, kControllerSections, LIST(kGbScreens),
     LIST(kGbPatterns), "Game Boy Color ROM (.gbc/.gb)", nullptr, 0, "brand_gbc.tga", nullptr, nullptr, nullptr, 0, 2, 0},
    {"gb", "GAME BOY", "gb", "ROM", ROWS(kGbRows), "pad_gb.tga", nullptr, nullptr, 1, 0, nullptr,
     0, 0, 0, 0, 0, 0, kTabsPlain, kSectionsSystem, kControllerSections, LIST(kGbScreens),
     LIST(kGbPatterns), "Game Boy ROM (.gb/.gbc)", nullptr, 0, "brand_gb.tga", nullptr, nullptr, nullptr, 0, 2, 0},
    {"genesis", "SEGA GENESIS", "genesis", "ROM", ROWS(kGenesisRows), "pad_genesis.tga", nullptr,
     nullptr, 4, 1, LIST(kGenesisTypes), 0, 0, 1, 0, 0, kTabsPlain, kSectionsPlain,
     kControllerSections, nullptr, 0, LIST(kGenesisPatterns),
     "Sega Genesis ROM (.bin/.md/.gen/.smd)", nullptr, 0, "brand_genesis.tga", nullptr, nullptr, nullptr, 0, 1, 1},
    {"nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", ROWS(kGbRows), "pad_nes.tga", nullptr,
     nullptr, 4, 1, nullptr, 0, 0, 0, 0, 0, 0, kTabsPlain, kSectionsSystem, kControllerSections,
     nullptr, 0, LIST(kNesPatterns), "NES ROM (.nes)", nullptr, 1, "brand_nes.tga", nullptr, nullptr, nullptr, 0, 1, 0},
    {"n64", "NINTENDO 64", "n64", "ROM", ROWS(kN64Rows), "pad_n64.tga", nullptr, nullptr, 4, 1,
     nullptr, 0, 1, 0, 0, 0, 0, kTabsN64, kSectionsPlain, kControllerSections, nullptr, 0,
     LIST(kN64Patterns), "N64 ROM (.z64 .n64 .v64)", nullptr, 0, "", "wordmark_n64.tga", nullptr, nullptr, 0, 1, 1},
    {"gba", "GAME BOY ADVANCE", "gba", "ROM", ROWS(kGbaRows), "pad_gba.tga", nullptr, nullptr, 1,
     0, nullptr, 0, 0, 1, 0, 0, 0x3f5, kTabsPlain, kSectionsGba, kControllerSections,
     LIST(kGbaScreens), LIST(kGbaPatterns), "Game Boy Advance ROM (.gba)", nullptr, 0, nullptr,
     nullptr, nullptr, nullptr, 0, 1, 1},
    {"psx", "PLAYSTATION", "psx", "Disc", ROWS(kPsxRows), "pad.tga", "pad_analog.tga",
     "pad_digital.tga", 8, 1, LIST(kPsxTypes), 0, 2, 0, 1, 0xec391, kTabsPsx, kSectionsPsx,
     kControllerSections, nullptr, 0, LIST(kPsxPatterns),
     "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", nullptr, 1, "brand_psx.tga", nullptr, nullptr,
     nullptr, 2, 2, 1},
    {"snes", "SUPER NINTENDO", nullptr, "ROM", ROWS(kSnesRows), "pad.tga", nullptr, nullptr, 2, 0,
     nullptr, 0, 0, 0, 0, 0, 0xc7ff, kTabsPlain, kSectionsHotkeys, kControllerSections, nullptr, 0,
     LIST(kSnesPatterns), "SNES ROM (.sfc .smc .fig .swc)", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 1, 1},
};

#undef ROWS
#undef LIST

// Several names may lead to one id, as the four nes rows do.
struct NameRow {
    const char* name;
    // Has to be an id present in kProfiles, or a matched name would yield a null profile.
    const char* id;
    // Repeats max_players of the target profile, so the two need changing together.
    int limit;
};
// Names are compared whole, so "GAME BOY" cannot catch "GAME BOY COLOR" and the row order is free.
constexpr NameRow kNames[] = {
    {"PLAYSTATION", "psx", 8},         {"SUPER NINTENDO", "snes", 2},
    {"NINTENDO 64", "n64", 4},         {"SEGA GENESIS", "genesis", 4},
    {"genesis", "genesis", 4},         {"GAME BOY ADVANCE", "gba", 1},
    {"NINTENDO ENTERTAINMENT SYSTEM", "nes", 4}, {"nintendo", "nes", 4},
    {"FAMICOM", "nes", 4},             {"FAMICOM DISK SYSTEM", "nes", 4},
    {"GAME BOY COLOR", "gbc", 1},      {"GAME BOY", "gb", 1},
    {"NINTENDO DS", "nds", 1},         {"MASTER SYSTEM", "smsgg", 2},
    {"VIRTUAL BOY", "vb", 4},
};

// The position is both the hotkey index and its bit in hotkey_mask. A label inserted in the middle
// would shift the meaning of every later bit: Rewind is 14, the 0x4000 in psx's 0xec391.
constexpr const char* kHotkeys[kLauncherHotkeyCount] = {
    "Fullscreen", "Reset", "Pause", "Pause (dimmed)", "Fast-forward", "Window bigger",
    "Window smaller", "Volume up", "Volume down", "FPS readout", "Toggle renderer",
    "Solar level up", "Solar level down", "Resume live solar", "Rewind", "Save states menu",
    "Open launcher", "Fast-forward toggle", "Quick save", "Quick load"};

} // namespace

// The result points into kProfiles, so the caller does not own it. A null or unknown id gives
// null.
const LauncherPlatformProfile* launcher_platform_profile_by_id(const char* id) {
    if (!id) return nullptr;
    for (const auto& profile : kProfiles)
        if (launcher_text_equal(profile.id, id)) return &profile;
    return nullptr;
}

const LauncherPlatformProfile* launcher_platform_profile_for_name(const char* platform_name,
                                                                   bool disc_style, int* player_limit) {
    if (platform_name && *platform_name) {
        for (const auto& row : kNames) {
            if (launcher_text_equal_nocase(platform_name, row.name)) {
                // The limit comes from the name row, and disc_style plays no part once a name
                // matches: "famicom" gives 4 and the nes profile.
                if (player_limit) *player_limit = row.limit;
                return launcher_platform_profile_by_id(row.id);
            }
        }
    }
    if (player_limit) *player_limit = disc_style ? 8 : 2;
    // Both fallback ids exist in kProfiles, so an unmatched name still gets a profile.
    return launcher_platform_profile_by_id(disc_style ? "psx" : "snes");
}

const char* launcher_hotkey_label(int index) {
    // The lower bound matters because index is signed: -1 would read in front of the array.
    return index >= 0 && index < kLauncherHotkeyCount ? kHotkeys[index] : "?";
}

} // namespace tolvane
