/*
 * Runs flush_save_file against real files on the host and checks the return code, the media's
 * dirty flag, the bytes on disk and the captured output text. The fixture ties one GbaSaveMedia to
 * one BatterySaveFlush inside a folder of its own; a test makes the media dirty, arranges what
 * lies around the save path, then calls flush. Obstacles are mostly real file system objects, such
 * as a folder or a /dev/full link under the temporary's name, plus a file size limit and a
 * substituted rename. Two tests leave the flush aside and call read_save_file and
 * battery_save_writable directly.
 */
#include "state/battery_save.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/file_commit.hpp"
#include "machine/save_media.hpp"
#include "support/output_capture.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, the same as an empty file, so a match with
// non-empty bytes also proves that the file is there.
Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opening truncates, so a longer earlier file is replaced whole. The unnamed stream dies at the
// end of the statement, which flushes and closes the file before the caller goes on.
void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Byte i is seed + 7 * i modulo 256: seed 250 gives 250, 1, 8, 15. Two different seeds differ at
// every position, so a comparison tells which of two files it is looking at.
Bytes pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

using Output = test_support::CapturedOutput;
using test_support::capture_output;

class BatterySave : public ::testing::Test {
public:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder carries the test's name, so tests of this fixture do not meet each other's
        // files.
        dir = fs::path(HARROWFEN_TEST_BINARY_DIR) / (std::string("battery_") + info->name());
        // A run that was cut short may have left files here, and the tests judge by what exists in
        // the folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
        save.media = &media;
        save.save_path = (dir / "game.sav").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A 32 KiB SRAM the guest has just written.
    void dirty_sram() {
        media.configure_sram(gba::GbaSaveMedia::kSramSmall);
        media.sram_write8(3, 0x42);
        // A failed ASSERT returns from this helper only; the calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(media.dirty);
    }
    // Only the flush itself runs under capture, so the text in the Output is its own. Without an
    // Output argument the captured text is dropped.
    int flush(Output* output = nullptr) {
        int result = -1;
        Output o = capture_output([&] { result = flush_save_file(save); });
        if (output) *output = o;
        return result;
    }
    // Paths are relative to the test's folder and come in no fixed order, so a caller expecting
    // several entries sorts them. Links are listed but not followed.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().lexically_relative(dir).string());
        return names;
    }

    fs::path dir;
    gba::GbaSaveMedia media;
    BatterySaveFlush save;
};

