/*
 * Carries guest loads and stores to the memory they name. The six width-specific entry points
 * share one read and one write template, which switch on the top address byte and hand I/O,
 * cartridge, save and open-bus accesses to helpers. The constructor publishes pointers to the same
 * arrays and registers in `port`, so the execution core works on this state directly and both
 * sides must keep the video marks up to date. Wait states live either in the bus's own table or in
 * one lent by bus_bind_current. The functions at the end give host-side views of guest memory for
 * fetching and copying.
 */
#include "machine/bus.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/switches.hpp"
#include "machine/bios_image.hpp"
#include "machine/bus_access.hpp"
#include "machine/device_scheduler.hpp"

namespace gba {

// Null means no hook. While either one is set, bus_code_region does not offer cartridge ROM as
// plain memory, since direct fetches would bypass the replacement values.
BusRomHalfHook g_bus_rom_half_hook = nullptr;
BusRomWordHook g_bus_rom_word_hook = nullptr;

// The execution core stores to video memory in place with the port's copy
// of the layout.
using Port = tolvane::RuntimeMachinePort;
// The core marks written pages with its own constants. If they drifted from VideoWriteMarks, its
// stores would mark the wrong pages, so a mismatch stops the build.
static_assert(Port::kVramSize == GbaBus::kVramSize && Port::kVideoPageShift == VideoWriteMarks::kVramPageShift &&
              Port::kPalettePage == VideoWriteMarks::kPalettePage && Port::kOamPage == VideoWriteMarks::kOamPage);

namespace {

// Not owned. Unbinding or destroying the bus clears it, so it does not outlive the object.
GbaBus* g_current_bus = nullptr;

// Indexed by the numeric value of MemoryRegion, so the order must follow the enum.
constexpr const char* kRegionNames[] = {"BIOS", "EWRAM", "IWRAM", "IO",      "PAL",    "VRAM",
                                        "OAM",  "ROM",   "SAVE",  "OPENBUS", "UNKNOWN"};

// Area numbers of the access observer.
uint32_t observer_area(MemoryRegion region) {
    // notify_access_observer picks the backing array by these same numbers, so the two switches
    // must change together.
    switch (region) {
    case MemoryRegion::EWRAM: return 0;
    case MemoryRegion::IWRAM: return 1;
    case MemoryRegion::PAL: return 2;
    case MemoryRegion::VRAM: return 3;
    case MemoryRegion::OAM: return 4;
    default: return 5;
    }
}

} // namespace

MemoryRegion memory_region_of(uint32_t address) {
    switch (address >> 24) {
    // The BIOS fills just the first 16 KiB of its window: 0x00003FFF is BIOS, 0x00004000 is
    // already open bus.
    case 0x00: return address <= 0x3FFF ? MemoryRegion::BIOS : MemoryRegion::OPENBUS;
    case 0x01: return MemoryRegion::OPENBUS;
    case 0x02: return MemoryRegion::EWRAM;
    case 0x03: return MemoryRegion::IWRAM;
    case 0x04: return MemoryRegion::IO;
    case 0x05: return MemoryRegion::PAL;
    case 0x06: return MemoryRegion::VRAM;
    case 0x07: return MemoryRegion::OAM;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: return MemoryRegion::ROM;
    case 0x0E: case 0x0F: return MemoryRegion::SAVE;
    default: return MemoryRegion::OPENBUS;
    }
}

// Folds mirrors for the memories: 0x02040010 in EWRAM gives 0x10, and 0x0A000000 in ROM gives 0.
// I/O and save offsets are not folded, so 0x0F000000 gives 0x01000000. A VRAM offset can lie past
// the array, as 0x06018000 gives 0x18000, so users must check it against kVramSize.
uint32_t region_offset(uint32_t address, MemoryRegion region) {
    switch (region) {
    case MemoryRegion::BIOS: return address;
    case MemoryRegion::EWRAM: return address & (GbaBus::kEwramSize - 1);
    case MemoryRegion::IWRAM: return address & (GbaBus::kIwramSize - 1);
    case MemoryRegion::IO: return address - 0x04000000u;
    case MemoryRegion::PAL: case MemoryRegion::OAM: return address & 0x3FF;
    case MemoryRegion::VRAM: return address & 0x1FFFF;
    case MemoryRegion::ROM: return address & 0x1FFFFFF;
    case MemoryRegion::SAVE: return address - 0x0E000000u;
    default: return 0;
    }
}

const char* region_name(MemoryRegion region) {
    auto index = size_t(region);
    return index < std::size(kRegionNames) ? kRegionNames[index] : "??";
}

// `port` receives addresses of this object's own members, so the bus must stay where it was built;
// that is why copying is deleted.
GbaBus::GbaBus() {
    std::memset(ewram, 0, sizeof ewram);
    std::memset(iwram, 0, sizeof iwram);
    std::memset(palette, 0, sizeof palette);
    std::memset(vram, 0, sizeof vram);
    std::memset(oam, 0, sizeof oam);
    // Starts with all pages marked, so the first comparison does not take the cleared memory for
    // unchanged.
    video_marks.all_written();
    io.apu = &apu;
    wait_table_reset(*waits);
    port.bus = this;
    port.memory = this;
    port.ewram = ewram;
    port.iwram = iwram;
    port.palette = palette;
    port.vram = vram;
    port.oam = oam;
    port.video_pages = video_marks.pages;
    // Passes the address of the observer pointer, not its value, so an observer installed or
    // removed later is seen without updating the port.
    port.access_observer = reinterpret_cast<void* const*>(&access_observer);
    port.unmapped_count = &unmapped_count;
    port.log_unmapped = bus_log_unmapped;
    // Views straight into the register bytes: the core sees new interrupt state as soon as the I/O
    // block stores it.
    port.ie = reinterpret_cast<const uint16_t*>(io.regs + io_reg::IE);
    port.if_ = reinterpret_cast<const uint16_t*>(io.regs + io_reg::IF);
    port.ime = reinterpret_cast<const uint16_t*>(io.regs + io_reg::IME);
    // Looks the image up at call time because `bios` is still null here and is set later. Gives
    // null until an image is present and loaded.
    port.bios_bytes = [](const tolvane::RuntimeMachinePort& record) -> const uint8_t* {
        const GbaBiosImage* image = record.bus->bios;
        return image && image->loaded ? image->data.data() : nullptr;
    };
}

GbaBus::~GbaBus() {
    // The core must not go on working on the record of a bus that is gone.
    if (&tolvane::runtime_machine() == &port) runtime_attach_bus(nullptr);
    if (g_current_bus == this) g_current_bus = nullptr;
}

void bus_log_unmapped(uint32_t address, uint32_t value, bool is_write, uint8_t width) {
    std::fprintf(stderr, "[gba:bus] UNMAPPED %s%u @ 0x%08x = 0x%x\n", is_write ? "W" : "R", unsigned(width), address,
                 value);
}

void GbaBus::on_unmapped(uint32_t address, uint32_t value, bool is_write, uint8_t width) {
    // Counted whether or not logging is on; `port.unmapped_count` points at the same counter.
    ++unmapped_count;
    // Looked up on every unmapped access, so a guest running through
    // unmapped memory must not pay an environment scan per access.
    if (tolvane::switches().log_unmapped()) [[unlikely]]
        bus_log_unmapped(address, value, is_write, width);
}

// The pipeline runs two instructions ahead: for pc 0x08000100 the opcode comes from 0x08000108 in
// ARM state and 0x08000104 in Thumb state. A Thumb halfword fills both halves of the bus, which
// the multiplication by 0x10001 does: 0x46C0 becomes 0x46C046C0.
uint32_t GbaBus::prefetched_opcode(uint32_t pc, bool thumb) const {
    uint32_t p = pc + (thumb ? 4 : 8);
    uint32_t width = thumb ? 2 : 4;
    if (p <= 0x3FFF) {
        if (!bios) return 0;
        return thumb ? bios->read16(p) * 0x10001u : bios->read32(p);
    }
    // Code running outside BIOS and cartridge, such as in work RAM, yields zero, as does a ROM
    // address the mapper cannot translate.
    if (!rom_data || p < 0x08000000u || p > 0x0DFFFFFFu) return 0;
    uint64_t physical = 0;
    if (!matrix_mapper_translate(matrix, p & 0x1FFFFFF, width, &physical)) return 0;
    return thumb ? load_le<uint16_t>(rom_data + physical) * 0x10001u : load_le<uint32_t>(rom_data + physical);
}

// Requires a non-null observer, which write() checks first. The result is the observer's verdict:
// true means the caller must drop the store.
bool GbaBus::notify_access_observer(MemoryRegion region, uint32_t offset, uint32_t address, uint32_t width,
                                    uint32_t value) {
    uint32_t area = observer_area(region);
    const uint8_t* base = nullptr;
    uint32_t size = 0;
    switch (area) {
    case 0: base = ewram; size = kEwramSize; break;
    case 1: base = iwram; size = kIwramSize; break;
    case 2: base = palette; size = kPaletteSize; break;
    case 3: base = vram; size = kVramSize; break;
    case 4: base = oam; size = kOamSize; break;
    default: break;
    }
    uint32_t old = 0;
    // Assembles the old value in little-endian order. An access that does not fit, such as one in
    // the unbacked top of the VRAM window, reports an old value of 0, as do areas without an
    // array.
    if (base && uint64_t(offset) + width <= size)
        for (uint32_t i = 0; i < width; ++i) old |= uint32_t(base[offset + i]) << (8 * i);
    return access_observer->on_write(area, offset, address, width, old, value);
}

// ---------------------------------------------------------------------------
// Read and write paths. The region switch on the top byte keeps the work RAM
// and cartridge cases first; BIOS, I/O and open bus are out of line.

template <typename T> T GbaBus::read_bios(uint32_t address) {
    // `bios_readable` decides between real contents and the latch. Word reads also record their
    // value in `last_bios_word`; byte and halfword reads leave it alone.
    if (bios && port.bios_readable) {
        if constexpr (sizeof(T) == 1) return bios->read8(address);
        else if constexpr (sizeof(T) == 2) return bios->read16(address);
        else return port.last_bios_word = bios->read32(address);
    }
    // Outside the BIOS the last opcode the BIOS fetched is what reads return.
    return open_bus_lane<T>(port.bios_latch, address);
}

template <typename T> T GbaBus::read_open_bus(uint32_t address) {
    // Depends on `exec_pc` and `exec_thumb` describing the instruction being executed. The report
    // gets the whole 32-bit bus value, while the caller gets the part that open_bus_lane selects
    // for the address and width.
    uint32_t value = prefetched_opcode(port.exec_pc, port.exec_thumb);
    on_unmapped(address, value, false, sizeof(T));
    return open_bus_lane<T>(value, address);
}

template <typename T> T GbaBus::read_io(uint32_t offset) {
    // The observer hears of the read before the register is touched, so it comes ahead of any
    // effect the read has.
    if (access_observer) access_observer->on_io_read(0x04000000u + offset);
    // Unsigned wraparound makes one comparison serve as a range test: offsets below 0x800 become
    // huge and fail. 0x10802 gives 2 and matches, which provides the repeat every 64 KiB.
    if ((offset & 0xFFFF) - 0x800 < 4) return T(read_memory_control(offset, sizeof(T)));
    if constexpr (sizeof(T) == 1) return io.read8(offset);
    else if constexpr (sizeof(T) == 2) return io.read16(offset);
    else return io.read32(offset);
}

template <typename T> inline T GbaBus::read(uint32_t address) {
    switch (address >> 24) {
    case 0x02: return array_read<T>(ewram, address & (kEwramSize - 1), kEwramSize);
    case 0x03: return array_read<T>(iwram, address & (kIwramSize - 1), kIwramSize);
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: return read_cart<T>(address);
    case 0x04: return read_io<T>(address - 0x04000000u);
    case 0x05: return array_read<T>(palette, address & (kPaletteSize - 1), kPaletteSize);
    case 0x06: {
        // The upper 32 KiB of each 128 KiB window hold no memory.
        uint32_t offset = address & 0x1FFFF;
        // An access starting in the array but running over its end also gives 0: a word at offset
        // 0x17FFE would need two bytes beyond 0x18000. Such reads are not counted as unmapped.
        if (offset + sizeof(T) > kVramSize) return 0;
        return load_le<T>(vram + offset);
    }
    case 0x07: return array_read<T>(oam, address & (kOamSize - 1), kOamSize);
    case 0x0E: case 0x0F: return read_save<T>(address);
    case 0x00:
        if (address <= 0x3FFF) return read_bios<T>(address);
        [[fallthrough]];
    default: return read_open_bus<T>(address);
    }
}

template <typename T> void GbaBus::write_io(uint32_t offset, T value) {
    if ((offset & 0xFFFF) - 0x800 < 4) {
        write_memory_control(offset, value, sizeof(T));
        return;
    }
    if constexpr (sizeof(T) == 1) io.write8(offset, value);
    else if constexpr (sizeof(T) == 2) io.write16(offset, value);
    else io.write32(offset, value);
    // Must come after the store, because it reads WAITCNT back from the register block.
    waitcnt_follow_up(offset, sizeof(T));
}

template <typename T> inline void GbaBus::write(uint32_t address, T value) {
    // Runs before the store so the observer can still be given the old contents. A swallowed write
    // skips everything below, including video marks and the unmapped report.
    if (access_observer) [[unlikely]] {
        MemoryRegion region = memory_region_of(address);
        if (notify_access_observer(region, region_offset(address, region), address, sizeof(T), value)) return;
    }
    switch (address >> 24) {
    case 0x02: array_write<T>(ewram, address & (kEwramSize - 1), kEwramSize, value); return;
    case 0x03: array_write<T>(iwram, address & (kIwramSize - 1), kIwramSize, value); return;
    case 0x04: write_io<T>(address - 0x04000000u, value); return;
    case 0x05:
        array_write<T>(palette, address & (kPaletteSize - 1), kPaletteSize, value);
        video_marks.palette_written();
        return;
    case 0x06: {
        uint32_t offset = address & 0x1FFFF;
        // Writes to the unbacked part of the window vanish without a mark or a report, matching
        // the zero that reads give there.
        if (offset + sizeof(T) <= kVramSize) {
            store_le<T>(vram + offset, value);
            video_marks.vram_written(offset);
        }
        return;
    }
    case 0x07:
        array_write<T>(oam, address & (kOamSize - 1), kOamSize, value);
        video_marks.oam_written();
        return;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: write_cart<T>(address, value); return;
    case 0x0E: case 0x0F: write_save<T>(address, value); return;
    case 0x00:
        if (address <= 0x3FFF) return;  // the BIOS is read-only; not reported
        [[fallthrough]];
    default: on_unmapped(address, value, true, sizeof(T)); return;
    }
}

uint8_t GbaBus::read8(uint32_t address) { return read<uint8_t>(address); }
uint16_t GbaBus::read16(uint32_t address) { return read<uint16_t>(address); }
uint32_t GbaBus::read32(uint32_t address) { return read<uint32_t>(address); }
void GbaBus::write8(uint32_t address, uint8_t value) { write<uint8_t>(address, value); }
void GbaBus::write16(uint32_t address, uint16_t value) { write<uint16_t>(address, value); }
void GbaBus::write32(uint32_t address, uint32_t value) { write<uint32_t>(address, value); }

// ---------------------------------------------------------------------------
// Memory control and WAITCNT.

uint32_t GbaBus::read_memory_control(uint32_t offset, uint32_t width) const {
    // The low two offset bits choose the starting byte: a halfword read at offset 0x802 of the
    // reset value 0x0D000020 gives 0x0D00. Four-byte reads skip the mask, since shifting a 32-bit
    // one by 32 is undefined.
    uint32_t value = memory_control >> (8 * (offset & 3));
    return width >= 4 ? value : value & ((1u << (8 * width)) - 1);
}

// Merges the written bytes into the register and keeps the others. Writing byte 0x0E at offset
// 0x803 uses shift 24 and turns 0x0D000020 into 0x0E000020.
void GbaBus::write_memory_control(uint32_t offset, uint32_t value, uint32_t width) {
    uint32_t shift = 8 * (offset & 3);
    uint32_t mask = (width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu) << shift;
    memory_control = (memory_control & ~mask) | ((value << shift) & mask);
    // Bits 24-27 hold the external work RAM's wait control.
    if (mask > 0xFFFFFF) wait_table_apply_memctl(*waits, memory_control);
}

void GbaBus::waitcnt_follow_up(uint32_t offset, uint32_t width) {
    // Returns unless the written bytes overlap the two bytes of WAITCNT, so a byte write to either
    // half or a word write covering it is caught.
    if (offset > io_reg::WAITCNT + 1 || offset + width - 1 < io_reg::WAITCNT) return;
    uint16_t value = io.reg16(io_reg::WAITCNT);
    // Bit 15 (game pak type) is read-only and bit 13 unused: both read as 0.
    if (value & 0xA000) io.write16(io_reg::WAITCNT, value & 0x5FFF);
    wait_table_apply_waitcnt(*waits, value & 0x5FFF);
}

void GbaBus::refresh_wait_states() {
    wait_table_apply_waitcnt(*waits, io.reg16(io_reg::WAITCNT));
    // Rebuilds the control field from the table's EWRAM entry instead of `memory_control`. The
    // field holds the complement of the wait count: an entry of 2 gives 0x0D000000, the same top
    // byte as the reset value.
    wait_table_apply_memctl(*waits, uint32_t((~waits->n16[2]) & 0xF) << 24);
}

// ---------------------------------------------------------------------------
// Current bus and host pointers.

GbaBus* bus_current() { return g_current_bus; }

void bus_bind_current(GbaBus* bus, RuntimeWaits* table) {
    if (!bus) return;
    // Contents are copied home before the pointer moves, so the bus keeps its current timings once
    // the lent table is gone.
    auto unbind = [](GbaBus* b) {
        if (b->waits != &b->own_waits) {
            b->own_waits = *b->waits;
            b->waits = &b->own_waits;
        }
    };
    if (table) {
        // The previous bus must take its timings back first: it may be using this very table,
        // which is about to be overwritten with the new bus's values.
        if (g_current_bus && g_current_bus != bus) unbind(g_current_bus);
        if (bus->waits != table) {
            *table = *bus->waits;
            bus->waits = table;
        }
        g_current_bus = bus;
        return;
    }
    unbind(bus);
    if (g_current_bus == bus) g_current_bus = nullptr;
}

void bus_code_region(const GbaBus* bus, uint32_t address, tolvane::RuntimeCodeRegion& region) {
    // Emptied up front, so each early return below reports that there is no plain memory to fetch
    // from.
    region = tolvane::RuntimeCodeRegion{};
    if (!bus) return;
    const uint32_t window = address >> 24;
    using OpenBus = tolvane::RuntimeCodeRegion::OpenBus;
    // `last` is inclusive. For address 0x02041234 the EWRAM region runs from 0x02040000 to
    // 0x0207FFFF, the one mirror holding the address.
    auto set = [&](uint32_t first, uint64_t size, const uint8_t* host, OpenBus open_bus) {
        region.first = first;
        region.last = uint32_t(first + size - 1);
        region.host = host;
        region.open_bus = open_bus;
    };
    // Open-bus reads of code in work RAM give zero (prefetched_opcode).
    constexpr uint32_t kEwram = GbaBus::kEwramSize, kIwram = GbaBus::kIwramSize;
    if (window == 0x02) return set(address & ~(kEwram - 1), kEwram, bus->ewram, OpenBus::Zero);
    if (window == 0x03) return set(address & ~(kIwram - 1), kIwram, bus->iwram, OpenBus::Zero);
    if (window < 0x08 || window > 0x0D || !bus->rom_data || bus->matrix.enabled || bus->gpio.readable ||
        g_bus_rom_half_hook || g_bus_rom_word_hook)
        return;
    // Rounds down to the 32 MiB window pair, so 0x09000000 has base 0x08000000.
    const uint32_t base = address & ~0x1FFFFFFu;
    // The EEPROM window (0x0D) answers with its own bus protocol.
    const uint64_t pair_span = base == 0x0C000000u ? 0x1000000u : 0x2000000u;
    const uint64_t size = std::min<uint64_t>(bus->matrix.rom_size, pair_span);
    // Past the end of a short ROM the region stays empty. An address in 0x0D is at least 0x1000000
    // above its base, so the reduced span excludes it here as well.
    if (address - base >= size) return;
    set(base, size, bus->rom_data, OpenBus::Prefetched);
}

namespace {
// Holds ranges that are not contiguous in host memory. A pointer to it is good until the next
// gathering call on the same thread, and writing through it does not change guest memory.
thread_local uint8_t t_gather[64];
} // namespace

uint8_t* bus_host_pointer(GbaBus* bus, uint32_t address, uint32_t length) {
    if (!bus || length == 0) return nullptr;
    // Computed in 64 bits so a range in the topmost window cannot wrap. Ranges that leave their 16
    // MiB window are refused.
    uint64_t window_end = (uint64_t(address >> 24) + 1) << 24;
    if (window_end < uint64_t(address) + length) return nullptr;
    uint32_t window = address >> 24;
    if (window == 0x02 || window == 0x03) {
        uint8_t* base = window == 0x02 ? bus->ewram : bus->iwram;
        uint32_t mask = window == 0x02 ? GbaBus::kEwramSize - 1 : GbaBus::kIwramSize - 1;
        uint32_t offset = address & mask;
        // Direct pointer if the range ends before the mirror does. Otherwise it wraps: 32 bytes at
        // 0x0203FFF0 are gathered as 16 from the end of EWRAM and 16 from its start.
        if (mask - offset + 1 >= length) return base + offset;
        if (length > sizeof t_gather) return nullptr;
        for (uint32_t i = 0; i < length; ++i) t_gather[i] = base[(offset + i) & mask];
        return t_gather;
    }
    // Palette, VRAM and OAM get no pointer, so callers must reach them through the bus, where
    // writes are marked.
    if (window < 0x08 || window > 0x0D) return nullptr;
    if (!bus->matrix.enabled || (address & 0x1FFE000) || !bus->rom_data) return nullptr;
    uint32_t first_offset = address & 0x1FFFFFF;
    uint32_t last_offset = first_offset + length - 1;
    uint64_t first = 0, last = 0;
    if (!matrix_mapper_translate(bus->matrix, first_offset, 1, &first) ||
        !matrix_mapper_translate(bus->matrix, last_offset, 1, &last))
        return nullptr;
    bool crosses_page = first_offset / GbaMatrixMapper::kPageSize != last_offset / GbaMatrixMapper::kPageSize;
    if (crosses_page) {
        // At most one page of length means a crossing range touches exactly two pages, so checking
        // its two ends is enough to tell whether they are adjacent in the ROM.
        if (length > GbaMatrixMapper::kPageSize) return nullptr;
        if (last != first + length - 1) {
            if (length > sizeof t_gather) return nullptr;
            for (uint32_t i = 0; i < length; ++i) {
                uint64_t p = 0;
                if (!matrix_mapper_translate(bus->matrix, first_offset + i, 1, &p)) return nullptr;
                t_gather[i] = bus->rom_data[p];
            }
            return t_gather;
        }
    }
    // The const is dropped just to fit the return type shared with work RAM; callers must not
    // write to cartridge data through this pointer.
    return const_cast<uint8_t*>(bus->rom_data + first);
}

bool bus_copy_ram(GbaBus* bus, uint32_t source, uint32_t destination, uint32_t length) {
    // False means nothing was copied and the caller must do the transfer another way. With an
    // observer installed a block copy would hide the individual writes from it.
    if (!bus || bus->access_observer || length == 0) return false;
    auto host = [bus, length](uint32_t address) -> uint8_t* {
        uint32_t window = address >> 24;
        if (window != 0x02 && window != 0x03) return nullptr;
        uint8_t* base = window == 0x02 ? bus->ewram : bus->iwram;
        uint32_t size = window == 0x02 ? GbaBus::kEwramSize : GbaBus::kIwramSize;
        uint32_t offset = address & (size - 1);
        // Refuses a range that wraps at the end of its mirror, as memcpy needs contiguous bytes.
        return size - offset >= length ? base + offset : nullptr;
    };
    uint8_t* from = host(source);
    uint8_t* to = host(destination);
    if (!from || !to) return false;
    // Compares host pointers, so aliases are caught too: 0x02000000 and 0x02040000 are the same
    // bytes. memcpy is undefined on overlap, and a guest loop copying upward may reread bytes it
    // has just written.
    if (from < to + length && to < from + length) return false;
    std::memcpy(to, from, length);
    return true;
}

} // namespace gba
