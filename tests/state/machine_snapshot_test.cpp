#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

#include "machine/bus.hpp"
#include "state/mod_state.hpp"
#include "state/runtime_sections.hpp"
#include "state/snapshot.hpp"
#include "state/fake_machine.hpp"
#include "support/guest_boot.hpp"
#include "support/machine_run.hpp"
#include "support/snapshot_console.hpp"
#include "video/ppu.hpp"
#include "common/section_io.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/machine_port.hpp"

namespace tolvane {
namespace {

using test_support::console_sections;

struct Console {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    uint64_t steps = 0, cycles = 0, frame = 0;
    std::vector<SnapshotSection> sections;

    Console() {
        // The cartridge clock is saved with its current time: keep it still.
        bus->rtc.fixed_epoch = true;
        bus->rtc.epoch_seconds = 1700000000;
        g_cpu.cpsr = 0x1F;  // System mode, as the boot code leaves it
        sections = console_sections(bus.get(), ppu.get(), &steps, &cycles, &frame);
    }
    SnapshotContext context() const { return SnapshotContext{sections, "abc", &mod_state_registry()}; }
    std::vector<uint8_t> save() const {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(snapshot_write(&out, context(), &error)) << error;
        return out;
    }
};

// Drops the last byte of the section `tag`; `length` is its new payload length.
bool shorten_section(std::vector<uint8_t>& bytes, const char* tag, size_t& length) {
    for (size_t at = kSnapshotHeaderSize; at + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, tag, 4) == 0) {
            length = size - 1;
            const uint32_t shorter = size - 1;
            std::memcpy(bytes.data() + at + 4, &shorter, 4);
            bytes.erase(bytes.begin() + long(at + 8 + shorter));
            return true;
        }
        at += 8 + size;
    }
    return false;
}

TEST(MachineSnapshot, ConsoleRoundTripAndPartRefusal) {
    Console source;
    for (size_t i = 0; i < sizeof source.bus->ewram; ++i) source.bus->ewram[i] = uint8_t(i * 7);
    source.bus->iwram[100] = 0x5A;
    source.bus->vram[5] = 0x33;
    source.frame = 42;
    std::vector<uint8_t> first = source.save();

    Console target;
    std::string error;
    ASSERT_TRUE(snapshot_read(first.data(), first.size(), target.context(), &error)) << error;
    EXPECT_EQ(0, std::memcmp(source.bus->ewram, target.bus->ewram, sizeof target.bus->ewram));
    EXPECT_EQ(42u, target.frame);
    // A loaded console saves what it loaded; the first save of a fresh one
    // may differ where a part's reset values differ from its cleared ones.
    std::vector<uint8_t> second = target.save();
    Console again;
    ASSERT_TRUE(snapshot_read(second.data(), second.size(), again.context(), &error)) << error;
    EXPECT_EQ(second, again.save());

    // A payload one byte short is refused by its own part, named once in the text; nothing moves.
    const std::string bus_expected = std::to_string(gba::GbaBus::kStateSize) + " (or " +
                                     std::to_string(gba::GbaBus::kLegacyStateSize) + ")";
    const struct {
        const char* tag;
        std::string expected;
    } parts[] = {{"BUS0", bus_expected}, {"AUD0", std::to_string(gba::GbaApu::kStateSize)}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.tag);
        std::vector<uint8_t> cut = first;
        size_t length = 0;
        ASSERT_TRUE(shorten_section(cut, part.tag, length));
        Console untouched;
        untouched.bus->ewram[0] = 0xEE;
        std::vector<uint8_t> before = untouched.save();
        EXPECT_FALSE(snapshot_read(cut.data(), cut.size(), untouched.context(), &error));
        EXPECT_EQ(error, std::string("snapshot: invalid ") + part.tag + " section: payload is " +
                             std::to_string(length) + " bytes, expected " + part.expected);
        EXPECT_EQ(before, untouched.save());
    }
}

// Where each field of a section's payload starts, and its width in bytes.
struct Field {
    const char* section;
    size_t offset;
    size_t width;
    bool all_bits_only = false;  // tried at 0 and all ones only
};