TEST_F(BatterySave, NothingToWriteTouchesNothing) {
    struct Case {
        const char* name;
        std::function<void(BatterySave&)> setup;
    } cases[] = {
        {"empty path", [](BatterySave& t) { t.dirty_sram(); t.save.save_path.clear(); }},
        {"clean media", [](BatterySave& t) { t.media.configure_sram(gba::GbaSaveMedia::kSramSmall); }},
        {"no medium", [](BatterySave& t) { t.media.dirty = true; }},
        {"no media bound", [](BatterySave& t) { t.dirty_sram(); t.save.media = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The media is assigned in place, so its address stays the same. The pointer and the path
        // are set again because a case may have cleared them.
        media = gba::GbaSaveMedia();
        save.media = &media;
        // The folder "sub" does not exist. A flush that created folders before finding it had
        // nothing to write would leave it behind for entries() to show.
        save.save_path = (dir / "sub" / "game.sav").string();
        c.setup(*this);
        Output o;
        EXPECT_EQ(kSaveFlushNothing, flush(&o));
        EXPECT_TRUE(entries().empty());
        EXPECT_EQ("", o.out);
        EXPECT_EQ("", o.err);
    }
}

TEST_F(BatterySave, FirstFlushCreatesTheFolderChain) {
    dirty_sram();
    save.save_path = (dir / "a" / "b" / "game.sav").string();
    Output o;
    ASSERT_EQ(kSaveFlushWritten, flush(&o));
    EXPECT_EQ(media.sram_image(), read_bytes(save.save_path));
    // Exactly two folders and the save may exist, so this also proves that no temporary or backup
    // was left.
    EXPECT_EQ(std::vector<std::string>({"a", "a/b", "a/b/game.sav"}), [&] {
        auto names = entries();
        std::sort(names.begin(), names.end());
        return names;
    }());
    EXPECT_FALSE(media.dirty);
    EXPECT_EQ("save_flushed path=\"" + save.save_path + "\" size=32768\n", o.out);
    EXPECT_EQ("", o.err);

    // Clean now: the next scheduled flush has nothing to do.
    EXPECT_EQ(kSaveFlushNothing, flush(&o));
    EXPECT_EQ("", o.out);
}

TEST_F(BatterySave, SameSizeOrLargerMakesNoShrinkBackup) {
    // The new image has 32768 bytes, so the old file is of equal size, shorter or empty. None of
    // these is a shrink.
    for (size_t existing : {size_t(32768), size_t(100), size_t(0)}) {
        SCOPED_TRACE(existing);
        write_bytes(save.save_path, pattern(existing, 1));
        dirty_sram();
        ASSERT_EQ(kSaveFlushWritten, flush());
        EXPECT_EQ(media.sram_image(), read_bytes(save.save_path));
        EXPECT_FALSE(fs::exists(save.save_path + ".prev-size.bak"));
        EXPECT_FALSE(fs::exists(save.save_path + ".tmp"));
        EXPECT_FALSE(fs::exists(save.save_path + ".bak"));
    }
}

TEST_F(BatterySave, ShrinkKeepsTheFileAsItWasBeforeTheFirstShrink) {
    // 65536 bytes against an image of 32768 makes the flush a shrink, which calls for the backup.
    const Bytes first = pattern(65536, 9);
    write_bytes(save.save_path, first);
    dirty_sram();
    ASSERT_EQ(kSaveFlushWritten, flush());
    EXPECT_EQ(first, read_bytes(save.save_path + ".prev-size.bak"));
    EXPECT_EQ(media.sram_image(), read_bytes(save.save_path));

    // A later shrink leaves the older copy alone.
    write_bytes(save.save_path, pattern(65536, 77));
    // The first flush cleared the dirty flag; without another guest write the second would return
    // kSaveFlushNothing and prove nothing about the backup.
    media.sram_write8(4, 0x43);
    ASSERT_EQ(kSaveFlushWritten, flush());
    EXPECT_EQ(first, read_bytes(save.save_path + ".prev-size.bak"));
    EXPECT_EQ(media.sram_image(), read_bytes(save.save_path));
}

TEST_F(BatterySave, FlashWinsOverEepromAndSramOverBoth) {
    media.configure_eeprom(512);
    media.configure_flash(gba::GbaSaveMedia::kFlashBankSize);
    // Different first bytes keep the two images apart. Storing straight into the arrays goes past
    // the guest write calls, so the dirty flag is set by hand before the flush.
    media.flash[0] = 0x12;
    media.eeprom[0] = 0x34;
    EXPECT_EQ(media.flash_image(), battery_save_image(media));
    media.dirty = true;
    ASSERT_EQ(kSaveFlushWritten, flush());
    EXPECT_EQ(media.flash_image(), read_bytes(save.save_path));

    // Flash and EEPROM stay configured here, so SRAM is chosen while all three are present.
    media.configure_sram(gba::GbaSaveMedia::kSramSmall);
    EXPECT_EQ(media.sram_image(), battery_save_image(media));
    EXPECT_TRUE(battery_save_image(gba::GbaSaveMedia()).empty());
}

TEST_F(BatterySave, QuietSilencesOnlyTheSuccessLine) {
    save.quiet = true;
    dirty_sram();
    Output o;
    ASSERT_EQ(kSaveFlushWritten, flush(&o));
    EXPECT_EQ("", o.out);
    EXPECT_EQ("", o.err);
    EXPECT_EQ(media.sram_image(), read_bytes(save.save_path));

    media.sram_write8(5, 1);
    // A folder under the temporary's name cannot be opened for writing, which forces a failure
    // whose message must appear in spite of quiet.
    fs::create_directory(save.save_path + ".tmp");
    EXPECT_EQ(kSaveFlushFailed, flush(&o));
    EXPECT_EQ("", o.out);
    EXPECT_EQ("[tolvane:runtime] could not open save file for write " + save.save_path + ".tmp\n", o.err);
}

// Each failure keeps the previous file and the dirty flag, prints on standard
// error only, and a later flush with the obstacle gone succeeds.
TEST_F(BatterySave, FailuresKeepThePreviousFileAndStayDirty) {
    struct Case {
        const char* name;
        // Runs once the previous save is on disk and the media is dirty. It may also move
        // save_path, which is why the expected texts are functions evaluated after the flush.
        std::function<void(BatterySave&)> block;
        std::function<void(BatterySave&)> unblock;
        std::function<std::string(const BatterySave&)> error;  // expected save.error
        std::function<std::string(const BatterySave&)> printed;
    } cases[] = {
        {"folder is a file",
         [](BatterySave& t) {
             // A plain file stands where the save's parent folder should be, so creating the
             // folder fails with "not a directory". The expected text takes that message from the
             // library, as its wording depends on the host.
             write_bytes(t.dir / "plain", {1});
             t.save.save_path = (t.dir / "plain" / "game.sav").string();
         },
         [](BatterySave& t) { t.save.save_path = (t.dir / "game.sav").string(); },
         [](const BatterySave& t) {
             return "could not create save directory " + (t.dir / "plain").string() + ": " +
                    std::make_error_code(std::errc::not_a_directory).message();
         },
         [](const BatterySave& t) { return "[tolvane:runtime] " + t.save.error + "\n"; }},
        {"temporary is a folder",
         [](BatterySave& t) { fs::create_directory(t.save.save_path + ".tmp"); },
         [](BatterySave& t) { fs::remove(t.save.save_path + ".tmp"); },
         [](const BatterySave& t) { return "could not open save file for write " + t.save.save_path + ".tmp"; },
         [](const BatterySave& t) { return "[tolvane:runtime] " + t.save.error + "\n"; }},
        // The write only fails when the buffered bytes reach the device.
        {"disk full",
         [](BatterySave& t) { fs::create_symlink("/dev/full", t.save.save_path + ".tmp"); },
         [](BatterySave& t) { fs::remove(t.save.save_path + ".tmp"); },
         [](const BatterySave& t) { return "could not write save file " + t.save.save_path + ".tmp"; },
         [](const BatterySave& t) { return "[tolvane:runtime] " + t.save.error + "\n"; }},
        {"battery file refused at start-up",
         [](BatterySave& t) { t.save.file_refused = true; },
         [](BatterySave& t) { t.save.file_refused = false; },
         [](const BatterySave& t) {
             return "save not written: " + t.save.save_path + " could not be loaded at start-up";
         },
         [](const BatterySave& t) { return "[tolvane:runtime] " + t.save.error + "\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        save.save_path = (dir / "game.sav").string();
        const Bytes previous = pattern(32768, 3);
        write_bytes(save.save_path, previous);
        dirty_sram();
        // An old text is planted so that the later comparison proves the failure replaced it.
        save.error = "earlier";
        c.block(*this);
        // Read after block, since the first case moves save_path below a plain file. Nothing
        // exists there, so the comparison guarded by fs::exists is skipped for that case.
        const Bytes before = read_bytes(save.save_path);

        Output o;
        EXPECT_EQ(kSaveFlushFailed, flush(&o));
        EXPECT_TRUE(media.dirty);
        EXPECT_EQ(c.error(*this), save.error);
        EXPECT_EQ("", o.out);
        EXPECT_EQ(c.printed(*this), o.err);
        if (fs::exists(save.save_path)) {
            // symlink_status looks at the entry itself. If the flush had renamed the /dev/full
            // link over the save, this would see a link instead of a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(save.save_path)));
            EXPECT_EQ(before, read_bytes(save.save_path));
        }

        c.unblock(*this);
        // No new guest write happens in between: the flush has work to do only because the failure
        // left the media dirty.
        EXPECT_EQ(kSaveFlushWritten, flush());
        EXPECT_EQ(media.sram_image(), read_bytes(save.save_path));
    }
}

// A 512-byte EEPROM image stays in the stream's buffer, so the device only
// reports the full disk when the file is flushed and closed.
TEST_F(BatterySave, WriteFailingAtCloseIsNotCommitted) {
    // The old file is as long as the new image, so no shrink backup comes into play and the
    // failing write is the only obstacle.
    const Bytes previous = pattern(512, 8);
    write_bytes(save.save_path, previous);
    media.configure_eeprom(512);
    media.dirty = true;
    fs::create_symlink("/dev/full", save.save_path + ".tmp");
    Output o;
    EXPECT_EQ(kSaveFlushFailed, flush(&o));
    EXPECT_EQ("[tolvane:runtime] could not write save file " + save.save_path + ".tmp\n", o.err);
    EXPECT_EQ("", o.out);
    EXPECT_TRUE(media.dirty);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(save.save_path)));
    EXPECT_EQ(previous, read_bytes(save.save_path));
}

// Sets or clears the immutable attribute of a folder; false when the file
// system or the process's privileges do not allow it.
bool set_immutable(const fs::path& folder, bool on) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // The flags are read first and a single bit is changed, so the folder keeps its other
    // attributes. If the read failed, the && below skips the write.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Without its one-time backup a shrinking image is not written at all.
TEST_F(BatterySave, ShrinkWithoutBackupWritesNothing) {
    const Bytes previous = pattern(65536, 5);
    write_bytes(save.save_path, previous);
    dirty_sram();
    // Setting the attribute needs a privilege and a file system that supports it, so elsewhere the
    // test is skipped rather than failed.
    if (!set_immutable(dir, true)) GTEST_SKIP() << "cannot make a folder immutable here";
    Output o;
    const int result = flush(&o);
    // Cleared before the checks, because nothing can be removed from an immutable folder and
    // TearDown has to delete it.
    set_immutable(dir, false);
    EXPECT_EQ(kSaveFlushFailed, result);
    EXPECT_EQ("[tolvane:runtime] save not written: could not back up " + save.save_path +
                  " before shrinking it (" + std::make_error_code(std::errc::operation_not_permitted).message() + ")\n",
              o.err);
    EXPECT_EQ("", o.out);
    EXPECT_TRUE(media.dirty);
    EXPECT_EQ(previous, read_bytes(save.save_path));
    // Neither a temporary nor a partial backup may have appeared beside the save.
    EXPECT_EQ(std::vector<std::string>{"game.sav"}, entries());
}

// A dangling link under the backup's name counts as a backup already made.
TEST_F(BatterySave, ExistingBackupEntryIsNeverReplaced) {
    write_bytes(save.save_path, pattern(65536, 5));
    // The link's target does not exist, so a test that follows links would call the backup absent.
    // The entry itself has to count, and is_symlink below checks that it is still the link.
    fs::create_symlink(dir / "missing", save.save_path + ".prev-size.bak");
    dirty_sram();
    EXPECT_EQ(kSaveFlushWritten, flush());
    EXPECT_TRUE(fs::is_symlink(save.save_path + ".prev-size.bak"));
    EXPECT_EQ(media.sram_image(), read_bytes(save.save_path));
}

// Every rename fails: the commit reports, the old save stays, the new image
// waits in the temporary file, and no success line appears.
void refused_rename(const std::string&, const std::string&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::permission_denied);
}

TEST_F(BatterySave, FailingCommitKeepsThePreviousFile) {
    // Only the rename is replaced; remove and exists stay the host's. The save keeps a pointer to
    // this local object, so it must outlive the flush that uses it.
    const FileCommitOps refusing{refused_rename, host_file_commit_ops().remove, host_file_commit_ops().exists};
    const Bytes previous = pattern(32768, 11);
    write_bytes(save.save_path, previous);
    dirty_sram();
    save.commit_ops = &refusing;
    Output o;
    EXPECT_EQ(kSaveFlushFailed, flush(&o));
    EXPECT_EQ("", o.out);
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(0u, o.err.rfind("[tolvane:runtime] save cannot replace " + save.save_path, 0)) << o.err;
    EXPECT_EQ('\n', o.err.back());
    // A refused commit is reported on standard error but leaves save.error empty, unlike the
    // failures before the commit.
    EXPECT_EQ("", save.error);
    EXPECT_TRUE(media.dirty);
    EXPECT_EQ(previous, read_bytes(save.save_path));
    EXPECT_EQ(media.sram_image(), read_bytes(save.save_path + ".tmp"));

    save.commit_ops = nullptr;
    EXPECT_EQ(kSaveFlushWritten, flush());
    EXPECT_EQ(media.sram_image(), read_bytes(save.save_path));
    EXPECT_FALSE(fs::exists(save.save_path + ".tmp"));
}

TEST_F(BatterySave, ReadsWholeFilesAndNamesTheFailure) {
    const fs::path empty = dir / "empty.sav", full = dir / "full.sav";
    write_bytes(empty, {});
    write_bytes(full, pattern(1000, 2));

    // Old contents and an old error text are planted: a successful read must replace the bytes,
    // even with none, and leave the error alone.
    Bytes bytes{1, 2, 3};
    std::string error = "untouched";
    EXPECT_TRUE(read_save_file(empty.string(), bytes, error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(read_save_file(full.string(), bytes, error));
    EXPECT_EQ(pattern(1000, 2), bytes);
    EXPECT_EQ("untouched", error);

    // Nothing but a regular file is read: a folder, a FIFO (which would wait
    // for a writer), a device, a symlink loop.
    const fs::path fifo = dir / "fifo.sav", device = dir / "device.sav", loop = dir / "loop.sav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", device);
    // The link's target is its own file name, resolved in the same folder, so following it never
    // ends at a file.
    fs::create_symlink(loop.filename(), loop);
    // Should the reader wait on the FIFO, a writer opening it after two
    // seconds ends the wait and the test fails on the time.
    std::atomic<bool> done{false};
    std::thread unblock([&] {
        // 200 waits of 10 ms make the two seconds; setting done ends the wait early, so a passing
        // test does not sit through them.
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of waiting, so
        // the thread can be joined either way.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& bad : {dir / "missing.sav", dir, fifo, device, loop}) {
        EXPECT_FALSE(read_save_file(bad.string(), bytes, error));
        EXPECT_EQ("could not open " + bad.string(), error);
    }
    done = true;
    // Measured before the join, so the helper's last sleep is not counted. A reader released by
    // the helper would have taken about two seconds, well over this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    unblock.join();
}

// The check at start-up: a flush's temporary can be made, and the trial
// leaves the folder as it found it; where it cannot, the reason the flush
// would give.
TEST_F(BatterySave, WritableIsJudgedAsAFlushWouldFindIt) {
    write_bytes(dir / "plain", {1});
    write_bytes(dir / "left.sav.tmp", {7});
    fs::create_directories(dir / "blocked.sav.tmp");
    const struct {
        const char* name;
        std::string path;
        bool writable;
        std::string error;
    } cases[] = {
        {"folder there", (dir / "game.sav").string(), true, ""},
        {"folders still to make", (dir / "a" / "b" / "game.sav").string(), true, ""},
        {"a leftover temporary", (dir / "left.sav").string(), true, ""},
        {"folder is a file", (dir / "plain" / "game.sav").string(), false,
         "could not create save directory " + (dir / "plain").string() + ": "},
        {"temporary is a folder", (dir / "blocked.sav").string(), false,
         "could not open save file for write " + (dir / "blocked.sav.tmp").string() + ": "},
        {"a folder no one may write", "/proc/game.sav", false, "could not open save file for write /proc/game.sav.tmp: "},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(battery_save_writable(c.path, error), c.writable) << c.name;
        // Expected errors end at the colon, because the system's reason after it can differ
        // between hosts; only that prefix is compared.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name;
    }
    std::vector<std::string> left = entries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"blocked.sav.tmp", "left.sav.tmp", "plain"})) << "nothing made stays";
    // The trial must not truncate or delete a temporary that was there before it: its single byte
    // 7 survives.
    EXPECT_EQ(read_bytes(dir / "left.sav.tmp"), Bytes{7});
}

