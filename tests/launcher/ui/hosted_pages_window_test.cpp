// Hosted launcher pages over fake host tables, each drawn in a window under
// Xvfb and written as a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace fs = std::filesystem;
using test_support::kXvfbRun;
using test_support::ProgramResult;

namespace {

// The lines of text the shot's frame drew, as it printed them.
std::vector<std::string> drawn_texts(const ProgramResult& r) {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = r.err.find("text: ", at)) != std::string::npos) {
        const size_t end = r.err.find('\n', at);
        lines.push_back(r.err.substr(at + 6, end - at - 6));
        at = end;
    }
    return lines;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kXvfbRun)) GTEST_SKIP() << "xvfb-run not installed";
        dir_ = test_support::fresh_test_folder("hosted_pages");
    }
    ProgramResult shot(const std::string& page, const std::string& script = "") {
        std::string png = (dir_ / (page + ".png")).string();
        std::vector<std::pair<std::string, std::string>> env = {{"SDL_VIDEODRIVER", "x11"}};
        if (!script.empty()) env.emplace_back("ZORV_SCRIPT", script);
        return test_support::run_under_xvfb({HOSTED_PAGE_SHOT, page, png}, env, dir_);
    }
    void expect_png(const std::string& page) {
        std::ifstream in(dir_ / (page + ".png"), std::ios::binary);
        char magic[4] = {};
        in.read(magic, 4);
        EXPECT_EQ(std::string(magic + 1, 3), "PNG") << page;
    }
    // The lines a page's shot drew, once the program has written the shot.
    std::vector<std::string> shown(const std::string& page) {
        ProgramResult r = shot(page);
        EXPECT_EQ(r.exit_code, 0) << page << r.err;
        expect_png(page);
        return drawn_texts(r);
    }
    fs::path dir_;
};

} // namespace

TEST_F(LauncherWindow, SetupModalAsksForTheGbaBiosAndRom) {
    ProgramResult r = shot("setup");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("shot setup: written")) << r.err;
    expect_png("setup");
    // Both steps in order, each still needed, and the way on.
    const std::vector<std::string> lines = drawn_texts(r);
    const std::vector<std::string> wanted = {"Setup required", "1. GBA BIOS (required)", "Needed (none selected)",
                                             "Browse BIOS",    "2. ROM image",           "Needed (none selected)",
                                             "Browse ROM",     "Continue to launcher Quit"};
    size_t found = 0;
    for (const std::string& line : lines)
        if (found < wanted.size() && line == wanted[found]) ++found;
    EXPECT_EQ(found, wanted.size()) << "missing: " << (found < wanted.size() ? wanted[found] : "") << "\n" << r.err;
}

TEST_F(LauncherWindow, JobProgressModalShortensALongStatusToTwoLines) {
    ProgramResult r = shot("progress");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    expect_png("progress");
    // The status is the two lines after the wait notice; the second ends in
    // an ellipsis and the rest of the status is not drawn.
    const std::vector<std::string> lines = drawn_texts(r);
    ASSERT_GE(lines.size(), 6u) << r.err;
    EXPECT_EQ(lines[0], "Setup progress");
    EXPECT_EQ(lines[1], "Installing build tools\xE2\x80\xA6");
    EXPECT_EQ(lines[4].rfind("Extracting toolchain/", 0), 0u) << lines[4];
    EXPECT_TRUE(lines[5].ends_with("\xE2\x80\xA6")) << lines[5];
    for (const std::string& line : lines) EXPECT_EQ(line.find("checking every file"), std::string::npos) << line;
}