std::vector<Field> snapshot_fields() {
    std::vector<Field> fields;
    for (size_t word = 0; word < 47; ++word) fields.push_back({"CPU0", 4 * word, 4});  // registers, N, M
    for (size_t value = 0; value < 5; ++value) fields.push_back({"TIME", 8 * value, 8});
    size_t at = 0;
    auto io = [&](size_t count, size_t width, bool all_bits_only = false) {
        for (size_t i = 0; i < count; ++i, at += width) fields.push_back({"IO_0", at, width, all_bits_only});
    };
    io(gba::GbaIo::kSize / 2, 2, true);  // the register image by halfword
    io(1, 1);                      // halted
    io(1, 8);                      // io_unhandled
    io(8, 8);                      // DMA runs and units
    io(12, 2);                     // timer reload, counter, control
    io(4, 4);                      // timer prescaler phase
    io(8, 4);                      // DMA source and destination
    io(5, 4);                      // DMA backlog by channel, cycles not yet charged
    EXPECT_EQ(at, gba::GbaIo::kStateSize);
    return fields;
}

// Offset of a section's payload in a container.
size_t payload_offset(const std::vector<uint8_t>& snapshot, const char* tag) {
    SectionReader in(snapshot.data(), snapshot.size());
    in.skip(kSnapshotHeaderSize - 4);
    const uint32_t count = in.u32();
    uint32_t wanted;
    std::memcpy(&wanted, tag, 4);  // the tag's characters in reading order
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t found = in.u32(), length = in.u32();
        if (found == wanted) return size_t(in.pos - snapshot.data());
        in.skip(length);
    }
    ADD_FAILURE() << "no " << tag;
    return 0;
}

// One more frame, with a bound on the host's turns far above what a frame of
// single-cycle instructions takes; false when the bound was reached.
bool run_one_frame(test_support::MachineRun& run) {
    const uint64_t target = run.ppu->frame_count + 1;
    for (uint64_t turns = 0; turns < 2'000'000; ++turns) {
        if (run.ppu->frame_count >= target) return true;
        run.step();
    }
    return false;
}

// What a run has done: registers, clock, frame, the DMA counts and RAM.
std::vector<uint64_t> run_fingerprint(const test_support::MachineRun& run) {
    std::vector<uint64_t> f(std::begin(g_cpu.R), std::end(g_cpu.R));
    f.insert(f.end(), {g_cpu.cpsr, g_runtime_cycles, run.ppu->frame_count, run.ppu->vcount,
                       run.bus->port.dma_stall_cycles});
    for (int n = 0; n < 4; ++n) f.insert(f.end(), {run.bus->io.dma_runs[n], run.bus->io.dma_units[n]});
    uint64_t ram = 0;
    for (size_t i = 0; i < gba::GbaBus::kEwramSize; ++i) ram = ram * 31 + run.bus->ewram[i];
    for (size_t i = 0; i < gba::GbaBus::kIwramSize; ++i) ram = ram * 31 + run.bus->iwram[i];
    f.push_back(ram);
    return f;
}

TEST(MachineSnapshot, TimedTransfersRunTheSameAcrossAStateLoad) {
    // Repeating HBlank transfers longer than a frame, alone and beside a
    // channel of a few lines. The state is saved where the clock has not yet
    // charged a transfer the engine queued (the CPU ran one instruction
    // between two transfers), and at other instruction boundaries; the run
    // from the loaded state is the unbroken run.
    for (const char* stem : {"dma_hblank_pair", "dma_hblank_max"}) {
        SCOPED_TRACE(stem);
        test_support::MachineRun run;
        std::string why;
        if (!test_support::boot_guest(run, stem, why)) GTEST_SKIP() << why;
        uint64_t steps = 0, cycles = 0, frame = 0;
        const std::vector<SnapshotSection> sections =
            console_sections(run.bus.get(), run.ppu.get(), &steps, &cycles, &frame);
        const SnapshotContext context{sections, "abc", &mod_state_registry()};
        int owing = 0;
        for (int point = 0; point < 12; ++point) {
            // Every other point waits for a transfer the clock still owes.
            for (int i = 0; i < 400000; ++i) {
                run.step();
                if (point % 2 == 1 || run.bus->port.dma_stall_cycles != 0) break;
            }
            owing += run.bus->port.dma_stall_cycles != 0;
            std::vector<uint8_t> saved;
            std::string error;
            ASSERT_TRUE(snapshot_write(&saved, context, &error)) << error;
            const uint64_t target = run.ppu->frame_count + 2;
            uint64_t turns = 0;
            for (; run.ppu->frame_count < target; ++turns) run.step();
            const std::vector<uint64_t> unbroken = run_fingerprint(run);
            ASSERT_TRUE(snapshot_read(saved.data(), saved.size(), context, &error)) << error;
            for (uint64_t i = 0; i < turns; ++i) run.step();
            EXPECT_EQ(run_fingerprint(run), unbroken) << "point " << point;
        }
        if (std::string(stem) == "dma_hblank_pair") {
            EXPECT_GE(owing, 5) << "states saved while a transfer was owed";
        }
    }
}