// A write that fails part way (the file size limit standing in for a full
// disk) leaves no partial temporary beside the save.
TEST_F(BatterySave, FailedWriteLeavesNoTemporary) {
    const Bytes previous = pattern(32768, 5);
    write_bytes(save.save_path, previous);
    dirty_sram();
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered, so the process may raise it again without privileges. At
    // 4096 bytes the 32768-byte image fails part way.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so that
    // the write returns an error instead.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Output o;
    // The result is kept and the limit restored before any check, since the limit holds for every
    // file this process writes.
    const int result = flush(&o);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(kSaveFlushFailed, result);
    EXPECT_EQ("[tolvane:runtime] could not write save file " + save.save_path + ".tmp\n", o.err);
    EXPECT_FALSE(fs::exists(fs::symlink_status(save.save_path + ".tmp")));
    EXPECT_EQ(previous, read_bytes(save.save_path));
    EXPECT_TRUE(media.dirty);

    // The same through a device that reports the disk full.
    fs::create_symlink("/dev/full", save.save_path + ".tmp");
    EXPECT_EQ(kSaveFlushFailed, flush(&o));
    EXPECT_FALSE(fs::exists(fs::symlink_status(save.save_path + ".tmp")));
    // Nothing is unblocked by hand: the failed flush removed the /dev/full link itself, so the
    // next one can create its temporary.
    EXPECT_EQ(kSaveFlushWritten, flush());
    EXPECT_EQ(media.sram_image(), read_bytes(save.save_path));
}

} // namespace
} // namespace tolvane
