// The sound commands against a machine without a guest: the debug client's
// copy of the output, the FIFO trace, and the sound-driver inspection and
// search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/json.hpp"
#include "debugserver/tcp_debug_server.hpp"
#include "support/apu_driver.hpp"
#include "support/bus_fixture.hpp"

namespace tolvane {
namespace {

JsonValue serve(std::string_view line, const DebugServerCallbacks& cb) {
    std::string reply;
    tcp_dispatch_line(line, cb, reply);
    JsonParser parser(reply);
    JsonValue value;
    EXPECT_TRUE(parser.parse_value(value, 0)) << parser.error << " in " << reply.substr(0, 200);
    return value;
}

double number(const JsonValue& v, const char* key) {
    const JsonValue* m = v.find(key);
    return m && m->kind == kJsonNumber ? m->number : -1;
}

std::string text(const JsonValue& v, const char* key) {
    const JsonValue* m = v.find(key);
    return m && m->kind == kJsonString ? m->string : "<none>";
}

std::vector<int16_t> samples_of(const std::string& hex) {
    std::vector<int16_t> out(hex.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned lo = unsigned(std::stoul(hex.substr(4 * i, 2), nullptr, 16));
        const unsigned hi = unsigned(std::stoul(hex.substr(4 * i + 2, 2), nullptr, 16));
        out[i] = int16_t(lo | hi << 8);
    }
    return out;
}

struct SoundServer {
    test_support::BusFixture machine{0x1000};
    DebugServerCallbacks cb;
    SoundServer() { cb.bus = machine.bus.get(); }
    gba::GbaApu& apu() { return machine.bus->apu; }
    // Noise at full volume, so that no two stretches of output look alike.
    void play_noise(uint64_t cycles) {
        apu_test::power_on(apu(), 0x4200);
        apu().write8(0x81, 0x88);
        apu().write8(0x79, 0xF0);
        apu().write8(0x7C, 0x21);
        apu().write8(0x7D, 0x80);
        apu_test::run_cycles(apu(), cycles);
    }
};

TEST(AudioCommands, SamplesAreCopiedOnceEachAndStillReachTheHost) {
    SoundServer s;
    s.play_noise(800 * 1024);   // 3,200 samples at 65,536 Hz
    const JsonValue none = serve(R"({"cmd":"audio_samples","max":0})", s.cb);
    EXPECT_EQ(number(none, "count"), 0);
    EXPECT_EQ(text(none, "data"), "");
    EXPECT_EQ(number(none, "rate"), 65536);

    const JsonValue first = serve(R"({"cmd":"audio_samples","count":1000})", s.cb);
    const JsonValue rest = serve(R"({"cmd":"audio_samples","samples":20000})", s.cb);
    const double made = double(s.apu().samples_generated());
    EXPECT_EQ(number(first, "count"), 1000);
    EXPECT_EQ(number(rest, "count"), made - 1000);
    EXPECT_EQ(number(rest, "samples_generated"), made);
    std::vector<int16_t> copied = samples_of(text(first, "data"));
    const std::vector<int16_t> tail = samples_of(text(rest, "data"));
    copied.insert(copied.end(), tail.begin(), tail.end());
    uint32_t rate = 0;
    const std::vector<int16_t> played = apu_test::pop_all(s.apu(), rate);
    EXPECT_TRUE(copied == played) << "the client sees what the host plays, and the host still plays all of it";
    EXPECT_EQ(number(serve(R"({"cmd":"audio_samples"})", s.cb), "count"), 0);

    // Far more than the ring holds: the newest 16,383, never more.
    apu_test::run_cycles(s.apu(), 5000 * 1024);
    EXPECT_EQ(number(serve(R"({"cmd":"audio_samples","max":20000})", s.cb), "count"), 16383);
}

TEST(AudioCommands, TheFifoTraceListsTheNewestRecordsOldestFirst) {
    SoundServer idle;
    const JsonValue off = serve(R"({"cmd":"audio_trace"})", idle.cb);
    EXPECT_EQ(off.find("enabled")->boolean, std::getenv("TOLVANE_AUDIO_FIFO_TRACE") != nullptr);
    EXPECT_TRUE(off.find("entries")->items.empty());

    // The switch is read once per sound unit, when it is first asked.
    setenv("TOLVANE_AUDIO_FIFO_TRACE", "1", 1);
    SoundServer s;
    apu_test::power_on(s.apu());
    s.apu().write16(0x82, 0x4B04);   // FIFO A reset, 100 %, both sides, timer 0; B on timer 1
    s.apu().write32(0xA0, 0x04030201);
    for (int i = 0; i < 3; ++i) s.apu().on_timer_overflow(0);
    const JsonValue on = serve(R"({"cmd":"audio_trace","max":2})", s.cb);
    unsetenv("TOLVANE_AUDIO_FIFO_TRACE");
    EXPECT_TRUE(on.find("enabled")->boolean);
    const std::vector<JsonValue>& entries = on.find("entries")->items;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(number(entries[0], "sample"), 2);
    EXPECT_EQ(number(entries[1], "sample"), 3);
    EXPECT_EQ(number(entries[1], "remaining"), 2);
    EXPECT_EQ(number(entries[1], "fifo"), 0);
    EXPECT_EQ(serve(R"({"cmd":"audio_trace","count":50})", s.cb).find("entries")->items.size(), 3u);
}

TEST(AudioCommands, TheDriverIsSearchedInTheRomAndReadThroughTheBus) {
    SoundServer s;
    std::vector<uint8_t>& rom = s.machine.rom;
    const uint32_t pool[5] = {0x03007FF0, 0x68736D53, 0x03000201, 0x04000006, 0x350};
    std::memcpy(rom.data() + 0x400, pool, sizeof pool);
    EXPECT_EQ(serve(R"({"cmd":"m4a_detect"})", s.cb).find("sigs")->items.size(), 1u);
    std::string reply;
    tcp_dispatch_line(R"({"cmd":"m4a_detect"})", s.cb, reply);
    EXPECT_EQ(reply, "{\"ok\":true,\"sigs\":[{\"sound_main_off\":1024,\"sound_main_ram\":50332161}]}");

    tcp_dispatch_line(R"({"cmd":"m4a_dump"})", s.cb, reply);
    EXPECT_EQ(reply, "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x00000000 out of RAM\",\"sound_info\":0}");
    s.machine.bus->write32(0x03007FF0, 0x03001000);
    s.machine.bus->write32(0x03001000, 0x68736D54);
    s.machine.bus->write8(0x03001006, 3);
    const JsonValue dump = serve(R"({"cmd":"m4a_dump"})", s.cb);
    EXPECT_TRUE(dump.find("live")->boolean);
    EXPECT_EQ(number(dump, "max_chans"), 3);
    EXPECT_EQ(dump.find("channels")->items.size(), 12u);
}

} // namespace
} // namespace tolvane
