// The batched runs' video-memory stores and cartridge-ROM blocks against the
// ordinary form's accesses through the bus: the same memory, page marks,
// record of the instruction, side-effect count and cycles, and a refusal
// wherever the bus's own rules (a wrap, VRAM's empty top, the GPIO port's
// registers, an address outside the area) would differ from a plain copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/bus.hpp"
#include "machine/device_scheduler.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fast_paths.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/wait_states.hpp"

namespace {

constexpr uint32_t kPc = 0x08000234;

class BatchedRuns : public ::testing::Test {
protected:
    void SetUp() override {
        rom.assign(0x1000, 0);
        for (uint32_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 13 + 1);
        bus.rom_data = rom.data();
        bus.rom_size = rom.size();
        gba::matrix_mapper_reset(bus.matrix, rom.data(), rom.size());
        runtime_attach_bus(&bus);
        runtime_arm_attach_bus();
        bus.write16(0x04000204, 0x4317);
    }
    void TearDown() override {
        runtime_arm_detach_bus();
        runtime_attach_bus(nullptr);
    }
    // Palette RAM, VRAM, OAM, the page marks, the bus's record and the count.
    std::vector<uint8_t> state() const {
        std::vector<uint8_t> out(bus.palette, bus.palette + sizeof bus.palette);
        out.insert(out.end(), bus.vram, bus.vram + sizeof bus.vram);
        out.insert(out.end(), bus.oam, bus.oam + sizeof bus.oam);
        out.insert(out.end(), bus.video_marks.pages, bus.video_marks.pages + sizeof bus.video_marks.pages);
        const tolvane::RuntimeMachinePort& port = tolvane::runtime_machine();
        for (const uint32_t v : {port.exec_pc, uint32_t(port.exec_thumb), uint32_t(port.bios_readable)})
            out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        for (int i = 0; i < 8; ++i) out.push_back(uint8_t(g_runtime_side_effects >> (8 * i)));
        return out;
    }
    void reset() {
        for (uint32_t i = 0; i < sizeof bus.vram; ++i) bus.vram[i] = uint8_t(i * 7);
        for (uint32_t i = 0; i < sizeof bus.palette; ++i) bus.palette[i] = bus.oam[i] = uint8_t(i * 3);
        std::memset(bus.video_marks.pages, 0, sizeof bus.video_marks.pages);
        tolvane::runtime_machine().exec_pc = 0;
        g_runtime_side_effects = 0;
        g_cpu.R[15] = 0x0BAD0000;
        g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    }
    std::vector<uint8_t> rom;
    gba::GbaBus bus;
};

// The bus's store of a Thumb instruction at kPc, as the ordinary form makes it.
void ordinary_store(uint32_t width, uint32_t address, uint32_t value) {
    g_cpu.R[15] = kPc;
    if (width == 4) bus_write_u32(address, value);
    else if (width == 2) bus_write_u16(address, value);
    else bus_write_u8(address, value);
}

TEST_F(BatchedRuns, StoresLeaveWhatTheBusLeaves) {
    for (const uint32_t address : {0x05000002u, 0x050003FCu, 0x06000400u, 0x06017FFCu, 0x06018010u, 0x0601FFFEu,
                                   0x0603FFFEu, 0x07000104u, 0x070003FEu})
        for (const uint32_t width : {1u, 2u, 4u}) {
            const uint32_t at = address & ~(width - 1);
            SCOPED_TRACE(testing::Message() << std::hex << at << " width " << width);
            reset();
            ordinary_store(width, at, 0xA1B2C3D4u & (width == 4 ? ~0u : (1u << (8 * width)) - 1));
            const std::vector<uint8_t> expected = state();
            reset();
            uint32_t cycles = 0;
            const uint32_t value = 0xA1B2C3D4u & (width == 4 ? ~0u : (1u << (8 * width)) - 1);
            const bool taken = width == 4   ? runtime_batch_video_u32(at, value, kPc, 1, &cycles)
                               : width == 2 ? runtime_batch_video_u16(at, value, kPc, 1, &cycles)
                                            : runtime_batch_video_u8(at, value, kPc, 1, &cycles);
            ASSERT_TRUE(taken);
            EXPECT_EQ(state(), expected);
            EXPECT_EQ(cycles, uint32_t(wait_table_lookup(g_runtime_waits, at, uint8_t(width), false)));
        }
    uint32_t cycles = 0;
    for (const uint32_t outside : {0x04000000u, 0x08000000u, 0x02000000u})
        EXPECT_FALSE(runtime_batch_video_u32(outside, 1, kPc, 1, &cycles)) << std::hex << outside;
}

TEST_F(BatchedRuns, BlocksAreTakenWholeWithinOneArea) {
    const struct {
        uint32_t address, count;
        bool taken;
    } cases[] = {
        {0x06000000u, 4, true},  {0x060003F8u, 4, true},   // across a VRAM page
        {0x06017FF0u, 4, true},  {0x06017FF8u, 4, false},  // into VRAM's empty top
        {0x0601FFF8u, 4, false}, {0x06020010u, 2, true},   // a mirror
        {0x050003F0u, 4, true},  {0x050003F8u, 4, false},  // palette RAM wraps
        {0x07000000u, 16, true}, {0x04000000u, 1, false},  {0x03000000u, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " x" << std::dec << c.count);
        reset();
        for (uint32_t i = 0; i < c.count; ++i) ordinary_store(4, c.address + 4 * i, 0x01010101u * (i + 1));
        const std::vector<uint8_t> expected = state();
        reset();
        uint32_t cycles = 0;
        uint8_t* p = runtime_batch_video_block(c.address, c.count, kPc, 1, &cycles);
        ASSERT_EQ(p != nullptr, c.taken);
        if (!p) continue;
        for (uint32_t i = 0; i < c.count; ++i) runtime_batch_block_put(p + 4 * i, 0x01010101u * (i + 1));
        EXPECT_EQ(state(), expected);
        EXPECT_EQ(cycles, uint32_t(wait_table_lookup(g_runtime_waits, c.address, 4, false) +
                                   (c.count - 1) * wait_table_lookup(g_runtime_waits, c.address, 4, true)));
    }
}

TEST_F(BatchedRuns, RomBlocksReadTheImageClearOfTheGpioPort) {
    const struct {
        uint32_t address, count;
        bool taken;
    } cases[] = {
        {0x08000100u, 4, true}, {0x0A000200u, 8, true}, {0x080000B0u, 4, true},  // ends at the port
        {0x080000B4u, 4, false}, {0x080000BCu, 6, false}, {0x080000C8u, 2, false}, {0x080000CCu, 2, true},
        {0x08000FF8u, 4, false},  // past the image
        {0x02000000u, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " x" << std::dec << c.count);
        reset();
        uint32_t cycles = 0;
        const uint8_t* p = runtime_batch_rom_block(c.address, c.count, kPc, 1, &cycles);
        ASSERT_EQ(p != nullptr, c.taken);
        if (!p) continue;
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(runtime_batch_block_get(p + 4 * i), bus.read32(c.address + 4 * i)) << i;
        EXPECT_EQ(tolvane::runtime_machine().exec_pc, kPc);
        EXPECT_EQ(g_runtime_side_effects, 0u);
        EXPECT_EQ(cycles, uint32_t(wait_table_lookup(g_runtime_waits, c.address, 4, false) +
                                   (c.count - 1) * wait_table_lookup(g_runtime_waits, c.address, 4, true)));
    }
}

// A batched run's code test against the bytes in work RAM: every length a run
// has (the 8-byte words and the 2- and 4-byte tails, past the 64 bytes
// compared inline), a change of any one byte seen, and the same answer where
// the bytes are not in place (the area's end) and the view is asked.
TEST_F(BatchedRuns, WorkRamCodeRunsSeeEveryChangedByte) {
    std::vector<char> code(96);
    for (size_t i = 0; i < code.size(); ++i) code[i] = char(i * 29 + 5);
    for (const uint32_t base : {0x03001000u, 0x02020002u})
        for (const uint32_t bytes : {2u, 4u, 6u, 8u, 12u, 14u, 40u, 62u, 64u, 66u, 96u}) {
            SCOPED_TRACE(testing::Message() << std::hex << base << std::dec << " bytes " << bytes);
            for (uint32_t i = 0; i < bytes; ++i) bus.write8(base + i, uint8_t(code[i]));
            EXPECT_TRUE(runtime_code_run_is(base, code.data(), bytes, 2));
            for (uint32_t i = 0; i < bytes; ++i) {
                bus.write8(base + i, uint8_t(code[i] ^ 0x10));
                EXPECT_FALSE(runtime_code_run_is(base, code.data(), bytes, 2)) << "byte " << i;
                bus.write8(base + i, uint8_t(code[i]));
            }
        }
    // The last word of IWRAM and one past it (a mirror: the view answers).
    for (uint32_t i = 0; i < 4; ++i) bus.write8(0x03007FFCu + i, uint8_t(code[i]));
    EXPECT_TRUE(runtime_code_run_is(0x03007FFCu, code.data(), 4, 4));
    EXPECT_FALSE(runtime_code_run_is(0x03007FFCu, code.data() + 1, 4, 4));
    for (uint32_t i = 0; i < 4; ++i) bus.write8(0x03000000u + i, uint8_t(code[4 + i]));
    EXPECT_TRUE(runtime_code_run_is(0x03007FFCu, code.data(), 8, 4));
    bus.write8(0x03000002u, uint8_t(code[6] ^ 1));
    EXPECT_FALSE(runtime_code_run_is(0x03007FFCu, code.data(), 8, 4));
}

}  // namespace
