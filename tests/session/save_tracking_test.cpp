// The battery-save schedule of the frame service: a medium written once is
// flushed a second after the write, one written every frame every ten
// seconds; with autosave on, every flush is followed by a suspend state and
// its marker in the same frame, whose digest names the battery file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/sha1.hpp"
#include "machine/bus.hpp"
#include "machine/save_config.hpp"
#include "session/session.hpp"
#include "state/state_paths.hpp"
#include "support/guest_image.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"
#include "video/ppu.hpp"

namespace {

namespace fs = std::filesystem;
using tolvane::autosave_tick;
using tolvane::save_file_digest;
using tolvane::suspend_pending_path;
using tolvane::suspend_state_path;

class SaveTracking : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test_support::fresh_test_folder("save_tracking");
        s.bus = std::make_unique<gba::GbaBus>();
        s.ppu = std::make_unique<gba::GbaPpu>();
        gba::SaveConfig config;
        config.type = gba::kSaveSram;
        config.size = 32768;
        gba::configure_save_media(s.bus->save_media, config);
        s.options.rom_path = (dir / "game.gba").string();
        s.options.save_path = (dir / "game.sav").string();
        s.options.quiet = true;
    }
    // One frame of the frame service: the game's writes of that frame, then the tick.
    void frame(uint64_t f, bool write) {
        if (write) s.bus->write8(0x0E000000 + uint32_t(f % 100), uint8_t(f));
        autosave_tick(s, f);
    }
    // The frames in [first, last] after which the battery file changed.
    std::vector<uint64_t> flushes(uint64_t first, uint64_t last, uint64_t writes_from, uint64_t writes_to) {
        std::vector<uint64_t> at;
        std::string before = digest();
        for (uint64_t f = first; f <= last; ++f) {
            frame(f, f >= writes_from && f <= writes_to);
            const std::string now = digest();
            if (now != before) at.push_back(f);
            before = now;
        }
        return at;
    }
    std::string digest() const { return save_file_digest(s.options.save_path); }
    std::string marker() const {
        std::ifstream in(suspend_pending_path(s.options));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text;
    }

    fs::path dir;
    char* argv[1] = {nullptr};
    tolvane::RunOptions descriptor;
    tolvane::Session s{0, argv, descriptor};
};

TEST_F(SaveTracking, OneWriteIsFlushedASecondLater) {
    EXPECT_EQ(flushes(990, 1200, 1000, 1000), std::vector<uint64_t>{1060});
    EXPECT_FALSE(s.bus->save_media.dirty);
}

TEST_F(SaveTracking, WritesEveryFrameAreFlushedEveryTenSeconds) {
    EXPECT_EQ(flushes(990, 2300, 1000, 2300), (std::vector<uint64_t>{1600, 2200}));
    // Once the writes stop, the last of them is flushed a second later.
    EXPECT_EQ(flushes(2301, 2400, 0, 0), std::vector<uint64_t>{2360});
}

TEST_F(SaveTracking, EveryFlushIsFollowedByAnAutosaveWithItsMarker) {
    tolvane::SaveFlushTracker& t = s.save_tracker;
    t.autosave_enabled = true;
    t.interval_frames = 300;
    t.next_autosave_frame = 300;
    // The periodic autosave before any battery file: its marker says so.
    for (uint64_t f = 290; f <= 300; ++f) frame(f, false);
    ASSERT_TRUE(fs::exists(suspend_state_path(s.options)));
    EXPECT_EQ(marker(), "300\nmissing\n");
    EXPECT_EQ(t.next_autosave_frame, 600u);

    EXPECT_EQ(flushes(301, 500, 400, 400), std::vector<uint64_t>{460});
    EXPECT_EQ(marker(), "460\n" + digest() + "\n") << "the state pairs with the battery file just written";
    EXPECT_EQ(t.next_autosave_frame, 760u);

    // A battery file past 16 MiB has no digest: the state is written, its
    // marker is not, and the one left names another file, so it never resumes.
    const std::string kept = marker();
    fs::resize_file(s.options.save_path, (16u << 20) + 1);
    t.next_autosave_frame = 800;
    fs::remove(suspend_state_path(s.options));
    const test_support::CapturedOutput out = test_support::capture_output([&] { frame(800, false); });
    EXPECT_EQ(out.err, "[tolvane:runtime] autosave marker FAILED\n");
    EXPECT_TRUE(fs::exists(suspend_state_path(s.options)));
    EXPECT_EQ(marker(), kept);
    EXPECT_FALSE(tolvane::suspend_marker_matches(suspend_pending_path(s.options), s.options.save_path));
}

TEST(SaveFileDigest, NamesTheBatteryFileOrWhyThereIsNone) {
    const fs::path dir = test_support::fresh_test_folder("save_digest");
    EXPECT_EQ(save_file_digest(""), "disabled");
    EXPECT_EQ(save_file_digest((dir / "none.sav").string()), "missing");
    std::ofstream((dir / "abc.sav").string(), std::ios::binary) << "abc";
    EXPECT_EQ(save_file_digest((dir / "abc.sav").string()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    fs::create_directories(dir / "folder.sav");
    EXPECT_EQ(save_file_digest((dir / "folder.sav").string()), "") << "a folder cannot be read";
}

} // namespace
