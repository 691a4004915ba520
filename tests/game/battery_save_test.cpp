// Battery saves end to end: guest programs of ours write SRAM, Flash and
// EEPROM; the session writes the .sav at shut-down (and 60 frames after the
// last write), refuses a damaged or oversized file without touching it, and
// reports a failed write instead of a flush.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/sha1.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

// Runs the built program without a window on small guest images and judges it by its exit code,
// its output lines and the save file left on disk. The fixture gives each test a folder and a copy
// of the program, and run_image puts the command line together. The pattern functions list the
// bytes a guest image is expected to leave in its save. A file that cannot be read comes back here
// as an empty vector, so callers compare the size or the whole content before they index into it.
std::vector<uint8_t> bytes_of(const fs::path& p) { return test_support::read_file_bytes(p).value_or(std::vector<uint8_t>{}); }

// The size is that of the whole medium, while the pairs cover only part of it: bytes not listed
// are not compared.
struct SaveImage {
    const char* stem;
    size_t size;
    // Expected bytes: (offset, value) pairs the guest wrote.
    std::vector<std::pair<size_t, uint8_t>> written;
};

std::vector<std::pair<size_t, uint8_t>> sram_pattern() {
    std::vector<std::pair<size_t, uint8_t>> v;
    // The cast keeps the low eight bits: i = 37 gives 262, stored as 6.
    for (size_t i = 0; i < 256; ++i) v.push_back({i, uint8_t(i * 7 + 3)});
    // 0x7FFF is 32767, the last byte of the 32768-byte image, so a save cut short at the end is
    // noticed.
    v.push_back({0x7FFF, 0x5A});
    return v;
}
std::vector<std::pair<size_t, uint8_t>> flash_pattern() {
    std::vector<std::pair<size_t, uint8_t>> v;
    for (size_t i = 0; i < 64; ++i) v.push_back({i, uint8_t(0x40 + i)});
    // 0x11000 is 69632, past the first 65536 bytes and so in the upper half of the 131072-byte
    // image. Its values run from 0x80 to 0xBF, against 0x40 to 0x7F in the lower half, so data
    // that landed in the wrong half shows.
    for (size_t i = 0; i < 64; ++i) v.push_back({0x10000 + 0x1000 + i, uint8_t(0x80 + i)});
    return v;
}
std::vector<std::pair<size_t, uint8_t>> eeprom_pattern() {
    std::vector<std::pair<size_t, uint8_t>> v;
    const uint8_t last[8] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
    for (size_t i = 0; i < 8; ++i) v.push_back({i, uint8_t(i + 1)});
    // 1023 * 8 is 8184, so these eight bytes end at 8191, the last byte of the 8192-byte image.
    for (size_t i = 0; i < 8; ++i) v.push_back({1023 * 8 + i, last[i]});
    return v;
}

class BatterySave : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("battery");
        program_ = test_support::private_program_copy(HARROWFEN_PROGRAM, dir_);
    }
    ProgramResult run_image(const fs::path& rom, const fs::path& save, int frames) {
        // The result is dereferenced below without a check, so a test must make sure that the BIOS
        // exists before it calls run_image.
        auto bios = test_support::guest_bios_path();
        auto bytes = bytes_of(rom);
        // The hash is taken from the ROM file itself, so the value passed as --rom-sha1 follows
        // the image when it is rebuilt.
        const std::string sha1 = tolvane::sha1_hex(tolvane::sha1_digest(bytes.data(), bytes.size()));
        return test_support::run_program(program_.string(),
                                         {"--no-window", "--frames", std::to_string(frames), "--bios",
                                          bios->string(), "--bios-hle", "--rom", rom.string(), "--rom-sha1", sha1,
                                          "--save", save.string()},
                                         {{"TOLVANE_FORCE_INTERP", "1"}});
    }
    fs::path dir_;
    fs::path program_;
};

