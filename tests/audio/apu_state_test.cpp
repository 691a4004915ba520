// The sound unit's AUD0 snapshot section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/apu_driver.hpp"

using apu_test::pop_all;
using apu_test::power_on;
using apu_test::run_cycles;

namespace {

// A unit with every channel, both FIFOs and a part-computed block.
void make_busy(gba::GbaApu& apu) {
    // Bias value 0x4200 gives 256 cycles a sample, so a block of 1,024 cycles holds 4 samples. The
    // sample counts expected in the tests below rest on this.
    power_on(apu, 0x4200);
    apu.write8(0x81, 0xFF);
    apu.write16(0x60, 0x0017);
    apu.write16(0x62, 0xF381);
    apu.write16(0x64, 0xC600);
    apu.write16(0x68, 0xA7C0);
    apu.write16(0x6C, 0x8700);
    // Wave RAM is filled before 0x70 is written. The bytes land in the bank that is not selected
    // for playing, here the second, so byte 1 (0x11) is found at kWaveRam + 17 in the payload.
    for (uint32_t i = 0; i < 16; ++i) apu.write8(0x90 + i, uint8_t(i * 17));
    apu.write16(0x70, 0x00A0);
    apu.write16(0x72, 0x2080);
    apu.write16(0x74, 0x8500);
    apu.write16(0x78, 0xF100);
    apu.write16(0x7C, 0x8022);
    apu.write16(0x82, 0x730E);          // A on timer 0, B on timer 1, both at 100 %
    // Timer 0 overflows five times below and each overflow uses one byte. The first loads a word
    // and the fifth loads the next, so 4 of these 6 words stay queued. FIFO B gets 3 words and one
    // overflow, which leaves 2.
    for (uint32_t i = 0; i < 6; ++i) apu.write32(0xA0, 0x10203040u + i);
    for (uint32_t i = 0; i < 3; ++i) apu.write32(0xA4, 0xF0E0D0C0u - i);
    run_cycles(apu, 30 * 1024);
    for (int i = 0; i < 5; ++i) apu.on_timer_overflow(0);
    apu.on_timer_overflow(1);
    // 800 / 256 gives three whole samples, one short of a full block. Changing this count changes
    // the block position of 3 that later tests expect.
    run_cycles(apu, 800);                // mid-block
    apu.write8(0x80, 0x75);              // catches up: samples 0..2 of the block exist
}

// Returns the whole payload, so two units can be compared byte for byte, including state that has
// no accessor.
std::vector<uint8_t> saved(const gba::GbaApu& apu) {
    std::vector<uint8_t> out;
    apu.save_state(out);
    return out;
}

// The reader is built on a pointer into `bytes`, so the vector must stay alive while it is read. A
// temporary is enough within one full expression, as in copy.load_state(reader(saved(apu))).
tolvane::SectionReader reader(const std::vector<uint8_t>& bytes) {
    return tolvane::SectionReader(bytes.data(), bytes.size());
}

// Builds the value from the lowest byte up: bytes 0x00, 0x42 give 0x4200. at() throws past the
// end, so a wrong offset fails the test instead of reading stray memory.
uint64_t get(const std::vector<uint8_t>& bytes, size_t offset, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= uint64_t(bytes.at(offset + i)) << (8 * i);
    return v;
}

// The inverse of get: bytes of `value` above `width` are dropped and the payload keeps its size.
void put(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.at(offset + i) = uint8_t(value >> (8 * i));
}

// Payload offsets.
constexpr size_t kSquare2 = 36, kWave = 64, kNoise = 88, kMixer = 144, kFifoA = 156, kFifoB = 216;
// The ring's samples lie between its length and its write index: 294 + 4 + 16384 * 2 = 33066.
// Inserting a field moves every offset after it, so these constants and the expected size must
// change together.
constexpr size_t kWaveRam = 112, kDirect = 276, kBias = 284, kCyclesPerSample = 286, kBlockCounter = 290, kRingLength = 294;
constexpr size_t kRingWrite = 33066, kRingRead = 33074, kBlockPosition = 33122;

} // namespace

