// "IO_0" snapshot section of the I/O register block.
#include "machine/io.hpp"

#include <algorithm>

namespace gba {

void GbaIo::save_state(std::vector<uint8_t>& out) const {
    tolvane::SectionWriter w(out);
    w.bytes(regs, kSize);
    w.boolean(halted);
    w.u64(io_unhandled);
    for (uint64_t v : dma_runs) w.u64(v);
    for (uint64_t v : dma_units) w.u64(v);
    for (uint16_t v : timer_reload) w.u16(v);
    for (uint16_t v : timer_counter) w.u16(v);
    for (uint16_t v : timer_control) w.u16(v);
    for (uint32_t v : timer_accum) w.u32(v);
    for (uint32_t v : dma_source) w.u32(v);
    for (uint32_t v : dma_dest) w.u32(v);
}

bool GbaIo::check_state(tolvane::SectionReader in, std::string& error) const {
    if (in.remaining() != kStateSize) {
        error = "payload is " + std::to_string(in.remaining()) + " bytes, expected " +
                std::to_string(kStateSize);
        return false;
    }
    in.skip(kSize);
    if (in.u8() > 1) {
        error = "invalid halted flag";
        return false;
    }
    return true;
}

void GbaIo::load_state(tolvane::SectionReader in) {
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
    refresh_timer_masks();
    for (uint32_t& v : timer_accum) v = in.u32();
    for (uint32_t& v : dma_source) v = in.u32();
    for (uint32_t& v : dma_dest) v = in.u32();
    std::fill(std::begin(dma_busy), std::end(dma_busy), 0);
    dma_counting_ = false;
    refresh_dma_masks();
    // The key sources belong to the host and are not in the section, so
    // KEYINPUT keeps following them.
    update_keyinput();
}

} // namespace gba
