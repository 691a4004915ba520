// Lines taken from earlier frames against lines composed afresh: the
// video_writes guest changes one input of the picture at a time (VRAM,
// palette and OAM through stores of each width, DMA and the BIOS copies and
// decompression; scroll, affine, blend and mosaic registers in the middle of
// a frame), and the host writes video memory through the debug server, a
// cheat and a state load. A second picture unit composes every line of the
// same run from the same inputs without taking any; each frame of the two
// must be the same picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debugserver/cheat_engine.hpp"
#include "debugserver/commands.hpp"
#include "debugserver/tcp_debug_server.hpp"
#include "state/mod_state.hpp"
#include "state/snapshot.hpp"
#include "support/guest_boot.hpp"
#include "support/machine_run.hpp"
#include "support/snapshot_console.hpp"
#include "video/ppu.hpp"

namespace {

using test_support::MachineRun;

// Composes each line the observed picture unit is asked for on a picture
// unit of its own, with the observed one's affine latches, and compares
// the two published frames.
class FreshComposition : public gba::PpuLineObserver {
public:
    void on_line(gba::GbaPpu& ppu, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                 const uint8_t* oam, const uint16_t* palette) override {
        observed_ = &ppu;
        fresh_.render_line_with_latches(ppu, line, dispcnt, io, vram, oam, palette);
    }
    void on_frame_end() override {
        fresh_.finish_frame();
        ++frames;
        if (!observed_) return;
        if (std::memcmp(observed_->front_buffer(), fresh_.front_buffer(), gba::GbaPpu::kPictureBytes) != 0) {
            if (differing.size() < 8) differing.push_back(frames);
        }
    }

    uint64_t frames = 0;
    std::vector<uint64_t> differing;  // the first few frames that differ

private:
    gba::GbaPpu fresh_;
    gba::GbaPpu* observed_ = nullptr;
};

tolvane::CheatBusOps bus_ops(gba::GbaBus& bus) {
    tolvane::CheatBusOps ops;
    ops.context = &bus;
    ops.read16 = [](void* c, uint32_t a) { return static_cast<gba::GbaBus*>(c)->read16(a); };
    ops.write8 = [](void* c, uint32_t a, uint8_t v) { static_cast<gba::GbaBus*>(c)->write8(a, v); };
    ops.write16 = [](void* c, uint32_t a, uint16_t v) { static_cast<gba::GbaBus*>(c)->write16(a, v); };
    return ops;
}

TEST(LineReuse, EveryFrameEqualsTheFrameComposedAfresh) {
    MachineRun run;
    std::string why;
    if (!test_support::boot_guest(run, "video_writes", why)) GTEST_SKIP() << why;
    FreshComposition fresh;
    run.ppu->set_line_observer(&fresh);
    uint64_t steps = 0, cycles = 0, frame = 0;
    const std::vector<tolvane::SnapshotSection> sections =
        test_support::console_sections(run.bus.get(), run.ppu.get(), &steps, &cycles, &frame);
    const tolvane::SnapshotContext context{sections, "abc", &tolvane::mod_state_registry()};

    // Saved before the guest's first change, loaded once it has made them all.
    run.run_frames(2);
    std::vector<uint8_t> saved;
    std::string error;
    ASSERT_TRUE(tolvane::snapshot_write(&saved, context, &error)) << error;
    run.run_frames(70);  // every phase, then still frames

    // The debug server writes palette entry 3 straight into palette RAM.
    tolvane::DebugServerCallbacks callbacks;
    callbacks.bus = run.bus.get();
    std::string reply;
    tolvane::cmd_write_mem(R"({"cmd":"write_mem","addr":83886086,"hex":"ff03"})", callbacks, reply);
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    run.run_frames(4);

    // A cheat's writes reach video memory through the bus.
    tolvane::CheatOp op;
    op.op = tolvane::kCheatWrite16;
    op.address = 0x06000024;
    op.value = 0x3333;
    tolvane::cheat_apply({op}, bus_ops(*run.bus));
    run.run_frames(4);

    // Back to the start: the same memories the frames after it were composed
    // from return, and the guest changes them again.
    ASSERT_TRUE(tolvane::snapshot_read(saved.data(), saved.size(), context, &error)) << error;
    run.run_frames(30);

    run.ppu->set_line_observer(nullptr);
    EXPECT_GE(fresh.frames, 110u);
    EXPECT_TRUE(fresh.differing.empty()) << "first differing frame " << fresh.differing.front() << " of "
                                         << fresh.differing.size() << "+";
    // Most lines of still frames are taken, not composed.
    EXPECT_GT(run.ppu->lines_reused(), fresh.frames * 160 / 2);
}

} // namespace