TEST_F(LauncherWindow, SetupModalOfADiscSetAndItsToolchainPage) {
    ProgramResult discs = shot("setup-discs");
    EXPECT_EQ(discs.exit_code, 0) << discs.err;
    expect_png("setup-discs");
    std::vector<std::string> lines = drawn_texts(discs);
    for (const char* line : {"2. Disc images (3)", "1 of 3 located - all discs are required. (?)", "Find other discs",
                             "3. Generate from disc", "Disc 2 Game (Disc 2).cue Browse"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << discs.err;
    ProgramResult toolchain = shot("toolchain");
    EXPECT_EQ(toolchain.exit_code, 0) << toolchain.err;
    expect_png("toolchain");
    lines = drawn_texts(toolchain);
    for (const char* line : {"Toolchain update", "Installed: trelkit-v1.4 Latest: trelkit-v1.6",
                             "Source / manual download: Plenwick/ostrago-toolchains", "Open ostrago-toolchains releases",
                             "Update Skip for now Quit"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << toolchain.err;
}

TEST_F(LauncherWindow, CardManagerRefusesAStaleSave) {
    ProgramResult r = shot("card");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("card status: Draft changed after confirmation was opened; review and save again."))
        << r.err;
    expect_png("card");
}

TEST_F(LauncherWindow, CardExportWithoutADesktopDialogOpensTheBuiltInBrowserOverTheManager) {
    ProgramResult r = shot("card-export");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("browser: Export PS1 save name: BESLES-00000.mcs")) << r.err;
    expect_png("card-export");
}

TEST_F(LauncherWindow, CopyDetailsPutsTheContentReportOnTheClipboard) {
    // The button under the content note, at its place in the 1100 x 880 page.
    ProgramResult r = shot("game", "wait:8;click:60,464;wait:4");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("clipboard holds the report")) << r.err;
    EXPECT_TRUE(r.has_err_line("clipboard: Harrowfen Test: ROM not recognized|File: /roms/game.gba|"
                               "SHA-256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad|"
                               "SHA-1: 3f786850e387550fdab836ed7e6dc881de23001b|CRC32: 8587d865|"
                               "This file is not a known copy of the game. Copy its details to compare them with "
                               "your dump.|"))
        << r.err;
    expect_png("game");
}

TEST_F(LauncherWindow, DiscPanelShowsTheVerdictAndTheCoverGallery) {
    // The left arrow beside the first of three covers.
    ProgramResult r = shot("disc", "wait:8;click:17,181;wait:4");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("covers: 3 shown: 2")) << r.err;
    expect_png("disc");
}

TEST_F(LauncherWindow, Msu1BlockAndSetupErrorInTheGamePanel) {
    // The panel's "Skip (Play Unpatched)" at its place in the 1100 x 880 page.
    struct Case {
        std::string script;
        const char* line;
    } cases[] = {{"wait:8", "msu1 prompt: 1 declined: 0"},
                 {"wait:8;click:228,705;wait:4", "msu1 prompt: 0 declined: 1"}};
    for (const Case& c : cases) {
        ProgramResult r = shot("msu1", c.script);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(r.has_err_line(c.line)) << c.script << "\n" << r.err;
    }
    expect_png("msu1");
}

TEST_F(LauncherWindow, NetplayLandingLobbyAndRoom) {
    for (const char* page : {"landing", "lobby", "host", "room", "settings"}) {
        ProgramResult r = shot(page);
        EXPECT_EQ(r.exit_code, 0) << page << r.err;
        expect_png(page);
        std::string p = page;
        std::string expected = p == "landing"                   ? "view: 8 status: "
                               : p == "lobby" || p == "host"    ? "view: 3 status: "
                               : p == "settings"                ? "view: 7 status: "
                                                                // Worst latency 199 ms with rollback: delay 9, prediction 9 + 4.
                                                                : "room delay: 9 prediction: 13";
        EXPECT_TRUE(r.has_err_line(expected)) << page << "\n" << r.err;
        if (p != "room") continue;
        // 199 ms: ceil(11.94) + 3 = 15 frames without rollback.
        for (const char* line : {"room 0 ms: rollback delay 4 prediction 8, delay-sync delay 4",
                                 "room 199 ms: rollback delay 9 prediction 13, delay-sync delay 15",
                                 "room 200 ms: rollback delay 10 prediction 14, delay-sync delay 15",
                                 "room 300 ms: rollback delay 10 prediction 14, delay-sync delay 20"})
            EXPECT_EQ(r.err_line(std::string(line).substr(0, std::string(line).find(':') + 1)), line) << r.err;
    }
}

