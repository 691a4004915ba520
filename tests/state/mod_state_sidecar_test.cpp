// The mod state sidecar: slot keys, the file's checks, the backup it keeps
// and falls back to, and failures of the save that leave the previous file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/file_commit.hpp"
#include "state/mod_state_sidecar.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Binary mode keeps the bytes exact on platforms that translate line ends. A missing file reads as
// empty text, so a comparison with saved content fails instead of throwing.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content. The stream is a temporary that closes at the end of the statement,
// so a following read sees the complete file.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

TEST(ModStateSidecar, SlotKeys) {
    // A row with both pointers null expects the key back as it was, as with the 48-character one,
    // the longest accepted. "../x" also starts with a non-alphanumeric character but gets the
    // unsafe-characters text, so that check comes before the one for the first character.
    const struct {
        std::string key;
        const char* normalized;  // null: refused with `error`
        const char* error;
    } cases[] = {
        {"Quick_Save-1", "quick_save-1", nullptr},
        {"0slot", "0slot", nullptr},
        {std::string(48, 'k'), nullptr, nullptr},
        {std::string(49, 'k'), nullptr, "mod state: invalid slot key"},
        {"", nullptr, "mod state: invalid slot key"},
        {"a.b", nullptr, "mod state: slot key contains unsafe characters"},
        {"a b", nullptr, "mod state: slot key contains unsafe characters"},
        {"../x", nullptr, "mod state: slot key contains unsafe characters"},
        {"caf\xc3\xa9", nullptr, "mod state: slot key contains unsafe characters"},
        {"_x", nullptr, "mod state: slot key must start alphanumeric"},
        {"-x", nullptr, "mod state: slot key must start alphanumeric"},
    };
    for (const auto& c : cases) {
        // The preset value shows that a refused key leaves the output unwritten.
        std::string out = "unchanged", error;
        const bool ok = mod_state_normalize_slot_key(c.key, &out, &error);
        if (c.error) {
            EXPECT_FALSE(ok) << c.key;
            EXPECT_EQ(error, c.error) << c.key;
            EXPECT_EQ(out, "unchanged");
        } else {
            EXPECT_TRUE(ok) << c.key;
            EXPECT_EQ(out, c.normalized ? c.normalized : c.key);
        }
    }
    // The key is valid here, so only the null output can cause the refusal. It shares its text
    // with the length error.
    std::string error;
    EXPECT_FALSE(mod_state_normalize_slot_key("fine", nullptr, &error));
    EXPECT_EQ(error, "mod state: invalid slot key");
}

TEST(ModStateSidecar, DriveRelativeDirectories) {
    // Drive-relative means a letter and a colon with no separator after them. "1:mods" fails on
    // the letter and "C" on the missing colon, while "C:/mods" is absolute.
    const struct {
        const char* path;
        bool drive_relative;
    } cases[] = {{"C:", true}, {"C:mods", true}, {"z:x", true}, {"C:\\mods", false}, {"C:/mods", false},
                 {"mods", false}, {"/tmp/mods", false}, {"1:mods", false}, {"C", false}};
    for (const auto& c : cases) EXPECT_EQ(path_is_drive_relative(c.path), c.drive_relative) << c.path;
    // Slot and identity are acceptable in both calls, so the directory alone causes the refusal,
    // and saving and loading give the same text.
    std::string error;
    EXPECT_FALSE(mod_state_save_sidecar("C:mods", "slot", "id", {}, &error));
    EXPECT_EQ(error, "mod state: drive-relative sidecar directory rejected");
    std::vector<uint8_t> out;
    EXPECT_FALSE(mod_state_load_sidecar("C:", "slot", "id", &out, &error));
    EXPECT_EQ(error, "mod state: drive-relative sidecar directory rejected");
}

