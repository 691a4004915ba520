// The save row's steps: what it shows of the battery save, and Clear, which
// asks first and deletes only once the backup is written.
#include "launcher/ui/saves_page.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

// Runs the save row's steps on real files in a fresh folder. request_clear_save raises the
// question, cancel_clear_save drops it, and confirm_clear_save acts only while it is pending. That
// question is kept outside the model, so SaveRow cancels it when it is built and when it is
// destroyed, or it would carry over into the next test. The model's save_path points into the
// row's own string, which must stay unchanged while the model is in use.
struct SaveRow {
    fs::path dir = test_support::fresh_test_folder("saves_page");
    std::string save = (dir / "game.sav").string();
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    SaveRow() {
        model->save_path = save.c_str();
        model->has_save_path = 1;
        cancel_clear_save();
    }
    ~SaveRow() { cancel_clear_save(); }
    LauncherModel* m() { return model.get(); }
};

TEST(SaveRowState, NoFileMeansNoSaveAndClearAsksNothing) {
    SaveRow r;
    EXPECT_FALSE(measure_save_file(r.m()).present);
    request_clear_save(r.m());
    EXPECT_FALSE(clear_save_pending()) << "Clear is disabled without a save";
    // has_save_path is still 1 here, so the null path itself has to be handled.
    r.model->save_path = nullptr;
    EXPECT_FALSE(measure_save_file(r.m()).present);
}

TEST(SaveRowState, ClearAsksFirstAndKeepsABackup) {
    SaveRow r;
    std::ofstream(r.save, std::ios::binary) << "progress";
    SaveFileState s = measure_save_file(r.m());
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.name, "game.sav");
    request_clear_save(r.m());
    EXPECT_TRUE(clear_save_pending());
    EXPECT_TRUE(fs::exists(r.save)) << "nothing is deleted before the answer";
    cancel_clear_save();
    // Confirming with no question pending must do nothing.
    confirm_clear_save(r.m());
    EXPECT_TRUE(fs::exists(r.save)) << "a cancelled question deletes nothing";
    request_clear_save(r.m());
    confirm_clear_save(r.m());
    EXPECT_FALSE(fs::exists(r.save));
    std::ifstream bak(r.save + ".bak");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bak), {}), "progress");
}

TEST(SaveRowState, SaveStaysWhenItsBackupCannotBeWritten) {
    SaveRow r;
    std::ofstream(r.save, std::ios::binary) << "progress";
    fs::create_directories(r.save + ".bak");  // the backup name is taken by a folder
    request_clear_save(r.m());
    confirm_clear_save(r.m());
    EXPECT_TRUE(fs::exists(r.save));
    // The failure has to be told to the player.
    EXPECT_NE(std::string(r.m()->save_message), "");
}

} // namespace
