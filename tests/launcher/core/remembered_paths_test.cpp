#include "launcher/core/remembered_paths.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher_fixture.hpp"

namespace {

using launcher_test::WorkingFolder;

int g_saved = 0;
std::string g_saved_rom, g_saved_bios;
void remember(void*, const char* rom, const char* bios) {
    ++g_saved;
    g_saved_rom = rom;
    g_saved_bios = bios;
}

TEST(RememberedPaths, SelectionsAreWrittenOrRemoved) {
    WorkingFolder folder("remembered_write");
    auto model = std::make_unique<tolvane::LauncherModel>();
    model->bios_step = 1;
    model->save_selections = remember;
    launcher_test::write_text(folder.file("bios.cfg"), "old\n");
    std::string rom = folder.file("game.gba");
    std::snprintf(model->content_path, sizeof model->content_path, "%s", rom.c_str());
    // Only files beside this test's working folder may change: keep the
    // copies beside the program out of it.
    model->host_persists_selections = 1;
    tolvane::launcher_model_save_content_paths(model.get());
    EXPECT_TRUE(std::filesystem::exists(folder.file("bios.cfg")));
    EXPECT_EQ(g_saved, 1);
    EXPECT_EQ(g_saved_rom, rom);
    EXPECT_EQ(g_saved_bios, "");

    model->host_persists_selections = 0;
    model->save_selections = nullptr;
    model->content_path[0] = 0;
    tolvane::launcher_model_save_content_paths(model.get());
    EXPECT_FALSE(std::filesystem::exists(folder.file("bios.cfg")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("rom.cfg")));
}

TEST(RememberedPaths, ReadTakesTheFirstLineWithoutItsLineEnd) {
    WorkingFolder folder("remembered_read");
    launcher_test::write_bytes(folder.file("game.gba"), {1});
    launcher_test::write_text(folder.file("a.cfg"), folder.file("game.gba") + "\r\nsecond\n");
    launcher_test::write_text(folder.file("b.cfg"), "\n");
    char out[1024];
    EXPECT_EQ(tolvane::read_cfg_path("a.cfg", out, sizeof out), 1);
    EXPECT_EQ(std::string(out), folder.file("game.gba"));
    EXPECT_EQ(tolvane::read_cfg_path("b.cfg", out, sizeof out), 0);
    EXPECT_EQ(tolvane::read_cfg_path("none.cfg", out, sizeof out), 0);
}

struct DiscHost {
    static inline int calls = 0;
    static inline std::vector<std::string> paths;
    static inline std::string bios;
    static void save(void*, const char* const* discs, int32_t count, const char* bios_path) {
        ++calls;
        paths.assign(discs, discs + count);
        bios = bios_path;
    }
};

// A cartridge console remembers one ROM in rom.cfg and disc.cfg; a disc set
// is remembered slot by slot, also beside a program a build produced, and
// handed to the host as a set.
TEST(RememberedPaths, DiscSetsAreRememberedSlotBySlot) {
    WorkingFolder folder("remembered_discs");
    const std::string missing = folder.file("disc1.cue"), present = folder.file("disc2.cue");
    launcher_test::write_bytes(present, {1});
    const tolvane::LauncherDiscSlot slots[] = {{1, "Disc 1", missing.c_str()}, {2, "Disc 2", present.c_str()}};
    auto model = std::make_unique<tolvane::LauncherModel>();
    model->bios_step = 1;
    model->discs = slots;
    model->disc_count = 2;
    model->save_disc_selections = DiscHost::save;
    std::filesystem::create_directories(folder.file("built"));
    std::snprintf(model->built_program_path, sizeof model->built_program_path, "%s", folder.file("built/game").c_str());
    tolvane::launcher_model_save_content_paths(model.get());
    // The first line names no file, so no other launcher takes this set as its content.
    std::remove((tolvane::launcher_program_folder() + "/disc.cfg").c_str());
    for (const char* dir : {"", "built/"}) {
        EXPECT_EQ(launcher_test::read_text(folder.file(std::string(dir) + "disc.cfg")), missing + "\n" + present + "\n")
            << dir;
        EXPECT_FALSE(std::filesystem::exists(folder.file(std::string(dir) + "rom.cfg"))) << dir;
    }
    EXPECT_EQ(DiscHost::calls, 1);
    EXPECT_EQ(DiscHost::paths, (std::vector<std::string>{missing, present}));
    EXPECT_EQ(DiscHost::bios, "");

    // A single cartridge: the ROM path in both files, the host told the plain way.
    model->disc_count = 0;
    model->discs = nullptr;
    model->built_program_path[0] = 0;
    model->host_persists_selections = 1;
    model->save_selections = remember;
    std::snprintf(model->content_path, sizeof model->content_path, "%s", present.c_str());
    g_saved = 0;
    tolvane::launcher_model_save_content_paths(model.get());
    EXPECT_EQ(g_saved, 1);
    EXPECT_EQ(DiscHost::calls, 1);
    EXPECT_EQ(g_saved_rom, present);
}

} // namespace