// Checks the layout first, then the round trip. A round trip alone would also pass if save and
// load both moved a field to the same wrong place.
TEST(ApuState, PayloadSizeAndRoundTrip) {
    gba::GbaApu apu;
    make_busy(apu);
    const auto bytes = saved(apu);
    ASSERT_EQ(bytes.size(), 33126u);
    ASSERT_EQ(bytes.size(), gba::GbaApu::kStateSize);
    // Fields at their fixed offsets, little-endian.
    EXPECT_EQ(get(bytes, 8, 2), apu.square1.frequency);
    EXPECT_EQ(get(bytes, 28, 1), 7u);                          // sweep shift
    // The low byte written to 0x68 was 0xC0, and its top two bits are the duty: 0xC0 >> 6 = 3.
    EXPECT_EQ(get(bytes, kSquare2 + 1, 1), 3u);                // duty
    // 0x8500 was written to 0x74, but only its low 11 bits are the frequency, which leaves 0x500.
    EXPECT_EQ(get(bytes, kWave + 10, 2), 0x500u);
    EXPECT_EQ(get(bytes, kWave + 16, 4), apu.wave.position);
    EXPECT_EQ(get(bytes, kNoise + 10, 2), apu.noise.lfsr);
    EXPECT_EQ(get(bytes, kWaveRam + 17, 1), 0x11u);
    EXPECT_EQ(get(bytes, kMixer + 1, 1), 7u);                  // PSG left volume
    EXPECT_EQ(get(bytes, kFifoA + 34, 1), 4u);                 // count
    EXPECT_EQ(get(bytes, kFifoA + 36, 4), apu.fifo_state(0).shift_word);
    EXPECT_EQ(get(bytes, kFifoB + 34, 1), 2u);
    EXPECT_EQ(get(bytes, kDirect + 6, 1), 1u);                 // FIFO B timer
    EXPECT_EQ(get(bytes, kBias, 2), 0x4200u);
    EXPECT_EQ(get(bytes, kCyclesPerSample, 4), 256u);
    EXPECT_EQ(get(bytes, kBlockCounter, 4), apu.cycle_accumulator());
    EXPECT_EQ(get(bytes, kRingLength, 4), 16384u);
    EXPECT_EQ(get(bytes, kRingWrite + 16, 8), apu.samples_generated());
    EXPECT_EQ(get(bytes, kBlockPosition, 4), 3u);

    gba::GbaApu copy;
    std::string error;
    ASSERT_TRUE(copy.check_state(reader(bytes), error)) << error;
    copy.load_state(reader(bytes));
    // Saving the copy again covers the whole payload, also the parts that the accessor checks
    // below do not reach.
    EXPECT_EQ(saved(copy), bytes);
    EXPECT_EQ(copy.square1.frequency, apu.square1.frequency);
    EXPECT_EQ(copy.fifo_state(0).count, apu.fifo_state(0).count);
    EXPECT_EQ(copy.fifo_state(1).shift_word, apu.fifo_state(1).shift_word);
    EXPECT_EQ(copy.block_position(), 3u);
}

// Both units get the same cycles and overflows after the load, so a difference in the output means
// that some state was not carried over.
TEST(ApuState, LoadedUnitPlaysOnLikeTheOriginal) {
    gba::GbaApu apu;
    make_busy(apu);
    gba::GbaApu copy;
    copy.load_state(reader(saved(apu)));
    for (int step = 0; step < 40; ++step) {
        run_cycles(apu, 777);
        run_cycles(copy, 777);
        // Steps 0, 7, 14, 21, 28 and 35 overflow timer 0. With the five in make_busy that makes 11
        // bytes, so playback finishes the restored shift word and goes on into the queued words.
        if (step % 7 == 0) { apu.on_timer_overflow(0); copy.on_timer_overflow(0); }
    }
    // 20,000 exceeds the ring's 16,384 samples, so one drain is enough to empty it.
    std::vector<int16_t> a(20000), b(20000);
    const size_t na = apu.drain_samples(a.data(), a.size());
    const size_t nb = copy.drain_samples(b.data(), b.size());
    ASSERT_EQ(na, nb);
    a.resize(na);
    b.resize(nb);
    EXPECT_EQ(a, b);
    // The states must still agree after the drain, which also compares the ring indices.
    EXPECT_EQ(saved(apu), saved(copy));
}

