#include "launcher/core/remembered_paths.hpp"

#include <gtest/gtest.h>

#include <memory>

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

} // namespace
