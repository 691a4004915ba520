#pragma once
// The console's machine object and guest memory map: work RAM, palette,
// video RAM and object memory, the I/O block, the sound unit, and the
// cartridge (ROM, matrix mapper, save media, GPIO port with its chips).
#include <cstdint>
#include <string>
#include <vector>

#include "armv4t/bus.hpp"
#include "audio/apu.hpp"
#include "common/section_io.hpp"
#include "machine/gpio_port.hpp"
#include "machine/gyro.hpp"
#include "machine/io.hpp"
#include "machine/matrix_mapper.hpp"
#include "machine/rtc.hpp"
#include "machine/save_media.hpp"
#include "machine/solar_sensor.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/wait_states.hpp"
#include "video/video_write_marks.hpp"

namespace gba {

class GbaBiosImage;

// Guest address regions, decoded by address bits 24-31.
enum class MemoryRegion : uint8_t { BIOS, EWRAM, IWRAM, IO, PAL, VRAM, OAM, ROM, SAVE, OPENBUS, UNKNOWN };

MemoryRegion memory_region_of(uint32_t address);
uint32_t region_offset(uint32_t address, MemoryRegion region);
const char* region_name(MemoryRegion region);

// armv4t::Bus plus the report of accesses that hit nothing.
class MemoryBus : public armv4t::Bus {
public:
    virtual void on_unmapped(uint32_t address, uint32_t value, bool is_write, uint8_t width) {
        (void)address; (void)value; (void)is_write; (void)width;
    }
};

// Optional observer of guest memory writes (and I/O reads). Areas: 0 EWRAM,
// 1 IWRAM, 2 palette, 3 VRAM, 4 OAM, 5 anything else.
class BusAccessObserver {
public:
    virtual ~BusAccessObserver() = default;
    // True swallows the write.
    virtual bool on_write(uint32_t area, uint32_t offset, uint32_t address, uint32_t width, uint32_t old_value,
                          uint32_t new_value) = 0;
    virtual void on_io_read(uint32_t address) { (void)address; }
};

// Per-game read hooks of halfword and word ROM reads: a non-zero result
// replaces the value read at `address` (physical ROM offset `*physical`).
using BusRomHalfHook = int (*)(uint32_t address, uint32_t value, uint16_t* replacement, uint64_t* physical);
using BusRomWordHook = int (*)(uint32_t address, uint32_t value, uint32_t* replacement, uint64_t* physical);
extern BusRomHalfHook g_bus_rom_half_hook;
extern BusRomWordHook g_bus_rom_word_hook;

class GbaBus : public MemoryBus {
public:
    static constexpr uint32_t kEwramSize = 0x40000;
    static constexpr uint32_t kIwramSize = 0x8000;
    static constexpr uint32_t kPaletteSize = 0x400;
    static constexpr uint32_t kVramSize = 0x18000;
    static constexpr uint32_t kOamSize = 0x400;
    static constexpr uint32_t kMemoryControlReset = 0x0D000020;
    static constexpr size_t kStateSize = 395428;       // "BUS0" payload bytes
    static constexpr size_t kLegacyStateSize = 395277; // memories, BIOS word and flag, counter

    GbaBus();
    ~GbaBus() override;
    GbaBus(const GbaBus&) = delete;
    GbaBus& operator=(const GbaBus&) = delete;

