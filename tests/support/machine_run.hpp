#pragma once
// A whole machine wired the way a session wires it (BIOS image, cartridge,
// save media from the ROM's signature, PPU, runtime attachment, BIOS
// service emulation, the miss path and the HLE boot), run on the forced interpreter the
// way the run loop runs it. Header-only so it links with the test's own
// libraries.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/bios_image.hpp"
#include "machine/bios_services.hpp"
#include "machine/bus.hpp"
#include "machine/device_scheduler.hpp"
#include "machine/save_config.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/trace.hpp"
#include "selfheal/self_heal.hpp"
#include "video/ppu.hpp"

namespace test_support {

class MachineRun {
public:
    MachineRun() = default;
    MachineRun(const MachineRun&) = delete;
    MachineRun& operator=(const MachineRun&) = delete;
    ~MachineRun() {
        if (!attached_) return;
        runtime_arm_detach_bus();
        runtime_attach_ppu(nullptr);
        runtime_attach_bus(nullptr);
        gba::bios_set_mode(0);
        g_force_interp = false;
    }

    // Builds and boots the machine; false with *error set when the BIOS
    // image or the save configuration is unusable.
    bool boot(std::vector<uint8_t> rom_bytes, const std::string& bios_path, std::string* error) {
        rom = std::move(rom_bytes);
        if (!bios.load_file(bios_path, "", error)) return false;
        bus = std::make_unique<gba::GbaBus>();
        ppu = std::make_unique<gba::GbaPpu>();
        bus->bios = &bios;
        bus->rom_data = rom.data();
        bus->rom_size = rom.size();
        gba::matrix_mapper_reset(bus->matrix, rom.data(), rom.size());
        bus->io.ppu = ppu.get();
        bus->io.bus = bus.get();

        save_type = gba::detect_save_type_checked(rom.data(), rom.size(), nullptr, nullptr);
        gba::SaveConfig config;
        if (!gba::resolve_save_config(save_type, std::nullopt, 0, nullptr, &config, error)) return false;
        gba::configure_save_media(bus->save_media, config);

        runtime_attach_bus(bus.get());
        runtime_attach_ppu(ppu.get());
        runtime_arm_attach_bus();
        self_heal_install_runtime_port();
        attached_ = true;
        runtime_trace_init();
        g_cpu = GbaCpuState{};
        gba::bios_set_mode(1);
        gba::bios_hle_reset(0x08000000);
        g_force_interp = true;
        return true;
    }

    // One turn of the run loop: while halted the clock moves to the next
    // device event, otherwise one instruction runs on the interpreter.
    // A frame handed to the loop from inside a handler unwinds to here.
    void step() {
        try {
            if (bus->io.halted) runtime_tick(runtime_device_event_distance(bus.get(), ppu.get()));
            else runtime_force_interp_step();
        } catch (const tolvane::RuntimeDispatchYield&) {
            runtime_yield_reached_loop();
        }
    }

    // Runs until `frames` more frames have completed.
    void run_frames(uint64_t frames) {
        const uint64_t target = ppu->frame_count + frames;
        while (ppu->frame_count < target) step();
    }

    // Console pixel (x, y) of the front buffer as 0xRRGGBB.
    uint32_t pixel(uint32_t x, uint32_t y) const {
        const uint8_t* p = ppu->front_buffer() +
                           (size_t(ppu->margin_top() + y) * ppu->frame_width() + ppu->margin_left() + x) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    // The 240x160 picture as tightly packed RGB24 rows.
    std::vector<uint8_t> picture() const {
        std::vector<uint8_t> out(size_t(gba::GbaPpu::kNativeWidth) * gba::GbaPpu::kNativeHeight * 3);
        for (uint32_t y = 0; y < gba::GbaPpu::kNativeHeight; ++y) {
            for (uint32_t x = 0; x < gba::GbaPpu::kNativeWidth; ++x) {
                const uint32_t rgb = pixel(x, y);
                uint8_t* d = &out[(size_t(y) * gba::GbaPpu::kNativeWidth + x) * 3];
                d[0] = uint8_t(rgb >> 16);
                d[1] = uint8_t(rgb >> 8);
                d[2] = uint8_t(rgb);
            }
        }
        return out;
    }

    std::vector<uint8_t> rom;
    gba::GbaBiosImage bios;
    std::unique_ptr<gba::GbaBus> bus;
    std::unique_ptr<gba::GbaPpu> ppu;
    int32_t save_type = gba::kSaveNone;

private:
    bool attached_ = false;
};

} // namespace test_support