TEST(ModStateSidecar, SaveKeepsThePreviousFileAsBackup) {
    // Neither of the last two levels is created here, so the save has to make the whole chain of
    // directories.
    const fs::path dir = test_support::fresh_test_folder("sidecar_save") / "deeper" / "still";
    std::string error;
    ASSERT_TRUE(mod_state_save_sidecar(dir.string(), "Quick_Save-1", "game v1", bytes_of("first"), &error)) << error;
    // The full listing shows that a first save leaves one file, with no backup and no temporary,
    // and that its name uses the normalized key.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir), {}), std::vector<fs::path>{dir / "quick_save-1.mods"});
    const std::string first = file_text(dir / "quick_save-1.mods");
    // The header takes 24 bytes, then come the 7 bytes of "game v1" and the 5 of "first", 36 in
    // all.
    EXPECT_EQ(first.size(), 24u + 7 + 5);
    EXPECT_EQ(first.substr(0, 8), "GBAMODS1");
    // Three little-endian 32-bit values follow the 8 magic bytes: 1, the identity length 7 and the
    // payload length 5. The explicit count of 12 is needed because the literal contains zero bytes
    // and would otherwise end at the first one.
    EXPECT_EQ(first.substr(8, 12), std::string("\x01\0\0\0\x07\0\0\0\x05\0\0\0", 12));
    EXPECT_EQ(first.substr(24), "game v1first");

    // The lower-case spelling reaches the same slot as "Quick_Save-1", so this save replaces that
    // file and the old bytes must turn up unchanged under the .bak name.
    ASSERT_TRUE(mod_state_save_sidecar(dir.string(), "quick_save-1", "game v1", bytes_of("second"), &error));
    EXPECT_EQ(file_text(dir / "quick_save-1.bak"), first);
    EXPECT_FALSE(fs::exists(dir / "quick_save-1.tmp"));
    std::vector<uint8_t> out;
    ASSERT_TRUE(mod_state_load_sidecar(dir.string(), "QUICK_SAVE-1", "game v1", &out, &error));
    EXPECT_EQ(out, bytes_of("second"));

    // One byte over each limit: 257 against the 256-byte identity, and 16777217 against a payload
    // of 16 MiB.
    EXPECT_FALSE(mod_state_save_sidecar(dir.string(), "big", std::string(257, 'i'), {}, &error));
    EXPECT_EQ(error, "mod state: sidecar identity or payload too large");
    EXPECT_FALSE(mod_state_save_sidecar(dir.string(), "big", "i", std::vector<uint8_t>(16777217), &error));
    EXPECT_EQ(error, "mod state: sidecar identity or payload too large");
    // A regular file stands where a parent directory would be needed, so creating "file/sub" has
    // to fail.
    write_text(dir.parent_path() / "file", "x");
    EXPECT_FALSE(mod_state_save_sidecar((dir.parent_path() / "file" / "sub").string(), "k", "i", {}, &error));
    EXPECT_EQ(error, "mod state: cannot create sidecar directory");
}

TEST(ModStateSidecar, ReadingChecksEveryField) {
    const fs::path dir = test_support::fresh_test_folder("sidecar_read");
    const std::string identity(256, 'i');
    std::string error;
    ASSERT_TRUE(mod_state_save_sidecar(dir.string(), "s", identity, {}, &error));
    const fs::path file = dir / "s.mods";
    EXPECT_EQ(fs::file_size(file), 280u);  // the largest identity with no payload
    // The preset byte makes the later check meaningful: a successful read of an empty payload must
    // clear what the vector held.
    std::vector<uint8_t> out = {9};
    EXPECT_EQ(mod_state_read_sidecar_slot(file.string(), identity, out), SidecarSlotResult::ok);
    EXPECT_TRUE(out.empty());
    const std::string good = file_text(file);

    // Any flipped byte, header or body, is caught by the size fields or the CRC.
    for (size_t i = 0; i < good.size(); i += 7) {
        // Each pass damages a fresh copy in one place, at offsets 0, 7, 14 up to 273. Offset 14,
        // for example, lies in the identity length and turns 256 into 2097408. Damage inside the
        // stored identity must also come back as invalid, not as a mismatch, so integrity is
        // judged before the identities are compared.
        std::string bad = good;
        bad[i] ^= 0x20;
        write_text(file, bad);
        out = {9};
        EXPECT_EQ(mod_state_read_sidecar_slot(file.string(), identity, out), SidecarSlotResult::invalid) << i;
        EXPECT_EQ(out, std::vector<uint8_t>{9});
    }
    write_text(file, good + "x");  // CRC field unchanged: the size check refuses it
    EXPECT_EQ(mod_state_read_sidecar_slot(file.string(), identity, out), SidecarSlotResult::invalid);
    // One byte less than the 24-byte header.
    write_text(file, good.substr(0, 23));
    EXPECT_EQ(mod_state_read_sidecar_slot(file.string(), identity, out), SidecarSlotResult::invalid);
    write_text(file, good);
    // The file is intact here, so the result is a mismatch and not damage. The first call differs
    // in length, the second has the same length but other bytes.
    EXPECT_EQ(mod_state_read_sidecar_slot(file.string(), identity + "j", out), SidecarSlotResult::identity_mismatch);
    EXPECT_EQ(mod_state_read_sidecar_slot(file.string(), std::string(256, 'j'), out),
              SidecarSlotResult::identity_mismatch);
    EXPECT_EQ(mod_state_read_sidecar_slot((dir / "none.mods").string(), identity, out), SidecarSlotResult::missing);
}