TEST_F(BatterySave, EachMediumIsWrittenWithWhatTheGameWrote) {
    const SaveImage images[] = {
        {"save_sram", 32768, sram_pattern()},
        {"save_flash", 131072, flash_pattern()},
        {"save_eeprom", 8192, eeprom_pattern()},
    };
    for (const auto& image : images) {
        SCOPED_TRACE(image.stem);
        auto rom = test_support::guest_image_path(image.stem);
        // GTEST_SKIP returns from the test body, so one missing image also leaves out the media
        // after it.
        if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
        const fs::path save = dir_ / (std::string(image.stem) + ".sav");
        ProgramResult r = run_image(*rom, save, 20);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(r.has_out_line("save_flushed path=\"" + save.string() + "\" size=" + std::to_string(image.size)))
            << r.out;
        std::vector<uint8_t> sav = bytes_of(save);
        // Must stop the test on a mismatch: the loop below indexes up to the end of the image, and
        // a missing file would give an empty vector.
        ASSERT_EQ(sav.size(), image.size);
        for (auto [offset, value] : image.written) EXPECT_EQ(sav[offset], value) << "offset " << offset;
        // The save goes through a .tmp file beside it, which must not be left behind.
        EXPECT_FALSE(fs::exists(save.string() + ".tmp"));
    }
}

TEST_F(BatterySave, AnOversizedFileIsRefusedAndKept) {
    auto rom = test_support::guest_image_path("save_sram");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    const fs::path save = dir_ / "big.sav";
    // 40000 bytes are 7232 more than SRAM holds, and the filler makes any overwritten part visible
    // in the comparison at the end.
    std::vector<uint8_t> original(40000, 0xA5);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the program opens it.
    std::ofstream(save, std::ios::binary).write(reinterpret_cast<const char*>(original.data()), original.size());
    ProgramResult r = run_image(*rom, save, 5);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.has_err_line("[tolvane:runtime] save file too large: " + save.string() +
                               " (40000 bytes, SRAM is 32768 bytes)"))
        << r.err;
    EXPECT_EQ(bytes_of(save), original);
}

TEST_F(BatterySave, ASaveThatIsNoRegularFileIsRefusedAndKept) {
    // A symlink loop has no status, a FIFO would wait for a writer: neither
    // is a missing save, and neither is replaced by the shut-down write.
    auto rom = test_support::guest_image_path("save_sram");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    const fs::path loop = dir_ / "loop.sav", fifo = dir_ / "fifo.sav";
    // The target is the link's own name, relative to its folder, so the link resolves to itself.
    fs::create_symlink(loop.filename(), loop);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const fs::path& save : {loop, fifo}) {
        SCOPED_TRACE(save.filename().string());
        // symlink_status looks at the link itself; status would follow the loop and fail.
        const fs::file_type before = fs::symlink_status(save).type();
        ProgramResult r = run_image(*rom, save, 5);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.has_err_line("[tolvane:runtime] could not open " + save.string())) << r.err;
        EXPECT_FALSE(r.has_out_line("save_flushed"));
        EXPECT_EQ(fs::symlink_status(save).type(), before);
    }
}

TEST_F(BatterySave, AFailedWriteIsReportedNotFlushed) {
    auto rom = test_support::guest_image_path("save_sram");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    // A regular file stands where the save's folder would have to be, so creating that folder
    // fails whatever rights the user has.
    std::ofstream(dir_ / "not_a_folder") << "x";
    const fs::path save = dir_ / "not_a_folder" / "game.sav";
    ProgramResult r = run_image(*rom, save, 5);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(r.has_out_line("save_flushed"));
    EXPECT_TRUE(r.has_err_line("[tolvane:runtime] could not create save directory ")) << r.err;
}

// A save that cannot be written is said at start-up, before the game runs,
// not only when the session's save is lost at exit.
TEST_F(BatterySave, AnUnwritableSaveIsToldBeforeTheGameRuns) {
    auto rom = test_support::guest_image_path("save_sram");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    // An ordinary file cannot be created directly under /proc, even by root, so the write fails
    // wherever the test runs on Linux.
    ProgramResult r = run_image(*rom, "/proc/harrowfen.sav", 5);
    EXPECT_EQ(r.exit_code, 1) << "and the flush still fails at exit";
    const size_t told = r.err.find("[tolvane:runtime] The game's save cannot be written: could not open save file "
                                   "for write /proc/harrowfen.sav.tmp: ");
    ASSERT_NE(told, std::string::npos) << r.err;
    // This line stands for the start of the run. Both messages are in the same captured error
    // stream, so their positions give their order.
    const size_t runs = r.err.find("headless present-in-place ON");
    ASSERT_NE(runs, std::string::npos) << r.err;
    EXPECT_LT(told, runs);

    // A folder that can be written is not mentioned.
    ProgramResult ok = run_image(*rom, dir_ / "game.sav", 5);
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_EQ(ok.err.find("cannot be written"), std::string::npos) << ok.err;
}

} // namespace
