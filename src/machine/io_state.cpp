// "IO_0" snapshot section of the I/O register block.
#include "machine/io.hpp"

#include <algorithm>

namespace gba {

void GbaIo::save_state(std::vector<uint8_t>& out) const {
    tolvane::SectionWriter w(out);
    Settled now;
    settled(now);
    w.bytes(now.regs, kSize);
    w.boolean(halted);
    w.u64(io_unhandled);
    for (uint64_t v : dma_runs) w.u64(v);
    for (uint64_t v : dma_units) w.u64(v);
    for (uint16_t v : timer_reload) w.u16(v);
    for (uint16_t v : now.counter) w.u16(v);
    for (uint16_t v : timer_control) w.u16(v);
    for (uint32_t v : now.accum) w.u32(v);
    for (uint32_t v : dma_source) w.u32(v);
    for (uint32_t v : dma_dest) w.u32(v);
    // The DMA engine's backlog: a state saved between the instruction that a
    // transfer interrupted and the clock's charge for it runs on the same.
    for (uint32_t v : dma_busy) w.u32(v);
    w.u32(dma_stall_cycles);
}

bool GbaIo::check_state(tolvane::SectionReader in, std::string& error) const {
    const size_t size = in.remaining();
    if (size != kStateSize && size != kLegacyStateSize) {
        error = "payload is " + std::to_string(size) + " bytes, expected " + std::to_string(kStateSize) +
                " (or " + std::to_string(kLegacyStateSize) + ")";
        return false;
    }
    in.skip(kSize);
    if (in.u8() > 1) {
        error = "invalid halted flag";
        return false;
    }
    if (size == kLegacyStateSize) return true;
    in.skip(kLegacyStateSize - kSize - 1);
    for (int n = 0; n < 5; ++n) {
        if (in.u32() > kMaxDmaBacklog) {
            error = "invalid DMA backlog";
            return false;
        }
    }
    return true;
}

void GbaIo::load_state(tolvane::SectionReader in) {
    chunk_end_note.held = false;
    // A register image cut short is dropped whole and the later fields are
    // read from the same place.
    if (in.remaining() >= kSize) {
        in.bytes(regs, kSize);
    } else {
        std::fill(std::begin(regs), std::end(regs), 0);
        in.ok = false;
    }
    halted = in.u8() != 0;
    io_unhandled = in.u64();
    for (uint64_t& v : dma_runs) v = in.u64();
    for (uint64_t& v : dma_units) v = in.u64();
    for (uint16_t& v : timer_reload) v = in.u16();
    for (uint16_t& v : timer_counter) v = in.u16();
    for (uint16_t& v : timer_control) v = in.u16();
    for (uint32_t& v : timer_accum) v = in.u32();
    for (uint64_t& since : timer_since_) since = timer_clock_;
    timer_settled_ = timer_clock_;
    refresh_timer_masks();
    for (uint32_t& v : dma_source) v = in.u32();
    for (uint32_t& v : dma_dest) v = in.u32();
    // A state of an older build owes the engine nothing.
    const bool backlog = in.remaining() != 0;
    for (uint32_t& v : dma_busy) v = backlog ? in.u32() : 0;
    dma_stall_cycles = backlog ? in.u32() : 0;
    if (dma_stall_cycles) tolvane::runtime_machine_lines_changed();  // the clock charges it on its next tick
    dma_counting_ = (dma_busy[0] | dma_busy[1] | dma_busy[2] | dma_busy[3]) != 0;
    refresh_dma_masks();
    // The key sources belong to the host and are not in the section, so
    // KEYINPUT keeps following them. A load requests no interrupt of its
    // own: IF holds what the saved machine had.
    store16(io_reg::KEYINPUT, uint16_t(host_keys & synthetic_keys));
}

} // namespace gba
