// The text form of native sets in a recording: written by the run loop's
// replay callbacks and read back when a verification installs a set.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/stop_signal.hpp"
#include "machine/save_media.hpp"
#include "session/session.hpp"
#include "session/session_replay.hpp"
#include "support/output_capture.hpp"

namespace {

using tolvane::native_set_text;
using tolvane::parse_native_set;

TEST(NativeSetText, KeysAreLowerCaseHexWithOneBlankBetween) {
    EXPECT_EQ(native_set_text({}), "");
    EXPECT_EQ(native_set_text({0x10000201}), "10000201");
    EXPECT_EQ(native_set_text({0x6, 0x10000200, 0xFFFFFFFFFFFFFFFFull}), "6 10000200 ffffffffffffffff");
}

TEST(NativeSetText, TheParserTakesWhatTheWriterWritesAndRefusesAnyOtherCharacter) {
    const struct {
        const char* text;
        bool ok;
        std::vector<uint64_t> keys;
    } cases[] = {
        {"", true, {}},
        {"   ", true, {}},
        {"10000201", true, {0x10000201}},
        {"6  10000200", true, {0x6, 0x10000200}},  // a run of blanks
        {" 0x1A 0Xff ", true, {0x1A, 0xFF}},      // prefixes, blanks at both ends
        {"ffffffffffffffff", true, {0xFFFFFFFFFFFFFFFFull}},
        {"6,10000200", false, {}},
        {"6\t7", false, {}},
        {"0x", false, {}},
        {"12g4", false, {}},
        {"-1", false, {}},
        {"10000000000000000", false, {}},  // past 64 bits
    };
    for (const auto& c : cases) {
        std::vector<uint64_t> keys = {0xDEAD};
        EXPECT_EQ(parse_native_set(c.text, keys), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(keys, c.keys) << '"' << c.text << '"';
        }
    }
    std::vector<uint64_t> keys;
    const std::vector<uint64_t> round = {0x0, 0x8000001, 0x123456789abcdef0ull};
    ASSERT_TRUE(parse_native_set(native_set_text(round), keys));
    EXPECT_EQ(keys, round);
}

}  // namespace

namespace {

// The save image a recording fingerprints: the EEPROM when it is configured,
// else the Flash, else the SRAM; nothing without save media.
TEST(ReplaySaveImage, EepromThenFlashThenSram) {
    gba::GbaSaveMedia media;
    EXPECT_TRUE(tolvane::replay_save_media_image(media).empty());
    media.configure_sram(32768);
    media.sram[0] = 0x51;
    EXPECT_EQ(tolvane::replay_save_media_image(media), media.sram_image());
    media.configure_flash(65536);
    EXPECT_EQ(tolvane::replay_save_media_image(media), media.flash_image());
    media.configure_eeprom(512);
    EXPECT_EQ(tolvane::replay_save_media_image(media), media.eeprom_image());
    EXPECT_EQ(media.eeprom_image().size(), 512u);
}

} // namespace

namespace {

// A headless verification takes its frames through replay_frame_tick, not
// the frame service: a stop signal ends it at the next frame there too.
TEST(ReplayFrameTick, AStopSignalEndsTheVerificationAtTheNextFrame) {
    std::vector<std::string> args = {"harrowfen", "--no-window"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    tolvane::RunOptions descriptor;
    tolvane::Session s(int(argv.size()), argv.data(), descriptor);
    tolvane::install_stop_signals();
    s.last_hook_frame = 1;  // frame 0 is a new frame
    tolvane::replay_frame_tick(s, 'h');
    EXPECT_FALSE(s.quit);

    s.last_hook_frame = 1;
    ASSERT_EQ(std::raise(SIGTERM), 0);
    const test_support::CapturedOutput o = test_support::capture_output([&] { tolvane::replay_frame_tick(s, 'h'); });
    EXPECT_TRUE(s.quit);
    EXPECT_EQ(o.err, "[tolvane:runtime] stopping at frame 0 on signal 15\n");
}

} // namespace
