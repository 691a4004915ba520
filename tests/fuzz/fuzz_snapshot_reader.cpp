// The snapshot reader on a whole machine: a refused snapshot names its reason
// and changes nothing; an accepted one leaves a machine whose own snapshot
// loads again.
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "state/mod_state.hpp"
#include "support/snapshot_console.hpp"

namespace {

struct Machine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    uint64_t steps = 0, cycles = 0, frame = 0;
    std::vector<tolvane::SnapshotSection> sections;

    Machine() {
        // The cartridge clock is saved with the current time: keep it still.
        bus->rtc.fixed_epoch = true;
        bus->rtc.epoch_seconds = 1700000000;
        bus->io.ppu = ppu.get();
        g_cpu.cpsr = 0x1F;
        sections = test_support::console_sections(bus.get(), ppu.get(), &steps, &cycles, &frame);
    }
    tolvane::SnapshotContext context() const {
        return tolvane::SnapshotContext{sections, nullptr, &tolvane::mod_state_registry()};
    }
    std::vector<uint8_t> save() const {
        std::vector<uint8_t> out;
        std::string error;
        fuzz::require(tolvane::snapshot_write(&out, context(), &error), "the machine saves");
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Machine machine;
    const std::vector<uint8_t> before = machine.save();
    std::string error;
    if (!tolvane::snapshot_read(data, size, machine.context(), &error)) {
        fuzz::require(!error.empty(), "a refusal has a reason");
        fuzz::require(machine.save() == before, "a refused snapshot changes nothing");
        return 0;
    }
    const std::vector<uint8_t> after = machine.save();
    fuzz::require(tolvane::snapshot_read(after.data(), after.size(), machine.context(), &error),
                  "a loaded machine's snapshot loads");
    fuzz::require(machine.save() == after, "saving what was loaded gives the same bytes");
    return 0;
}