TEST(ApuState, RestoredSamplesAreNotHandedToTheHostAgain) {
    gba::GbaApu apu;
    make_busy(apu);
    uint32_t rate = 0;
    const size_t unread = pop_all(apu, rate).size();
    ASSERT_GT(unread, 0u);
    run_cycles(apu, 5 * 1024);           // some unread samples and a part block
    // Stores the value that is already there. The write is made for its side effect: the unit
    // computes the samples due so far, so the save holds 3 samples of the current block.
    apu.write8(0x81, 0xFF);
    const auto bytes = saved(apu);
    std::string error;
    ASSERT_TRUE(apu.check_state(reader(bytes), error)) << error;
    apu.load_state(reader(bytes));
    int16_t buf[64];
    EXPECT_EQ(apu.pop_samples(buf, 64, rate), 0u) << "the ring's samples were offered before";
    // Runs exactly to the end of the block that was in progress at the save.
    run_cycles(apu, apu.cycles_to_block());
    // Of the block in progress at the save only what was computed after the load plays.
    const size_t after_save = apu.samples_per_block() - 3;
    // 4 samples a block less the 3 computed before the save leaves 1.
    EXPECT_EQ(apu.pop_samples(buf, 64, rate), after_save);
    EXPECT_EQ(rate, 65536u);
    run_cycles(apu, 1024);
    // The next block starts after the load, so all 4 of its samples are offered.
    EXPECT_EQ(apu.pop_samples(buf, 64, rate), 4u);
}

// Any nonzero flag byte loads as 1, and check_state accepts it. Numeric fields such as the volume
// code keep their value.
TEST(ApuState, FlagBytesAreNormalised) {
    gba::GbaApu apu;
    auto bytes = saved(apu);
    put(bytes, kMixer, 0x02, 1);                      // master enable
    put(bytes, kMixer + 3, 0x80, 1);                  // square 1 left
    put(bytes, kDirect + 2, 0x05, 1);                 // FIFO A timer
    put(bytes, kMixer + 11, 0x03, 1);                 // PSG volume code: taken as stored
    gba::GbaApu copy;
    std::string error;
    ASSERT_TRUE(copy.check_state(reader(bytes), error)) << error;
    copy.load_state(reader(bytes));
    EXPECT_EQ(copy.master_enable, 1);
    EXPECT_EQ(copy.side_enable[gba::square1_left], 1);
    EXPECT_EQ(copy.direct_a.timer, 1);
    EXPECT_EQ(copy.psg_volume_code, 3);
}

TEST(ApuState, StateAfterAMidBlockRateDropIsAccepted) {
    gba::GbaApu apu;
    // 0xC000 gives 64 cycles a sample and blocks of 16, so 899 cycles compute 14 samples (14 * 64
    // = 896).
    power_on(apu, 0xC000);
    run_cycles(apu, 899);
    apu.write16(0x88, 0x0000);           // 14 samples computed, blocks of 2 from now on
    ASSERT_EQ(apu.block_position(), 14u);
    const auto bytes = saved(apu);
    gba::GbaApu copy;
    std::string error;
    // Position 14 is beyond the new block size of 2, so the check must allow for the largest
    // block, 16 samples, and not the current rate's. The next test shows 17 refused.
    EXPECT_TRUE(copy.check_state(reader(bytes), error)) << error;
}

