// "BUS0" snapshot section: the guest memories, the BIOS protection state, the
// unmapped-access counter, the cartridge clock, the matrix mapper and the
// timing registers that are not I/O registers.
#include <algorithm>

#include "machine/bus.hpp"
#include "common/section_io.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/wait_states.hpp"

namespace gba {
namespace {

// Fields 1-5 are copied whole or, when cut short, zero-filled without moving
// the reader.
void load_block(tolvane::SectionReader& in, uint8_t* dest, size_t size) {
    if (in.remaining() >= size) {
        in.bytes(dest, size);
    } else {
        std::fill(dest, dest + size, 0);
        in.ok = false;
    }
}

} // namespace

void GbaBus::save_state(std::vector<uint8_t>& out) const {
    tolvane::SectionWriter w(out);
    w.bytes(ewram, kEwramSize);
    w.bytes(iwram, kIwramSize);
    w.bytes(palette, kPaletteSize);
    w.bytes(vram, kVramSize);
    w.bytes(oam, kOamSize);
    w.u32(port.last_bios_word);
    w.boolean(port.bios_readable);
    w.u64(unmapped_count);
    rtc.save_state(w);
    matrix_mapper_save(matrix, w);
    w.u32(memory_control);
    w.u32(waits->n16[2]);
    w.u32(waits->prefetch_head);
}

bool GbaBus::check_state(tolvane::SectionReader in, std::string& error) const {
    size_t size = in.remaining();
    if (size != kStateSize && size != kLegacyStateSize) {
        error = "payload is " + std::to_string(size) + " bytes, expected " + std::to_string(kStateSize) +
                " (or " + std::to_string(kLegacyStateSize) + ")";
        return false;
    }
    in.skip(kEwramSize + kIwramSize + kPaletteSize + kVramSize + kOamSize + 4);
    if (in.u8() > 1) {
        error = "invalid BIOS-readable flag";
        return false;
    }
    in.skip(8);
    if (size == kLegacyStateSize) return true;
    if (!rtc.check_state(in, error)) return false;
    return matrix_mapper_check(in, error);
}

void GbaBus::load_state(tolvane::SectionReader in) {
    runtime_code_region_invalidate();
    load_block(in, ewram, kEwramSize);
    load_block(in, iwram, kIwramSize);
    load_block(in, palette, kPaletteSize);
    load_block(in, vram, kVramSize);
    load_block(in, oam, kOamSize);
    video_marks.all_written();
    port.last_bios_word = in.u32();
    port.bios_readable = in.u8() != 0;
    unmapped_count = in.u64();
    // Older payloads end here and leave the clock and the mapper as they are.
    if (!in.empty()) {
        rtc.load_state(in);
        if (!in.empty()) matrix_mapper_load(matrix, in);
    }
    wait_table_reset(*waits);
    memory_control = kMemoryControlReset;
    if (!in.empty()) {
        memory_control = in.u32();
        uint32_t work_ram_waits = in.u32();
        if (work_ram_waits >= 1 && work_ram_waits <= 15) waits->n16[2] = uint8_t(work_ram_waits);
        waits->prefetch_head = in.u32();
    }
    // The work-RAM entries follow n16[2], not the restored register value.
    wait_table_apply_waitcnt(*waits, io.reg16(io_reg::WAITCNT));
    wait_table_apply_memctl(*waits, uint32_t((~waits->n16[2]) & 0xF) << 24);
}

} // namespace gba
