/*
 * Exercises the I/O register block on its own, with no CPU or bus: reads and writes of each width,
 * keys, interrupt flags, halting, the text dump and the saved state. Most tests drive a fresh
 * GbaIo through its write, key or interrupt calls and look at the outcome through reads or public
 * fields. DISPSTAT and VCOUNT take live values once a PPU is attached, and reference point writes
 * leave reload marks in that PPU. Key state comes from two sources that merge in KEYINPUT, and it
 * stays with the running object when a saved state is loaded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/io.hpp"
#include "video/ppu.hpp"

namespace {

using gba::GbaIo;
namespace reg = gba::io_reg;

TEST(IoBlock, PowerOnKeysAndSoundBias) {
    GbaIo io;
    EXPECT_EQ(io.read16(reg::KEYINPUT), 0x03FF);
    EXPECT_EQ(io.read16(reg::SOUNDBIAS), 0x0200);
    // Keys are active low, so the two sources combine by AND and a key held in either one reads as
    // pressed: 0x3FE & 0x3FD = 0x3FC, bits 0 and 1 both down.
    io.set_keys(0x3FE);
    io.set_synthetic_keys(0x3FD);
    EXPECT_EQ(io.read16(reg::KEYINPUT), 0x03FC);
    // Only the ten key bits are kept, so 0xFFFF is stored as 0x3FF and means that no key is held.
    io.set_synthetic_keys(0xFFFF);
    io.set_keys(0xFFFF);
    EXPECT_EQ(io.host_keys, 0x3FF);
    EXPECT_EQ(io.read16(reg::KEYINPUT), 0x03FF);
    io.write16(reg::KEYINPUT, 0);
    io.write8(reg::KEYINPUT + 1, 0);
    EXPECT_EQ(io.read16(reg::KEYINPUT), 0x03FF) << "the guest cannot write KEYINPUT";
}

// KEYCNT bit 14 requests IF bit 12 while the keys selected by bits 0-9
// satisfy bit 15's condition: any of them pressed (0) or all of them (1).
// The request comes when KEYINPUT changes and when KEYCNT is written.
TEST(IoBlock, KeypadInterruptFollowsItsCondition) {
    constexpr uint16_t kKeypad = 0x1000;
    struct Case {
        uint16_t keycnt;
        uint16_t pressed;  // active high
        bool requested;
    };
    const Case cases[] = {
        {0x4003, 0x001, true},    // any of A, B: A
        {0x4003, 0x002, true},    // B
        {0x4003, 0x008, false},   // Start is not selected
        {0x0003, 0x003, false},   // bit 14 clear: never
        {0xC00C, 0x004, false},   // all of Select, Start: Select alone
        {0xC00C, 0x00C, true},
        {0xC00C, 0x00D, true},    // and A beside them
        {0xC3FF, 0x1FF, false},   // all ten but L
        {0xC3FF, 0x3FF, true},
        {0xC000, 0x3FF, false},   // nothing selected requests nothing
        {0x4000, 0x3FF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.keycnt << " " << c.pressed);
        // Each case runs in both orders, because either the key change or the KEYCNT write can be
        // the event that completes the condition.
        GbaIo keys_later, keycnt_later;
        keys_later.write16(reg::KEYCNT, c.keycnt);
        EXPECT_EQ(keys_later.if_flags(), 0u) << "nothing pressed yet";
        // The table lists pressed keys as ones while set_keys takes them as zeros: 0x00C becomes
        // 0x3F3.
        keys_later.set_keys(uint16_t(~c.pressed & 0x3FF));
        EXPECT_EQ(keys_later.if_flags() & kKeypad, c.requested ? kKeypad : 0u) << "at the key change";

        keycnt_later.set_keys(uint16_t(~c.pressed & 0x3FF));
        EXPECT_EQ(keycnt_later.if_flags(), 0u);
        // The low byte alone leaves bit 14 clear, so a request can only come with the second
        // write, which brings bits 14 and 15. The byte path must therefore evaluate the condition
        // on the whole halfword, not on the byte just written.
        keycnt_later.write8(reg::KEYCNT, uint8_t(c.keycnt));
        keycnt_later.write8(reg::KEYCNT + 1, uint8_t(c.keycnt >> 8));
        EXPECT_EQ(keycnt_later.if_flags() & kKeypad, c.requested ? kKeypad : 0u) << "at the KEYCNT write";
        EXPECT_EQ(keycnt_later.read16(reg::KEYCNT), c.keycnt);
    }

    // Acknowledged, it comes again at the next change that keeps the
    // condition (or a KEYCNT write), not while the keys stay as they are;
    // synthetic keys count like the host's.
    GbaIo io;
    // KEYCNT sits in the upper half of the word at KEYINPUT. The zero in the lower half would
    // press every key if it were stored, but KEYINPUT ignores writes.
    io.write32(reg::KEYINPUT, uint32_t(0x4003) << 16);
    io.set_keys(0x3FE);
    io.write16(reg::IF, kKeypad);
    io.set_keys(0x3FE);
    EXPECT_EQ(io.if_flags(), 0u) << "KEYINPUT did not change";
    io.set_synthetic_keys(0x3FC);
    EXPECT_EQ(io.if_flags(), kKeypad) << "B joins A";
    io.write16(reg::IF, kKeypad);
    io.write32(reg::KEYINPUT, uint32_t(0x4003) << 16);
    EXPECT_EQ(io.if_flags(), kKeypad) << "the word write reaches KEYCNT";
    io.write16(reg::IF, kKeypad);
    io.set_synthetic_keys(0x3FF);
    EXPECT_EQ(io.if_flags(), kKeypad) << "B released, A still held";
    io.write16(reg::IF, kKeypad);
    io.set_keys(0x3FF);
    EXPECT_EQ(io.if_flags(), 0u) << "released";

    // A state load restores IF as saved and requests nothing of its own.
    GbaIo saved;
    saved.write16(reg::KEYCNT, 0x4001);
    std::vector<uint8_t> bytes;
    saved.save_state(bytes);
    GbaIo loaded;
    // KEYCNT is still 0 here, so pressing A requests nothing. The load then brings in 0x4001 with
    // A already held: the condition becomes true, yet IF must stay as it was saved.
    loaded.set_keys(0x3FE);
    loaded.load_state({bytes.data(), bytes.size()});
    EXPECT_EQ(loaded.if_flags(), 0u);
    EXPECT_EQ(loaded.read16(reg::KEYINPUT), 0x3FE) << "KEYINPUT follows the host's keys";
}

TEST(IoBlock, LiveDisplayStatusFromPpu) {
    GbaIo io;
    // The high byte 0xA0 is the compare line, 160, and 0x38 sets enable bits 3 to 5. Status bits 0
    // to 2 are not part of the stored value.
    io.write16(reg::DISPSTAT, 0xA038);  // compare 160, all three interrupt enables
    EXPECT_EQ(io.read16(reg::VCOUNT), 0) << "no PPU: VCOUNT reads 0";
    io.regs[reg::VCOUNT] = 0x55;
    EXPECT_EQ(io.read8(reg::VCOUNT), 0x55) << "no PPU: a byte read returns the stored byte";

    auto ppu = std::make_unique<gba::GbaPpu>();
    // GbaIo gets a plain pointer; the unique_ptr remains the owner.
    io.ppu = ppu.get();
    ppu->line = 160;
    ppu->vcount = 160;
    ppu->dot = 10;
    EXPECT_EQ(io.read16(reg::DISPSTAT), 0xA038 | 0x5);
    EXPECT_EQ(io.read8(reg::DISPSTAT), 0x38 | 0x5);
    EXPECT_EQ(io.read16(reg::VCOUNT), 160);
    EXPECT_EQ(io.read32(reg::DISPSTAT), 0xA03Du | (160u << 16));
    ppu->line = ppu->vcount = 12;
    ppu->dot = 252;
    EXPECT_EQ(io.read16(reg::DISPSTAT), 0xA038 | 0x2);
    EXPECT_EQ(io.dispstat(), 0xA038) << "the scheduler reads the stored word";
}

TEST(IoBlock, ReferencePointWritesMarkPpuLatchesForReload) {
    GbaIo io;
    auto ppu = std::make_unique<gba::GbaPpu>();
    io.ppu = ppu.get();
    io.write32(0x028, 0x100);  // BG2X
    EXPECT_TRUE(ppu->bg2_latch.x_reload);
    EXPECT_FALSE(ppu->bg2_latch.y_reload);
    // One byte anywhere in the register is enough to mark the reload, even the last of its four.
    io.write8(0x02F, 0);       // BG2Y, top byte
    EXPECT_TRUE(ppu->bg2_latch.y_reload);
    io.write16(0x03C, 0);      // BG3Y
    EXPECT_TRUE(ppu->bg3_latch.y_reload);
    EXPECT_FALSE(ppu->bg3_latch.x_reload);
    io.write16(0x020, 0x100);  // BG2PA: no reload
    EXPECT_EQ(io.read16(0x020), 0x100);
}

TEST(IoBlock, InterruptAcknowledgeAndPending) {
    GbaIo io;
    io.raise_irq(0x0107);
    // Writing ones to IF clears those bits and leaves the others: 0x0107 without 0x0005 is 0x0102.
    // The byte write below reaches only bits 8 to 15, so it removes 0x0100 and bit 1 survives.
    io.write16(reg::IF, 0x0005);
    EXPECT_EQ(io.if_flags(), 0x0102);
    io.write8(reg::IF + 1, 0x01);
    EXPECT_EQ(io.if_flags(), 0x0002);
    // An interrupt is pending only when IE and IF share a set bit and IME is on, so the matching
    // bit alone is not enough yet.
    io.write16(reg::IE, 0x0002);
    EXPECT_FALSE(io.irq_pending()) << "IME off";
    io.write16(reg::IME, 1);
    EXPECT_TRUE(io.irq_pending());
    io.write32(reg::IE, 0xFFFF0004);  // IE = 4, IF acknowledged whole
    EXPECT_EQ(io.if_flags(), 0u);
    EXPECT_FALSE(io.irq_pending());
}

TEST(IoBlock, WriteMasks) {
    struct Case { const char* what; int width; uint32_t offset; uint32_t value; uint32_t read_offset; uint16_t expected; };
    // Each row writes one value at the given width and reads a halfword back, from another offset
    // where the upper half matters. 0xFFFF becomes 0xFFF8 in DISPSTAT because bits 0 to 2 are
    // status, and 0x77FF in SOUNDCNT_H because bits 11 and 15 do not read back. The byte and word
    // rows check that those paths apply their own masks.
    const Case cases[] = {
        {"DISPSTAT keeps status bits", 2, reg::DISPSTAT, 0xFFFF, reg::DISPSTAT, 0xFFF8},
        {"DISPSTAT byte stored whole", 1, reg::DISPSTAT, 0xFF, reg::DISPSTAT, 0x00FF},
        {"VCOUNT ignored", 2, reg::VCOUNT, 0x1234, reg::VCOUNT, 0},
        {"SOUNDCNT_H FIFO resets", 2, reg::SOUNDCNT_H, 0xFFFF, reg::SOUNDCNT_H, 0x77FF},
        {"SOUNDCNT_H through word", 4, reg::SOUNDCNT_L, 0xFFFF1234, reg::SOUNDCNT_H, 0x77FF},
        {"POSTFLG bit 0", 1, reg::POSTFLG, 0xFF, reg::POSTFLG, 0x0001},
        {"WAITCNT stored", 2, reg::WAITCNT, 0xE717, reg::WAITCNT, 0xE717},
        {"KEYCNT storage", 2, reg::KEYCNT, 0xC3FF, reg::KEYCNT, 0xC3FF},
        {"BG2X", 4, 0x028, 0x0FFFFFFF, 0x02A, 0x0FFF},
    };
    for (const auto& c : cases) {
        GbaIo io;
        if (c.width == 1) io.write8(c.offset, uint8_t(c.value));
        else if (c.width == 2) io.write16(c.offset, uint16_t(c.value));
        else io.write32(c.offset, c.value);
        EXPECT_EQ(io.read16(c.read_offset), c.expected) << c.what;
    }
}

TEST(IoBlock, HaltOnlyByByteWrite) {
    GbaIo io;
    // The halfword covers POSTFLG and HALTCNT, so 0x80 lands in the HALTCNT byte and is stored,
    // but it does not halt. Only the byte write further down does.
    io.write16(reg::POSTFLG, 0x8000);
    EXPECT_FALSE(io.halted);
    EXPECT_EQ(io.regs[reg::HALTCNT], 0x80);
    io.write8(reg::HALTCNT, 0x80);
    EXPECT_TRUE(io.halted);
}

TEST(IoBlock, AccessesBeyondTheImageAreUnhandled) {
    GbaIo io;
    io.regs[0x3FF] = 0x77;
    EXPECT_EQ(io.read8(0x3FF), 0x77);
    EXPECT_EQ(io.io_unhandled, 0u);
    // An access that starts inside the image but runs past 0x3FF is refused whole: a word at 0x3FD
    // would need bytes up to 0x400. Two such reads and the three writes below make the count of 5.
    EXPECT_EQ(io.read16(0x3FF), 0);
    EXPECT_EQ(io.read32(0x3FD), 0u);
    io.write8(0x400, 1);
    io.write16(0x3FF, 1);
    io.write32(0x3FE, 1);
    io.write8(0x410, 1);  // debug port: not unhandled
    EXPECT_EQ(io.io_unhandled, 5u);
    // The refused halfword and word writes did not store even the part that would have fitted.
    EXPECT_EQ(io.regs[0x3FF], 0x77);
}

TEST(IoBlock, DumpText) {
    GbaIo io;
    io.write16(reg::IE, 0x0001);
    io.write16(reg::IME, 1);
    char text[1024];
    int length = io.dump_text(text, sizeof text);
    std::string dump(text, size_t(length));
    // A result of 0 from rfind with start position 0 means the dump begins with this text; later
    // fields are left open.
    EXPECT_EQ(dump.rfind("ie 0001 if 0000 ime 1 dispstat 0000 waitcnt 0000 halted 0 t0_cnt 0000 t0_rld 0000", 0), 0u)
        << dump;
    EXPECT_EQ(dump.back(), '\n');
    char small[16];
    // A short buffer still yields a length of at least its own size, so a caller can detect the
    // cut. The 16 bytes then hold 15 characters and the terminator.
    EXPECT_GE(io.dump_text(small, sizeof small), 16);
    EXPECT_EQ(std::string(small), "ie 0001 if 0000");
}

TEST(IoSnapshot, RoundTripAndChecks) {
    GbaIo a;
    for (uint32_t i = 0; i < GbaIo::kSize; ++i) a.regs[i] = uint8_t(i * 13);
    a.halted = true;
    a.io_unhandled = 9;
    for (int n = 0; n < 4; ++n) {
        // Each field and channel gets its own value, so a field saved in the wrong place or a
        // mixed-up channel shows after the load.
        a.dma_runs[n] = 100 + n;
        a.dma_units[n] = 200 + n;
        a.timer_reload[n] = uint16_t(0x1000 + n);
        a.timer_counter[n] = uint16_t(0x2000 + n);
        a.timer_control[n] = uint16_t(0x80 + n);
        a.timer_accum[n] = 10u + n;
        a.dma_source[n] = 0x02000000u + n;
        a.dma_dest[n] = 0x06000000u + n;
        a.dma_busy[n] = 300u + n;
    }
    a.dma_stall_cycles = 77;
    std::vector<uint8_t> bytes;
    a.save_state(bytes);
    ASSERT_EQ(bytes.size(), GbaIo::kStateSize);

    GbaIo b;
    b.set_keys(0x3F0);
    std::string error;
    ASSERT_TRUE(b.check_state({bytes.data(), bytes.size()}, error)) << error;
    b.load_state({bytes.data(), bytes.size()});
    std::vector<uint8_t> again;
    b.save_state(again);
    // The register image starts the payload, so register offsets index it directly. KEYINPUT is
    // copied across before comparing because b reports its own keys, 0x3F0, rather than the saved
    // ones.
    again[reg::KEYINPUT] = bytes[reg::KEYINPUT];
    again[reg::KEYINPUT + 1] = bytes[reg::KEYINPUT + 1];
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(b.read16(reg::KEYINPUT), 0x03F0) << "KEYINPUT keeps following the host's keys";
    EXPECT_TRUE(b.halted);
    EXPECT_EQ(b.timer_accum[3], 13u);
    EXPECT_EQ(b.dma_busy[3], 303u);
    EXPECT_EQ(b.dma_stall_cycles, 77u);

    GbaIo c;
    // Exactly two lengths are accepted, so the sizes on either side of both are tried, along with
    // an empty payload and the bare register image.
    for (size_t size : {size_t(0), size_t(1024), GbaIo::kLegacyStateSize - 1, GbaIo::kLegacyStateSize + 1,
                        GbaIo::kStateSize - 1, GbaIo::kStateSize + 1}) {
        std::vector<uint8_t> cut(bytes);
        cut.resize(size);
        EXPECT_FALSE(c.check_state({cut.data(), cut.size()}, error)) << size;
        EXPECT_EQ(error, "payload is " + std::to_string(size) + " bytes, expected " + std::to_string(GbaIo::kStateSize) +
                             " (or " + std::to_string(GbaIo::kLegacyStateSize) + ")");
    }
    auto bad = bytes;
    // The byte right after the 1024 register bytes is the halted flag; 2 is refused, while the 1
    // saved from a loads.
    bad[1024] = 2;
    EXPECT_FALSE(c.check_state({bad.data(), bad.size()}, error));
    EXPECT_EQ(error, "invalid halted flag");
    // The DMA backlog is at most what four transfers could owe.
    for (size_t field = 0; field < 5; ++field) {
        auto backlog = bytes;
        // The newer layout appends five 32-bit words to the earlier one. Setting the top byte of
        // one to 0x10 makes it at least 0x10000000, far beyond the permitted backlog.
        backlog[GbaIo::kLegacyStateSize + 4 * field + 3] = 0x10;
        EXPECT_FALSE(c.check_state({backlog.data(), backlog.size()}, error)) << field;
        EXPECT_EQ(error, "invalid DMA backlog");
    }
    // A state of the earlier layout owes the engine nothing.
    std::vector<uint8_t> legacy(bytes.begin(), bytes.begin() + GbaIo::kLegacyStateSize);
    ASSERT_TRUE(c.check_state({legacy.data(), legacy.size()}, error)) << error;
    c.load_state({legacy.data(), legacy.size()});
    EXPECT_EQ(c.dma_busy[3], 0u);
    EXPECT_EQ(c.dma_stall_cycles, 0u);
    EXPECT_EQ(c.dma_dest[3], 0x06000003u);
    // A good payload still loads after the refusals.
    ASSERT_TRUE(c.check_state({bytes.data(), bytes.size()}, error)) << error;
    c.load_state({bytes.data(), bytes.size()});
    EXPECT_TRUE(c.halted);
    EXPECT_EQ(c.timer_accum[3], 13u);
}

TEST(IoSnapshot, ShortPayloadLoadsZerosForMissingFields) {
    GbaIo a;
    a.timer_reload[0] = 5;
    a.regs[0x10] = 0x42;
    std::vector<uint8_t> bytes;
    a.save_state(bytes);
    bytes.resize(1024);
    GbaIo b;
    // Values other than zero are set first, so the zeros checked below must have come from the
    // load itself.
    b.timer_reload[0] = 7;
    b.halted = true;
    // This overload takes a reader and does not refuse the short payload: the registers load from
    // the 1024 bytes present, and the fields past the end become zero.
    tolvane::SectionReader in(bytes.data(), bytes.size());
    b.load_state(in);
    EXPECT_EQ(b.regs[0x10], 0x42);
    EXPECT_FALSE(b.halted);
    EXPECT_EQ(b.timer_reload[0], 0);
}

} // namespace