// A four-seat lobby of two linked consoles: a table per console, and the
// line that a console without players turns the match into a plain race.
TEST_F(LauncherWindow, LinkLobbyRoomSeatsEachConsoleInItsOwnTable) {
    struct Case {
        const char* page;
        std::vector<std::string> lines;
    } cases[] = {
        {"roomlink",
         {"room link: 1 console b empty: 0", "room need files: Cy (Other game ROM)",
          "room play: Waiting for every player to select the files this lobby's mods need"}},
        {"roomlink-empty", {"room link: 1 console b empty: 1", "room need files: ", "room play: "}},
    };
    for (const Case& c : cases) {
        ProgramResult r = shot(c.page);
        EXPECT_EQ(r.exit_code, 0) << c.page << r.err;
        expect_png(c.page);
        for (const std::string& line : c.lines) {
            const std::string key = line.substr(0, line.find(':') + 1);
            EXPECT_EQ(r.err_line(key), line) << c.page << "\n" << r.err;
        }
    }
}

TEST_F(LauncherWindow, AssistPakPanelsAndEditorSections) {
    struct Case {
        const char* page;
        const char* line;
    } cases[] = {{"assist", "view: 0 status: "},
                 {"pak", "tpak page: 1 columns: 2"},
                 // The editor's frames leave the stored speed in tenths as it was.
                 {"editor", "fast-forward: 25"},
                 {"editor_p2", "fast-forward: 25"}};
    for (const Case& c : cases) {
        ProgramResult r = shot(c.page);
        EXPECT_EQ(r.exit_code, 0) << c.page << r.err;
        EXPECT_TRUE(r.has_err_line(c.line)) << c.page << "\n" << r.err;
        expect_png(c.page);
    }
}

TEST_F(LauncherWindow, LobbyModsLetTheHostPickAndShowAGuestThePlan) {
    for (const char* page : {"lobbymodshost", "lobbymods", "lobbydl"}) {
        ProgramResult r = shot(page);
        EXPECT_EQ(r.exit_code, 0) << page << r.err;
        EXPECT_TRUE(r.has_err_line("view: 7 status: ")) << page << r.err;
        expect_png(page);
    }
}

TEST_F(LauncherWindow, SavesPageOfAMemoryCardConsoleShowsCardCellsAndQuickMods) {
    ProgramResult r = shot("saves");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("saves cells: 3 columns: 3")) << r.err;
    expect_png("saves");
}

// The battery save row: "no save yet" with Clear disabled, and a Clear that
// asks before anything is deleted.
TEST_F(LauncherWindow, SaveRowWithoutAFileAndAClearThatAsksFirst) {
    struct Case {
        const char* page;
        const char* line;
    } cases[] = {{"gbasaves", "save question: 0 file kept: 0"}, {"gbasaves-clear", "save question: 1 file kept: 1"}};
    for (const Case& c : cases) {
        ProgramResult r = shot(c.page);
        EXPECT_EQ(r.exit_code, 0) << c.page << r.err;
        expect_png(c.page);
        EXPECT_EQ(r.err_line("save question:"), c.line) << c.page << "\n" << r.err;
    }
}

TEST_F(LauncherWindow, RoomNamesChatAndKickButtonDrawColourEmoji) {
    ProgramResult r = shot("room");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    expect_png("room");
    if (r.err.find("color emoji backend: none") != std::string::npos) GTEST_SKIP() << "no colour emoji font here";
    // Two names (the chat repeats them), two chat emoji and the kick button's boot.
    EXPECT_TRUE(r.has_err_line("emoji glyphs in the atlas: 5 of 5")) << r.err;
}

