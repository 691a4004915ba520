/*
 * Runs the launcher's save handling against real files in a fresh working folder: importing and
 * clearing a game save, storing a password record, and creating a blank memory card. The code
 * under test reports through return values, message and display fields in the model, and files on
 * disk, so the tests compare all three. Steps inside a test build on each other: later checks rely
 * on the files that earlier calls left behind.
 */
#include "launcher/core/saves.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

#include "launcher_fixture.hpp"
#include "support/output_capture.hpp"

namespace {

using launcher_test::WorkingFolder;
using Bytes = std::vector<uint8_t>;

// Keeps the path string beside the model, so the characters given to save_path stay alive while a
// test uses the model.
struct SaveModel {
    std::unique_ptr<tolvane::LauncherModel> model = std::make_unique<tolvane::LauncherModel>();
    std::string save;
    explicit SaveModel(const WorkingFolder& folder) : save(folder.file("game.sav")) {
        model->save_path = save.c_str();
        model->has_save_path = 1;
        model->expected_save_size = 8192;
    }
};

TEST(LauncherSaves, ImportChecksTheSizeAndKeepsABackup) {
    WorkingFolder folder("saves_import");
    SaveModel s(folder);
    auto* m = s.model.get();
    // The two seeds must yield different bytes, or the checks below could not tell the imported
    // save from the backup.
    Bytes old_save = launcher_test::pattern_bytes(8192, 1), new_save = launcher_test::pattern_bytes(8192, 2);
    launcher_test::write_bytes(s.save, old_save);
    launcher_test::write_bytes(folder.file("new.sav"), new_save);
    auto out = test_support::capture_output([&] { tolvane::launcher_model_import_save(m, folder.file("new.sav").c_str()); });
    EXPECT_STREQ(m->save_message, "Imported 8192 native save bytes.");
    EXPECT_EQ(launcher_test::read_text(s.save), std::string(new_save.begin(), new_save.end()));
    // The replaced save survives as .bak, and the temporary file is gone once the import has
    // succeeded.
    EXPECT_EQ(launcher_test::read_text(s.save + ".bak"), std::string(old_save.begin(), old_save.end()));
    EXPECT_FALSE(std::filesystem::exists(s.save + ".import.tmp"));
    EXPECT_NE(out.err.find("[launcher:save-import] imported source=\""), std::string::npos);

    struct Case {
        size_t size;
        const char* message;
    };
    // One byte too many and an empty file: the size must match exactly, not merely reach 8192.
    const Case rejected[] = {{8193, "Save import rejected: 8193 bytes; expected 8192 native save bytes."},
                             {0, "Save import rejected: 0 bytes; expected 8192 native save bytes."}};
    for (const Case& c : rejected) {
        launcher_test::write_bytes(folder.file("bad.sav"), Bytes(c.size, 3));
        out = test_support::capture_output([&] { tolvane::launcher_model_import_save(m, folder.file("bad.sav").c_str()); });
        EXPECT_STREQ(m->save_message, c.message);
        EXPECT_NE(out.err.find("[launcher:save-import] rejected"), std::string::npos);
        // A rejected import must leave the save as the first import wrote it.
        EXPECT_EQ(launcher_test::read_text(s.save), std::string(new_save.begin(), new_save.end()));
    }
    // A file that cannot be found goes through the same size message, with -1 as its size.
    test_support::capture_output([&] { tolvane::launcher_model_import_save(m, folder.file("missing.sav").c_str()); });
    EXPECT_STREQ(m->save_message, "Save import rejected: -1 bytes; expected 8192 native save bytes.");
}

TEST(LauncherSaves, ImportWithoutASaveAndAfterAnInterruptedImport) {
    WorkingFolder folder("saves_first");
    SaveModel s(folder);
    auto* m = s.model.get();
    launcher_test::write_bytes(folder.file("new.sav"), Bytes(8192, 9));
    // A stale temporary file of 15 bytes must neither block the import nor leak into the result,
    // hence the check for exactly 8192 bytes.
    launcher_test::write_text(s.save + ".import.tmp", "left by a crash");
    test_support::capture_output([&] { tolvane::launcher_model_import_save(m, folder.file("new.sav").c_str()); });
    EXPECT_STREQ(m->save_message, "Imported 8192 native save bytes.");
    // There was no earlier save, so there is nothing to back up.
    EXPECT_FALSE(std::filesystem::exists(s.save + ".bak"));
    EXPECT_FALSE(std::filesystem::exists(s.save + ".import.tmp"));
    EXPECT_EQ(std::filesystem::file_size(s.save), 8192u);

    tolvane::launcher_model_clear_save(m);
    EXPECT_FALSE(std::filesystem::exists(s.save));
    // No backup existed before the clear, so this one holds the save that was just removed.
    EXPECT_EQ(std::filesystem::file_size(s.save + ".bak"), 8192u);
}

TEST(LauncherSaves, GamePasswordRecord) {
    WorkingFolder folder("saves_password");
    auto model = std::make_unique<tolvane::LauncherModel>();
    std::string record = folder.file("pass.bin");
    model->password_record_path = record.c_str();
    tolvane::launcher_model_write_game_password(model.get(), "1234-5678-1234");
    EXPECT_STREQ(model->password_display, "1234-5678-1234");
    std::string bytes = launcher_test::read_text(record);
    ASSERT_EQ(bytes.size(), 2048u);
    // The explicit length 8 keeps the trailing NUL in the string; without it the text would end
    // after seven characters.
    EXPECT_EQ(bytes.substr(0, 8), std::string("QOVPASS\0", 8));
    EXPECT_EQ(uint8_t(bytes[8]), 1);
    // The third digit pair of 1234-5678-1234 is 56, packed here as two digits in one byte.
    EXPECT_EQ(uint8_t(bytes[21]), 0x56);

    // Too few digits, a final 9 or 0, slashes as separators, and one digit too many. Each is
    // refused and the earlier password stays on display.
    for (const char* bad : {"1234-5678-12", "1234-5678-1239", "1234-5678-1230", "1234/5678/1234", "1234-5678-12345"}) {
        tolvane::launcher_model_write_game_password(model.get(), bad);
        EXPECT_STREQ(model->password_display, "1234-5678-1234") << bad;
    }
    // Blanks and line ends are accepted between groups, and the display puts dashes in their
    // place.
    tolvane::launcher_model_write_game_password(model.get(), "8888 7777\n6666");
    EXPECT_STREQ(model->password_display, "8888-7777-6666");

    bytes = launcher_test::read_text(record);
    // One flipped bit in the stored record is enough for the read to refuse it and empty the
    // display.
    bytes[21] = char(bytes[21] ^ 1);
    launcher_test::write_text(record, bytes);
    tolvane::launcher_model_read_game_password(model.get());
    EXPECT_STREQ(model->password_display, "");
}

TEST(LauncherSaves, BlankMemoryCardNeverOverwrites) {
    WorkingFolder folder("saves_card");
    std::string card = folder.file("card.mcd");
    ASSERT_EQ(tolvane::memcard_write_blank_image(card.c_str()), 0);
    std::string image = launcher_test::read_text(card);
    // 131072 bytes are 1024 frames of 128 bytes, or 16 blocks of 8192.
    ASSERT_EQ(image.size(), 131072u);
    EXPECT_EQ(image.substr(0, 2), "MC");
    // 0x0e equals 'M' xor 'C', 0x4d ^ 0x43. The casts to uint8_t matter for values such as 0xa0,
    // which a signed char would make negative.
    EXPECT_EQ(uint8_t(image[127]), 0x0e);
    EXPECT_EQ(uint8_t(image[128]), 0xa0);
    // Frame 63, the last of the first block, repeats frame 0.
    EXPECT_EQ(image.substr(63 * 128, 128), image.substr(0, 128));
    EXPECT_EQ(uint8_t(image[8192]), 0xff);
    struct stat info;
    ASSERT_EQ(stat(card.c_str(), &info), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // An existing file makes the call fail with -1 and keeps its content.
    launcher_test::write_text(folder.file("mine.mcd"), "keep");
    EXPECT_EQ(tolvane::memcard_write_blank_image(folder.file("mine.mcd").c_str()), -1);
    EXPECT_EQ(launcher_test::read_text(folder.file("mine.mcd")), "keep");
    EXPECT_EQ(tolvane::memcard_write_blank_image(""), -1);
}

} // namespace