// Each case damages one field of a payload that is otherwise good, so the message must come from
// that field's check.
TEST(ApuState, RefusedPayloadsAreNamed) {
    struct Case { const char* what; size_t offset; uint64_t value; int width; const char* text; };
    // Many values are the first one past the limit, such as 2048 for an 11-bit frequency or 65 for
    // a square length of at most 64. The huge ones catch checks that wrap or narrow the value.
    const Case cases[] = {
        {"ring length", kRingLength, 16383, 4, "output ring length 16383 is not 16384"},
        {"ring length huge", kRingLength, 0xFFFFFFFF, 4, "output ring length 4294967295 is not 16384"},
        {"cycles per sample 0", kCyclesPerSample, 0, 4, "cycles per sample not 64, 128, 256 or 512"},
        {"cycles per sample 100", kCyclesPerSample, 100, 4, "cycles per sample not 64, 128, 256 or 512"},
        {"cycles per sample 1024", kCyclesPerSample, 1024, 4, "cycles per sample not 64, 128, 256 or 512"},
        {"block counter", kBlockCounter, 1025, 4, "block counter beyond 1,024 cycles"},
        {"block counter huge", kBlockCounter, 0xFFFFFFFF, 4, "block counter beyond 1,024 cycles"},
        {"ring write index", kRingWrite, 16384, 8, "output ring index out of range"},
        {"ring read index", kRingRead, 1ull << 40, 8, "output ring index out of range"},
        {"block position", kBlockPosition, 17, 4, "block position out of range"},
        {"FIFO A write index", kFifoA + 32, 8, 1, "FIFO index or count out of range"},
        {"FIFO A read index", kFifoA + 33, 200, 1, "FIFO index or count out of range"},
        {"FIFO A count", kFifoA + 34, 9, 1, "FIFO index or count out of range"},
        {"FIFO A bytes remaining", kFifoA + 40, 5, 1, "FIFO index or count out of range"},
        {"FIFO B count", kFifoB + 34, 255, 1, "FIFO index or count out of range"},
        {"square 1 duty", 1, 4, 1, "square 1 field out of range"},
        {"square 1 frequency", 8, 2048, 2, "square 1 field out of range"},
        {"square 1 duty step", 16, 8, 1, "square 1 field out of range"},
        {"square 1 sweep shift", 28, 8, 1, "square 1 field out of range"},
        {"square 2 frequency", kSquare2 + 8, 0xFFFF, 2, "square 2 field out of range"},
        {"square 2 length", kSquare2 + 2, 65, 1, "square 2 field out of range"},
        {"wave bank", kWave + 3, 2, 1, "wave channel field out of range"},
        {"wave volume code", kWave + 7, 4, 1, "wave channel field out of range"},
        {"wave frequency", kWave + 10, 2048, 2, "wave channel field out of range"},
        {"wave position", kWave + 16, 64, 4, "wave channel field out of range"},
        {"wave length", kWave + 4, 257, 2, "wave channel field out of range"},
        {"noise divisor", kNoise + 7, 8, 1, "noise channel field out of range"},
        {"noise shift", kNoise + 9, 16, 1, "noise channel field out of range"},
        {"noise register", kNoise + 10, 0x8000, 2, "noise channel field out of range"},
        {"noise timer", kNoise + 12, 0xFFFFFFFF, 4, "noise channel field out of range"},
    };
    gba::GbaApu apu;
    make_busy(apu);
    const auto before = saved(apu);
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the damage from adding up, since an earlier bad field
        // could be reported first.
        auto bytes = before;
        put(bytes, c.offset, c.value, c.width);
        std::string error;
        EXPECT_FALSE(apu.check_state(reader(bytes), error)) << c.what;
        EXPECT_EQ(error, c.text) << c.what;
    }
    // Cut short, overlong and empty payloads.
    for (size_t size : {size_t(0), size_t(1), before.size() - 1, before.size() + 1}) {
        auto bytes = before;
        // One byte too many is refused as well: the size must match exactly.
        bytes.resize(size, 0);
        std::string error;
        EXPECT_FALSE(apu.check_state(reader(bytes), error)) << size;
        EXPECT_EQ(error, "payload is " + std::to_string(size) + " bytes, expected " + std::to_string(before.size()));
    }
    // The unit runs on and offers exactly its own unread samples.
    gba::GbaApu twin;
    std::string error;
    ASSERT_TRUE(twin.check_state(reader(before), error)) << error;
    twin.load_state(reader(before));
    EXPECT_EQ(saved(twin), before);
    uint32_t rate = 0;
    EXPECT_GT(pop_all(apu, rate).size(), 0u);
    // The twin holds the same ring bytes, but samples that arrive by a load count as already
    // offered.
    EXPECT_TRUE(pop_all(twin, rate).empty());
}

// load_state makes its own checks and changes nothing on refusal, so a bad payload can't leave the
// unit half loaded.
TEST(ApuState, LoadApplyingARefusedPayloadLeavesTheUnit) {
    // A caller that skipped check_state still cannot break the unit.
    gba::GbaApu apu;
    make_busy(apu);
    const auto before = saved(apu);
    auto bytes = before;
    put(bytes, kCyclesPerSample, 0, 4);
    apu.load_state(reader(bytes));
    EXPECT_EQ(saved(apu), before);
    // The cut at 100 bytes also removes the bad field at offset 286, so this refusal rests on the
    // length alone.
    bytes.resize(100);
    apu.load_state(reader(bytes));
    EXPECT_EQ(saved(apu), before);
    // Nothing is asserted after this: the run only has to finish, with the old cycles per sample
    // still in force.
    run_cycles(apu, 4096);
}