TEST(ModStateSidecar, LoadFallsBackToTheBackupOnlyForDamage) {
    const fs::path dir = test_support::fresh_test_folder("sidecar_load");
    std::string error;
    std::vector<uint8_t> out = bytes_of("untouched");
    EXPECT_FALSE(mod_state_load_sidecar(dir.string(), "s", "id", &out, &error));
    EXPECT_EQ(error, "mod state: no valid sidecar slot");
    EXPECT_EQ(out, bytes_of("untouched"));
    EXPECT_FALSE(mod_state_load_sidecar(dir.string(), "s", "id", nullptr, &error));
    EXPECT_EQ(error, "mod state: null payload output");

    // Two saves set up both files: s.mods holds "newer" and s.bak holds "older". The payload a
    // load returns therefore tells which file it came from.
    ASSERT_TRUE(mod_state_save_sidecar(dir.string(), "s", "id", bytes_of("older"), &error));
    ASSERT_TRUE(mod_state_save_sidecar(dir.string(), "s", "id", bytes_of("newer"), &error));
    const std::string newer = file_text(dir / "s.mods");
    // The saved file is 24 + 2 + 5 = 31 bytes long. Keeping 30 and adding "X" changes the last
    // payload byte but not the size, so the size fields still agree and only the CRC can reveal
    // it. The last two rows differ in which file raises the mismatch, and the error text names it.
    const struct {
        const char* name;
        std::string main;  // content of s.mods; empty: removed
        std::string expected_identity;
        const char* payload;  // null: fails with `error`
        const char* error;
    } cases[] = {
        {"main valid", newer, "id", "newer", nullptr},
        {"main flipped", newer.substr(0, 30) + "X", "id", "older", nullptr},
        {"main appended", newer + "!", "id", "older", nullptr},
        {"main missing", "", "id", "older", nullptr},
        {"both another identity", newer, "other", nullptr, "mod state: sidecar identity mismatch"},
        {"damaged main, backup of another identity", "junk", "other", nullptr, "mod state: backup identity mismatch"},
    };
    // The rows rewrite only s.mods. They all rely on the backup from the setup, which a load must
    // leave alone.
    for (const auto& c : cases) {
        if (c.main.empty())
            fs::remove(dir / "s.mods");
        else
            write_text(dir / "s.mods", c.main);
        out.clear();
        error.clear();
        const bool ok = mod_state_load_sidecar(dir.string(), "s", c.expected_identity, &out, &error);
        EXPECT_EQ(ok, c.payload != nullptr) << c.name;
        if (c.payload) {
            EXPECT_EQ(out, bytes_of(c.payload)) << c.name;
        }
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
    // A main file of another identity is final, even when the backup would match.
    write_text(dir / "s.mods", newer);
    // Slot "t" serves to produce a valid file with another identity, which is then copied over
    // s.mods. The backup of "s" still matches "id", yet it must not be used.
    ASSERT_TRUE(mod_state_save_sidecar(dir.string(), "t", "other", bytes_of("x"), &error));
    fs::copy_file(dir / "t.mods", dir / "s.mods", fs::copy_options::overwrite_existing);
    EXPECT_FALSE(mod_state_load_sidecar(dir.string(), "s", "id", &out, &error));
    EXPECT_EQ(error, "mod state: sidecar identity mismatch");
}

// Failing steps of a save, through the seam.
bool failing_write(const std::string&, const std::vector<uint8_t>&) { return false; }
bool failing_sync(const std::string&) { return false; }
// Reports the failure through the error code, as the non-throwing rename does, and moves nothing.
void failing_rename(const std::string&, const std::string&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::io_error);
}
// Fails only when the source is the temporary file, so moving the main file to its backup name
// still works and the save breaks at its last step. The size test comes first because size() - 4
// would wrap around for a shorter name and make compare throw.
void failing_main_rename(const std::string& from, const std::string& to, std::error_code& ec) {
    if (from.size() >= 4 && from.compare(from.size() - 4, 4, ".tmp") == 0)
        ec = std::make_error_code(std::errc::io_error);
    else
        host_file_commit_ops().rename(from, to, ec);
}

