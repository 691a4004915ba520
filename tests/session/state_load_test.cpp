// The machine loads of a session and their post-load steps: a state file
// (--load-state, slots, suspend resume, the debug server) stops the plugins'
// sound, a snapshot in memory (rewind, replay checkpoints) leaves it playing;
// both keep the host's keys and count a new state generation.
#include <gtest/gtest.h>

#include <vector>

#include "audio/host_audio_api.hpp"
#include "machine/bus.hpp"
#include "runtime/cpu_state.hpp"
#include "session/session.hpp"
#include "state/snapshot.hpp"
#include "state/snapshot_file.hpp"
#include "support/test_folder.hpp"
#include "video/ppu.hpp"

namespace {

TEST(StateLoad, FileLoadsStopPluginSoundMemoryLoadsLeaveIt) {
    const auto dir = test_support::fresh_test_folder("state_load");
    tolvane::RunOptions descriptor;
    char* argv[1] = {nullptr};
    tolvane::Session s(0, argv, descriptor);
    s.bus = std::make_unique<gba::GbaBus>();
    s.ppu = std::make_unique<gba::GbaPpu>();
    g_cpu = GbaCpuState{};
    g_cpu.cpsr = 0x1F;  // System mode, as the boot code leaves it
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tolvane::snapshot_write(&bytes, s.snapshot_context(), &error)) << error;
    const std::string path = (dir / "machine.state").string();
    ASSERT_TRUE(tolvane::snapshot_save_file(path, s.snapshot_context(), &error)) << error;

    const int16_t pcm[4] = {1, 2, 3, 4};
    const int slot = tolvane::audio_api_register_sample(pcm, 4, 65536);
    ASSERT_EQ(tolvane::audio_api_set_slot_enabled(slot, 1), 1);
    ASSERT_EQ(tolvane::audio_api_play(slot, 100, 1), 1);
    s.bus->io.set_keys(0x3F0);
    const uint64_t generation = tolvane::g_runtime_state_generation;

    ASSERT_TRUE(tolvane::load_savestate_bytes(s, bytes, error)) << error;
    EXPECT_EQ(tolvane::g_audio_api_voices[0].slot, slot) << "a rewind leaves the plugins' sound playing";
    EXPECT_EQ(s.bus->io.read16(gba::io_reg::KEYINPUT), 0x3F0);
    EXPECT_EQ(tolvane::g_runtime_state_generation, generation + 1);

    ASSERT_TRUE(tolvane::load_savestate_file(s, path, error)) << error;
    EXPECT_EQ(tolvane::g_audio_api_voices[0].slot, 0) << "a state file stops it";
    EXPECT_EQ(s.bus->io.read16(gba::io_reg::KEYINPUT), 0x3F0);
    EXPECT_EQ(tolvane::g_runtime_state_generation, generation + 2);
}

} // namespace