// Over the whole main window and in the player menu, each name or label that
// holds emoji reaches the glyph cache and, with a colour emoji font, the atlas.
TEST_F(LauncherWindow, NetplayNamesAndLabelsDrawColourEmoji) {
    struct Case {
        const char* page;
        std::vector<std::string> sequences;
    } cases[] = {
        // Header button and own name, other players, a lobby, a chat line, the automatch label.
        {"names",
         {"\xF0\x9F\x98\x80", "\xF0\x9F\x90\xB8", "\xF0\x9F\x8C\xB5", "\xF0\x9F\x8E\xAE", "\xF0\x9F\x8F\x81",
          "\xE2\x9A\xA1"}},
        {"moderation", {"\xF0\x9F\x90\x99", "\xF0\x9F\xA6\x8A"}},
        {"match", {"\xF0\x9F\x90\xBC"}},
        {"signin", {"\xF0\x9F\x90\x9D"}},
        {"menu", {"\xF0\x9F\xA6\x89"}},
    };
    for (const Case& c : cases) {
        ProgramResult r = shot(c.page);
        EXPECT_EQ(r.exit_code, 0) << c.page << r.err;
        expect_png(c.page);
        for (const std::string& sequence : c.sequences)
            EXPECT_NE(r.err.find(": " + sequence + "\n"), std::string::npos) << c.page << " " << sequence << "\n" << r.err;
        if (r.err.find("color emoji backend: none") != std::string::npos) continue;
        const size_t at = r.err.find("emoji glyphs in the atlas: ");
        int in_atlas = -1, cached = -2;
        ASSERT_NE(at, std::string::npos) << c.page;
        std::sscanf(r.err.c_str() + at, "emoji glyphs in the atlas: %d of %d", &in_atlas, &cached);
        EXPECT_EQ(in_atlas, cached) << c.page << "\n" << r.err;
    }
}

TEST_F(LauncherWindow, PlayStationRoomNamesTheGuestCardAndTheSessionBios) {
    const std::vector<std::string> lines = shown("room-psx");
    for (const char* line :
         {"P2 Bo Connected 48 ms", "P2 (Bo) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
          "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead."})
        EXPECT_TRUE(has(lines, line)) << line;
}

// "Lobby Settings" of a host that lists its connection types previews the
// one it runs; a multitap console adds the analog switch, shown as stored.
TEST_F(LauncherWindow, LobbySettingsShowTheConnectionTypeAndOnAMultitapConsoleTheAnalogSwitch) {
    for (const char* page : {"settings", "settings-psx"}) {
        const std::vector<std::string> lines = shown(page);
        EXPECT_TRUE(has(lines, "Relay server Connection type")) << page;
        EXPECT_EQ(has(lines, "Multitap analog (hack)"), std::string(page) == "settings-psx") << page;
    }
}

// PlayStation and handheld pages of other profiles: the keyboard table of
// the binding editor with its profile buttons, the SYSTEM section's open
// BIOS and FMV build, the identity section with the display combo.
TEST_F(LauncherWindow, OtherProfilesEditorSystemAndIdentityPages) {
    struct Case {
        const char* page;
        std::vector<std::string> lines;
    } cases[] = {
        {"editor-psx",
         {"Input source Keyboard Rename Gamepad Delete Gamepad",
          "KEYBOARD BINDINGS - PLAYER 1 (click to rebind, right-click to clear; yellow = bound more than once)",
          "Up (unbound) - Cross (unbound) - L1 (unbound) -", "Map All Bindings Reset to Defaults Save Profile"}},
        {"system-psx", {"SYSTEM", "BIOS OpenBIOS Browse", "Use OpenBIOS", "Optimize FMV Playback"}},
        {"identity",
         {"Cropped Your display", "ONLINE", "Player name console default", "Shown to the other players in a match."}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = shown(c.page);
        for (const std::string& line : c.lines) EXPECT_TRUE(has(lines, line)) << c.page << ": " << line;
    }
}

// Hovering a PLAY that waits for a reason of the content itself: the
// tooltip puts the content's status line above that reason, wrapped.
TEST_F(LauncherWindow, DisabledPlayTooltipShowsTheContentStatusAboveItsReason) {
    const std::vector<std::string> wanted = {"Skip launcher on boot PLAY", "ROM not recognized",
                                             "Choose the patch file on the mods page, or switch the", "patch off."};
    EXPECT_EQ(shown("actionbar"), wanted);
}