TEST(ModStateSidecar, FailedSaveLeavesThePreviousFile) {
    const fs::path dir = test_support::fresh_test_folder("sidecar_fail");
    std::string error;
    ASSERT_TRUE(mod_state_save_sidecar(dir.string(), "s", "id", bytes_of("kept"), &error));
    const std::string kept = file_text(dir / "s.mods");
    const FileCommitOps& host = host_file_commit_ops();
    // Both tables keep the host's remove and exists, so cleaning up works for real. The rows below
    // store their addresses, so they must outlive the rows.
    static const FileCommitOps no_rename{failing_rename, host.remove, host.exists};
    static const FileCommitOps no_main_rename{failing_main_rename, host.remove, host.exists};
    const SidecarFileOps& ok = host_sidecar_file_ops();
    // The rows follow the save from writing the temporary to the final rename. Until the main file
    // is moved, a failure leaves it in place and no temporary behind. In the "replace" row it has
    // already become s.bak, and the temporary stays too.
    const struct {
        const char* name;
        SidecarFileOps ops;
        const char* error;
        bool main_kept;  // else moved to the backup name
        bool temp_left;
    } cases[] = {
        {"write", {ok.commit, failing_write, ok.sync}, "mod state: temporary sidecar write failed", true, false},
        {"flush", {ok.commit, ok.write, failing_sync}, "mod state: temporary sidecar flush failed", true, false},
        {"backup", {&no_rename, ok.write, ok.sync}, "mod state: cannot make sidecar backup", true, false},
        {"replace", {&no_main_rename, ok.write, ok.sync},
         "mod state: atomic sidecar replacement failed (backup retained)", false, true},
    };
    for (const auto& c : cases) {
        // Each row starts from the same state, a main file with the old content and nothing else.
        // Without removing s.bak, old content found there might come from an earlier row.
        fs::remove(dir / "s.tmp");
        fs::remove(dir / "s.bak");
        if (!fs::exists(dir / "s.mods")) write_text(dir / "s.mods", kept);
        EXPECT_FALSE(mod_state_save_sidecar(dir.string(), "s", "id", bytes_of("new"), &error, c.ops)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(file_text(dir / (c.main_kept ? "s.mods" : "s.bak")), kept) << c.name;
        EXPECT_EQ(fs::exists(dir / "s.tmp"), c.temp_left) << c.name;
        std::vector<uint8_t> out;
        // The old payload must load after every failure. In the "replace" row it comes from the
        // backup, since s.mods is gone, and the leftover s.tmp with "new" is ignored.
        EXPECT_TRUE(mod_state_load_sidecar(dir.string(), "s", "id", &out, &error)) << c.name;
        EXPECT_EQ(out, bytes_of("kept")) << c.name;
    }
}

} // namespace