TEST(MachineSnapshot, EveryFieldAtItsExtremesLoadsAndRunsOrIsRefused) {
    // A guest in the middle of its VBlank waits, saved; then each field of
    // CPU0, TIME and IO_0 set to each extreme. A refused snapshot names its
    // reason and the next good load works; a loaded one runs its frame.
    test_support::MachineRun run;
    std::string why;
    if (!test_support::boot_guest(run, "vblank_wait", why)) GTEST_SKIP() << why;
    run.run_frames(3);
    uint64_t steps = 0, cycles = 0, frame = 0;
    const std::vector<SnapshotSection> sections =
        console_sections(run.bus.get(), run.ppu.get(), &steps, &cycles, &frame);
    const SnapshotContext context{sections, "abc", &mod_state_registry()};
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(snapshot_write(&good, context, &error)) << error;

    size_t loaded = 0, fatal_stops = 0;
    std::vector<std::string> refused;
    for (const Field& field : snapshot_fields()) {
        const size_t at = payload_offset(good, field.section) + field.offset;
        const uint64_t top = field.width == 8 ? ~0ull : (1ull << (8 * field.width)) - 1;
        std::vector<uint64_t> values = {0, top};
        if (!field.all_bits_only) values.insert(values.end(), {top >> 1, (top >> 1) + 1});
        for (uint64_t value : values) {
            std::vector<uint8_t> bytes = good;
            for (size_t i = 0; i < field.width; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
            SCOPED_TRACE(std::string(field.section) + " +" + std::to_string(field.offset) + " = " +
                         std::to_string(value));
            error.clear();
            if (!snapshot_read(bytes.data(), bytes.size(), context, &error)) {
                refused.push_back(std::string(field.section) + "+" + std::to_string(field.offset) + "=" +
                                  std::to_string(value));
                EXPECT_EQ(error.rfind("snapshot: invalid ", 0), 0u) << error;
                ASSERT_TRUE(snapshot_read(good.data(), good.size(), context, &error)) << error;
                continue;
            }
            ++loaded;
            // A changed register can send guest code to an instruction the
            // interpreter cannot run (a Thumb bit over ARM code), whose fatal
            // stop ends the process by design: CPU0 cases run their frame in
            // a child process. The device fields run in this one.
            if (std::strcmp(field.section, "CPU0") != 0) {
                ASSERT_TRUE(run_one_frame(run)) << "the run never reached its frame";
                continue;
            }
            const std::string log = ::testing::TempDir() + "field_run_" + std::to_string(::getpid()) + ".log";
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                if (!std::freopen(log.c_str(), "w", stderr)) _exit(4);
                _exit(run_one_frame(run) ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) {
                ++fatal_stops;
                std::ifstream in(log);
                const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                EXPECT_NE(text.find("FORCE-INTERP hit interpreter"), std::string::npos) << text;
                std::remove(log.c_str());
                continue;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                      : "signal " + std::to_string(WTERMSIG(status)));
        }
    }
    EXPECT_LT(fatal_stops, 8u);
    // Refused: a CPSR or SPSR without a mode (0 is an unused SPSR), stack and
    // ledger counts past their limits or the payload, device timing past a
    // frame, and a halted flag other than 0 or 1.
    std::vector<std::string> expected = {"CPU0+64=0", "CPU0+64=2147483648"};
    for (size_t spsr = 29; spsr < 35; ++spsr) expected.push_back("CPU0+" + std::to_string(4 * spsr) + "=2147483648");
    for (size_t count : {180, 184})
        for (const char* value : {"4294967295", "2147483647", "2147483648"})
            expected.push_back("CPU0+" + std::to_string(count) + "=" + value);
    for (size_t timing : {24, 32})
        for (const char* value : {"18446744073709551615", "9223372036854775807", "9223372036854775808"})
            expected.push_back("TIME+" + std::to_string(timing) + "=" + value);
    expected.push_back("CPU0+184=0");  // the guest's SWI left a ledger entry: M = 0 leaves it over
    for (const char* value : {"255", "127", "128"}) expected.push_back("IO_0+1024=" + std::string(value));
    // A DMA backlog past what four transfers can cost.
    for (size_t backlog = 1169; backlog < 1189; backlog += 4)
        for (const char* value : {"4294967295", "2147483647", "2147483648"})
            expected.push_back("IO_0+" + std::to_string(backlog) + "=" + value);
    std::sort(expected.begin(), expected.end());
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, expected);
    EXPECT_GT(loaded, 1300u);
}

} // namespace
} // namespace tolvane