    uint8_t read8(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;
    void write8(uint32_t address, uint8_t value) override;
    void write16(uint32_t address, uint16_t value) override;
    void write32(uint32_t address, uint32_t value) override;
    int32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override {
        return wait_table_lookup(*waits, address, width, sequential);
    }
    int32_t wait_states(uint32_t address, bool halfword, bool sequential) override {
        return wait_table_waits(*waits, address, halfword, sequential);
    }
    int32_t fetch_cycles(int32_t cycles, uint32_t address, bool thumb) override {
        return wait_table_fetch_cycles(*waits, cycles, address, thumb);
    }
    void on_unmapped(uint32_t address, uint32_t value, bool is_write, uint8_t width) override;

    // The open-bus value: the opcode the pipeline fetches after `pc`.
    uint32_t prefetched_opcode(uint32_t pc, bool thumb) const;
    bool notify_access_observer(MemoryRegion region, uint32_t offset, uint32_t address, uint32_t width,
                                uint32_t value);

    // Re-derives the wait-state table from WAITCNT and the work-RAM entry.
    void refresh_wait_states();

    // Memory-control register (0x04000800, repeated every 64 KiB of I/O).
    uint32_t read_memory_control(uint32_t offset, uint32_t width) const;
    void write_memory_control(uint32_t offset, uint32_t value, uint32_t width);
    // Re-applies WAITCNT after an I/O write of `width` bytes at `offset`.
    void waitcnt_follow_up(uint32_t offset, uint32_t width);

    // "BUS0" section.
    void save_state(std::vector<uint8_t>& out) const;
    bool check_state(tolvane::SectionReader in, std::string& error) const;
    void load_state(tolvane::SectionReader in);

    GbaBiosImage* bios = nullptr;   // not owned
    const uint8_t* rom_data = nullptr;  // not owned
    uint64_t rom_size = 0;
    // What this bus shares with the execution core, which works on it through
    // a pointer while the bus is attached: `bios_readable`, `bios_latch`,
    // `last_bios_word`, the BIOS's bytes, `exec_pc`, `exec_thumb`, the I/O
    // block's `halted` and `dma_stall_cycles`, views of IE, IF and IME, the
    // device entry points.
    tolvane::RuntimeMachinePort port;
    RuntimeWaits own_waits = {};
    RuntimeWaits* waits = &own_waits;
    uint32_t memory_control = kMemoryControlReset;
    // One contiguous block: the execution core reaches IWRAM as EWRAM + 256 KiB.
    alignas(8) uint8_t ewram[kEwramSize];
    uint8_t iwram[kIwramSize];
    uint8_t palette[kPaletteSize];
    uint8_t vram[kVramSize];
    uint8_t oam[kOamSize];
    // Pages of palette RAM, VRAM and OAM written since the picture unit last
    // compared them: whatever writes those arrays other than through
    // write8/16/32 marks them too.
    VideoWriteMarks video_marks;
    GbaIo io{port};
    GbaApu apu;
    GbaSaveMedia save_media;
    GbaMatrixMapper matrix;
    GbaRtc rtc;
    GbaGyro gyro;
    GbaGpioPort gpio;
    GbaSolarSensor solar;
    uint64_t unmapped_count = 0;
    BusAccessObserver* access_observer = nullptr;  // not owned

private:
    // The work-RAM and video-memory cases are inline in read/write; the
    // other regions are out of line so the hot path stays small.
    template <typename T> [[gnu::noinline]] T read_bios(uint32_t address);
    template <typename T> [[gnu::noinline]] T read_open_bus(uint32_t address);
    template <typename T> [[gnu::noinline]] T read_io(uint32_t offset);
    template <typename T> T read_cart(uint32_t address);
    template <typename T> T read_save(uint32_t address);
    template <typename T> [[gnu::noinline]] void write_io(uint32_t offset, T value);
    template <typename T> void write_cart(uint32_t address, T value);
    template <typename T> void write_save(uint32_t address, T value);
    template <typename T> [[gnu::always_inline]] void write(uint32_t address, T value);
    template <typename T> [[gnu::always_inline]] T read(uint32_t address);
};

// The report line of an access that hit nothing (while TOLVANE_LOG_UNMAPPED is set).
[[gnu::cold]] void bus_log_unmapped(uint32_t address, uint32_t value, bool is_write, uint8_t width);

GbaBus* bus_current();
// Makes `bus` current and lets it use `table` as its wait-state table; a null
// table unbinds it (its own table takes the bound table's contents back).
void bus_bind_current(GbaBus* bus, RuntimeWaits* table);
// The plain memory around `address` the core may fetch opcodes from: the
// work-RAM mirror it lies in, or the cartridge ROM of its window pair while
// no GPIO registers are readable, no mapper or ROM read hook is active and
// (for 0x0C-0x0D) only below the EEPROM window. Empty elsewhere. The region
// says what open-bus reads give while code runs there. Cartridge writes and
// state loads make the core ask again.
void bus_code_region(const GbaBus* bus, uint32_t address, tolvane::RuntimeCodeRegion& region);
// Host memory holding `length` guest bytes at `address`, or null.
uint8_t* bus_host_pointer(GbaBus* bus, uint32_t address, uint32_t length);
bool bus_copy_ram(GbaBus* bus, uint32_t source, uint32_t destination, uint32_t length);

} // namespace gba
