// Request lines through the dispatch: which command serves a line, and the
// error text of every bad request.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "debugserver/tcp_debug_server.hpp"
#include "runtime/cpu_state.hpp"
#include "support/bus_fixture.hpp"

namespace tolvane {
namespace {

// The reply starts as "stale" so that a command which leaves it alone, or appends to it, fails the
// comparison. The result of tcp_dispatch_line, which tells whether the server is to end, is
// dropped; tests that need it call the function themselves.
std::string serve(std::string_view line, const DebugServerCallbacks& cb) {
    std::string reply = "stale";
    tcp_dispatch_line(line, cb, reply);
    return reply;
}

std::string error(const char* message) { return std::string("{\"ok\":false,\"error\":\"") + message + "\"}"; }

TEST(CommandDispatch, TheLineDecidesTheCommand) {
    std::string called;
    DebugServerCallbacks cb;
    cb.step = [&] { called += "step;"; return true; };
    cb.savestate_save = [&](const std::string& path, std::string&) { called += "save:" + path + ";"; return true; };
    cb.run_status = [] { return std::string("{\"status\":1}"); };
    // The bus is left unset so that the error tells which command was chosen: read_rom answers
    // "ROM unavailable" and read_oam "bus unavailable". In the row that names both without a
    // "cmd", read_oam wins although it comes second, because the search follows the order of the
    // commands and not their place in the line. A bare ping has to match exactly, so a trailing
    // space makes it unknown.
    struct Case {
        const char* line;
        std::string reply;
        // The callbacks that ran, in order. An empty text means none did; the row with the path
        // "step" expects only the save, so the argument must not step the machine.
        const char* called;
    } cases[] = {
        {"ping", "{\"ok\":true,\"who\":\"tolvane_native\"}", ""},
        {"ping ", error("unknown command"), ""},
        {"", error("unknown command"), ""},
        {R"({"cmd":"ping"})", "{\"ok\":true,\"who\":\"tolvane_native\"}", ""},
        // Without a "cmd" member the line is searched, earliest command first.
        {R"({"a":"read_oam","b":"ping"})", "{\"ok\":true,\"who\":\"tolvane_native\"}", ""},
        {R"({"a":"read_rom","b":"read_oam"})", error("bus unavailable"), ""},
        {R"({"frame":1})", "{\"ok\":true,\"frame\":0}", ""},
        {R"({"frame":1,"x":"ping"})", "{\"ok\":true,\"who\":\"tolvane_native\"}", ""},
        {R"({"frame":1,"emu_x":2})", error("unknown command"), ""},
        {R"({"x":"step_to_vblank"})", "{\"ok\":true,\"frame\":0}", "step;"},
        // A "cmd" member decides alone: an argument naming a command changes nothing.
        {R"({"cmd":"savestate_save","path":"step"})", "{\"ok\":true,\"saved\":\"step\"}", "save:step;"},
        {R"({"cmd":"read_rom","x":"read_oam"})", error("ROM unavailable"), ""},
        {R"({"cmd":"run_status","frame":3})", "{\"status\":1}", ""},
        {R"({"cmd":"nothing","x":"ping"})", error("unknown command"), ""},
        {R"({"cmd":"resume"})", "{\"ok\":true,\"run\":\"running\"}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        called.clear();
        EXPECT_EQ(serve(c.line, cb), c.reply);
        EXPECT_EQ(called, c.called);
    }
}

TEST(CommandDispatch, TheHookSeesEveryLineFirstAndQuitEndsTheServer) {
    DebugServerCallbacks cb;
    std::string seen;
    // The hook returns true to claim a line, and its reply then stands even for a built-in command
    // such as ping. On false the normal dispatch goes on.
    cb.command_hook = [&](const std::string& line, std::string& reply) {
        seen = line;
        if (line.find("mine") == std::string::npos) return false;
        reply = "{\"hook\":true}";
        return true;
    };
    std::string reply;
    // The return value says whether the server should end, not whether the line was served: it is
    // false for a claimed line and for ping, and true for quit.
    EXPECT_FALSE(tcp_dispatch_line(R"({"cmd":"ping","mine":1})", cb, reply));
    EXPECT_EQ(reply, "{\"hook\":true}");
    EXPECT_FALSE(tcp_dispatch_line(R"({"cmd":"ping"})", cb, reply));
    EXPECT_EQ(seen, R"({"cmd":"ping"})");
    EXPECT_EQ(reply, "{\"ok\":true,\"who\":\"tolvane_native\"}");
    EXPECT_TRUE(tcp_dispatch_line(R"({"cmd":"quit"})", cb, reply));
    EXPECT_EQ(reply, "{\"ok\":true,\"bye\":true}");
}

// The machine objects a server is handed, without a guest.
struct ServerFixture {
    // The argument is the ROM size: the tests below can read one byte at offset 0xFFF but get "out
    // of range" for two.
    test_support::BusFixture machine{0x1000};
    GbaCpuState cpu{};
    DebugServerCallbacks cb;
    ServerFixture() {
        // cb points at the bus and cpu owned by this same object, so cb and its copies are valid
        // only while the fixture lives.
        cb.bus = machine.bus.get();
        cb.cpu = &cpu;
    }
};

// The rows pick among four callback sets. bare has nothing set and meets the "not wired" and
// "unavailable" errors; cb adds bus and cpu, so argument and range errors show; stepping and
// saving add callbacks that fail in chosen ways. No set has a PPU, so ppu_state and the
// screenshots report it missing.
TEST(CommandDispatch, EveryBadRequestGetsItsErrorText) {
    ServerFixture f;
    DebugServerCallbacks bare;
    DebugServerCallbacks& cb = f.cb;
    int steps = 0;
    DebugServerCallbacks stepping = cb;
    // The count never gets below zero, so each step reports failure. run_frames with n 1000000,
    // the largest accepted, therefore stops at once with frames 0 instead of running a million,
    // and n 0 succeeds because no step is made.
    stepping.step = [&] { return ++steps < 0; };
    DebugServerCallbacks saving = cb;
    // Covers the ways a save can end. "quiet" fails without a text and gets the general
    // "savestate_save failed", "x" fails with "disk full", and the path with the backslash
    // succeeds. The request carries that backslash doubled, the callback sees it single and the
    // reply doubles it again.
    saving.savestate_save = [](const std::string& path, std::string& e) {
        if (path == "quiet") return false;
        if (path != "fine\\dir") e = "disk full";
        return path == "fine\\dir";
    };
    saving.savestate_load = [](const std::string&, std::string&) { return false; };
    // The count alone does not tell failure: "empty" returns 0 with no text and is answered ok
    // with count 0, while "outside" also returns 0 but sets e and becomes an error.
    saving.fp_save = [](const std::string& path, std::string& e) -> uint32_t {
        if (path == "outside") e = "path must name a regular file inside the state folder";
        return path == "ring" ? 7 : 0;
    };
    // Many addresses are decimal: 50364415 is 0x03007FFF, the last IWRAM byte, so one byte fits
    // and two are out of range. 18446744073709551617 is 2^64 + 1 and would wrap to 1, so it is
    // treated as a missing number. Two bytes at 18446744073709551615 are refused although address
    // plus length would wrap to 1.
    struct Case {
        const DebugServerCallbacks* cb;
        const char* line;
        std::string reply;
    } cases[] = {
        {&bare, R"({"cmd":"run_frames","n":1})", error("step callback not wired")},
        {&stepping, R"({"cmd":"run_frames"})", error("missing n")},
        {&stepping, R"({"cmd":"run_frames","n":1000001})", error("n too large")},
        {&stepping, R"({"cmd":"run_frames","n":1000000})", "{\"ok\":false,\"frames\":0,\"frame\":0}"},
        {&stepping, R"({"cmd":"run_frames","n":0})", "{\"ok\":true,\"frames\":0,\"frame\":0}"},
        {&stepping, R"({"cmd":"run_frames","n":18446744073709551617})", error("missing n")},
        {&bare, R"({"cmd":"step"})", error("step callback not wired")},
        {&bare, R"({"cmd":"step_inst"})", error("step_inst callback not wired")},
        {&bare, R"({"cmd":"set_keyinput","value":1})", error("bus unavailable")},
        {&cb, R"({"cmd":"set_keyinput"})", error("missing value")},
        {&cb, R"({"cmd":"set_break_pc"})", error("missing value")},
        {&bare, R"({"cmd":"state_hash"})", error("bus unavailable")},
        {&bare, R"({"cmd":"registers"})", error("cpu unavailable")},
        {&bare, R"({"cmd":"misses"})", error("misses_query callback not wired")},
        {&bare, R"({"cmd":"run_status"})", error("no run_status")},
        {&bare, R"({"cmd":"pause"})", "{\"ok\":true,\"run\":\"paused\"}"},
        {&bare, R"({"cmd":"counters"})",
         "{\"ok\":true,\"steps\":0,\"irq_entries\":0,\"swi_entries\":0,\"halt_steps\":0,\"vblank_irqs_raised\":0,"
         "\"cycles_elapsed\":0,\"last_step_cycles\":0,\"sync_frames\":0}"},
        {&bare, R"({"cmd":"savestate_save","path":"a"})", error("savestate_save callback not wired")},
        {&saving, R"({"cmd":"savestate_save"})", error("missing path")},
        {&saving, R"({"cmd":"savestate_save","path":""})", error("missing path")},
        {&saving, R"({"cmd":"savestate_save","path":"x"})", error("disk full")},
        {&saving, R"({"cmd":"savestate_save","path":"quiet"})", error("savestate_save failed")},
        {&saving, R"({"cmd":"savestate_save","path":"fine\\dir"})", R"({"ok":true,"saved":"fine\\dir"})"},
        {&bare, R"({"cmd":"savestate_load","path":"a"})", error("savestate_load callback not wired")},
        {&saving, R"({"cmd":"savestate_load","path":"a"})", error("savestate_load failed")},
        {&bare, R"({"cmd":"fp_save","path":"a"})", error("fp_save callback not wired (insn fingerprinting unavailable)")},
        {&saving, R"({"cmd":"fp_save"})", error("missing path")},
        {&saving, R"({"cmd":"fp_save","path":"outside"})", error("path must name a regular file inside the state folder")},
        {&saving, R"({"cmd":"fp_save","path":"empty"})", "{\"ok\":true,\"count\":0}"},
        {&saving, R"({"cmd":"fp_save","path":"ring"})", "{\"ok\":true,\"count\":7}"},
        {&bare, R"({"cmd":"read_ewram","addr":0,"len":1})", error("bus unavailable")},
        {&bare, R"({"cmd":"read_rom","addr":0,"len":1})", error("ROM unavailable")},
        {&cb, R"({"cmd":"read_iwram","addr":0})", error("missing addr/len")},
        {&cb, R"({"cmd":"read_iwram","addr":50364415,"len":2})", error("out of range")},
        {&cb, R"({"cmd":"read_iwram","addr":50364415,"len":1})", "{\"ok\":true,\"base\":50364415,\"len\":1,\"data\":\"00\"}"},
        {&cb, R"({"cmd":"read_ewram","addr":5,"len":0})", "{\"ok\":true,\"base\":33554437,\"len\":0,\"data\":\"\"}"},
        {&cb, R"({"cmd":"read_ewram","addr":18446744073709551617,"len":1})", error("missing addr/len")},
        {&cb, R"({"cmd":"read_rom","addr":4095,"len":2})", error("out of range")},
        {&cb, R"({"cmd":"read_rom","addr":0x08000FFF,"len":1})", "{\"ok\":true,\"base\":134221823,\"len\":1,\"data\":\"09\"}"},
        {&cb, R"({"cmd":"read_io","addr":1023,"len":2})", error("out of range")},
        {&bare, R"({"cmd":"write_mem","addr":33554432,"hex":"00"})", error("bus unavailable")},
        {&cb, R"({"cmd":"write_mem","addr":33554432})", error("missing addr/hex")},
        {&cb, R"({"cmd":"write_mem","addr":33554432,"hex":""})", error("missing addr/hex")},
        {&cb, R"({"cmd":"write_mem","addr":33554432,"hex":"abc"})", error("missing addr/hex")},
        {&cb, R"({"cmd":"write_mem","addr":33554432,"hex":"zz"})", error("missing addr/hex")},
        {&cb, R"({"cmd":"write_mem","addr":33554432,"hex":"-1"})", error("missing addr/hex")},
        {&cb, R"({"cmd":"write_mem","addr":134217728,"hex":"00"})", error("address range is not RAM/palette/VRAM/OAM")},
        {&cb, R"({"cmd":"write_mem","addr":50364415,"hex":"0000"})", error("address range is not RAM/palette/VRAM/OAM")},
        {&cb, R"({"cmd":"write_mem","addr":18446744073709551615,"hex":"0000"})",
         error("address range is not RAM/palette/VRAM/OAM")},
        {&cb, R"({"cmd":"write_mem","addr":50364415,"hex":"7f"})", "{\"ok\":true,\"addr\":50364415,\"len\":1}"},
        {&bare, R"({"cmd":"matrix_state"})", error("bus unavailable")},
        {&cb, R"({"cmd":"ppu_state"})", error("ppu unavailable")},
        {&cb, R"({"cmd":"screenshot"})", error("ppu unavailable")},
        {&cb, R"({"cmd":"presentation_screenshot"})", error("ppu unavailable")},
        {&cb, R"({"cmd":"symbol"})", error("missing addr")},
        {&bare, R"({"cmd":"symbol","addr":5})",
         "{\"ok\":true,\"addr\":5,\"name\":null,\"offset\":0,\"data_name\":null,\"data_offset\":0}"},
        {&bare, R"({"cmd":"runtime_trace"})", error("runtime trace unavailable")},
        {&bare, R"({"cmd":"cyc_anchor"})", error("missing pc")},
        {&bare, R"({"cmd":"audio_state"})", error("bus unavailable")},
        {&bare, R"({"cmd":"audio_cap"})", error("bus unavailable")},
        {&bare, R"({"cmd":"audio_samples"})", error("bus unavailable")},
        {&bare, R"({"cmd":"audio_trace"})", error("bus unavailable")},
        {&bare, R"({"cmd":"m4a_dump"})", error("bus unavailable")},
        {&bare, R"({"cmd":"m4a_detect"})", error("bus unavailable")},
    };
    // The rows share one machine and run in order: the read of 50364415 that expects 00 has to
    // stand before the write of 7f to the same byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(serve(c.line, *c.cb), c.reply);
    }
    EXPECT_EQ(f.machine.bus->iwram[0x7FFF], 0x7F);
}

// Beside a running guest, commands that read or write the machine are handed
// to the place where it is still; control commands are answered at once.
TEST(CommandDispatch, MachineCommandsRunWhereTheMachineIsHeldStill) {
    ServerFixture f;
    f.machine.bus->iwram[0] = 0x5A;
    int jobs = 0;
    bool refuse = false;
    f.cb.run_status = [] { return std::string("{\"status\":1}"); };
    // The job is run before this returns, since serve() compares the reply right afterwards.
    // Returning false means the job did not run, and e becomes the error text.
    f.cb.machine_job = [&](const std::function<void()>& job, std::string& e) {
        if (refuse) {
            e = "shutting down";
            return false;
        }
        ++jobs;
        job();
        return true;
    };
    EXPECT_EQ(serve(R"({"cmd":"read_iwram","addr":0,"len":1})", f.cb),
              "{\"ok\":true,\"base\":50331648,\"len\":1,\"data\":\"5a\"}");
    EXPECT_EQ(serve(R"({"cmd":"audio_samples","max":0})", f.cb).rfind("{\"ok\":true,", 0), 0u);
    EXPECT_EQ(jobs, 2);
    EXPECT_EQ(serve("ping", f.cb), "{\"ok\":true,\"who\":\"tolvane_native\"}");
    EXPECT_EQ(serve(R"({"cmd":"run_status"})", f.cb), "{\"status\":1}");
    // Still 2: ping and run_status were answered without a job.
    EXPECT_EQ(jobs, 2);
    refuse = true;
    EXPECT_EQ(serve(R"({"cmd":"write_mem","addr":50331648,"hex":"00"})", f.cb), error("shutting down"));
    EXPECT_EQ(f.machine.bus->iwram[0], 0x5A);
    std::string reply;
    // quit is answered although jobs are refused, so ending the server does not depend on the
    // machine being held still.
    EXPECT_TRUE(tcp_dispatch_line(R"({"cmd":"quit"})", f.cb, reply));
}

TEST(CommandDispatch, MemoryReadsTakeAddressesOrOffsetsAndWritesLandInStorage) {
    ServerFixture f;
    gba::GbaBus& bus = *f.machine.bus;
    // Each byte equals the low 8 bits of its offset, so the data shows where a read began:
    // 117440528 is 0x07000010 and gives 10 11.
    for (int i = 0; i < 1024; ++i) bus.oam[i] = uint8_t(i);
    bus.vram[0x100] = 0xAB;
    EXPECT_EQ(serve(R"({"cmd":"read_oam","addr":117440528,"len":2})", f.cb),
              "{\"ok\":true,\"base\":117440528,\"len\":2,\"data\":\"1011\"}");
    const std::string all = serve(R"({"cmd":"read_oam","addr":0,"len":1024})", f.cb);
    const std::string head = "{\"ok\":true,\"base\":117440512,\"len\":1024,\"data\":\"00010203";
    EXPECT_EQ(all.substr(0, head.size()), head);
    // head already ends in 8 digits of data, hence the minus 8; 1024 bytes make 2048 digits, and
    // the closing quote and brace add 2.
    EXPECT_EQ(all.size(), head.size() - 8 + 2048u + 2u);
    // A small address is taken as an offset into the region, and the reply gives the full one as
    // base: 100663552 is 0x06000100.
    EXPECT_EQ(serve(R"({"cmd":"read_vram","addr":0x100,"len":1})", f.cb),
              "{\"ok\":true,\"base\":100663552,\"len\":1,\"data\":\"ab\"}");
    EXPECT_EQ(serve(R"({"cmd":"write_mem","addr":0x05000010,"hex":"A1b2"})", f.cb),
              "{\"ok\":true,\"addr\":83886096,\"len\":2}");
    EXPECT_EQ(bus.palette[0x10], 0xA1);
    EXPECT_EQ(bus.palette[0x11], 0xB2);
    bus.io.set_keys(0x3FF);
    EXPECT_EQ(serve(R"({"cmd":"set_keyinput","value":0xFFFF})", f.cb), "{\"ok\":true}");
    // Only the ten key bits arrive: 0xFFFF ends up as 0x3FF.
    EXPECT_EQ(bus.io.host_keys, 0x3FF);
    EXPECT_EQ(serve(R"({"cmd":"set_keyinput","value":0x3FE})", f.cb), "{\"ok\":true}");
    EXPECT_EQ(serve(R"({"cmd":"read_io","addr":0x130,"len":2})", f.cb),
              "{\"ok\":true,\"base\":67109168,\"len\":2,\"data\":\"fe03\"}");
}

TEST(CommandDispatch, StateHashOfZeroedMemoryAtCycleZero) {
    ServerFixture f;
    gba::GbaBus& bus = *f.machine.bus;
    // The hashes below are fixed values for zeroed regions, so the five regions are cleared here
    // instead of relying on what the fixture starts with.
    std::fill(std::begin(bus.ewram), std::end(bus.ewram), 0);
    std::fill(std::begin(bus.iwram), std::end(bus.iwram), 0);
    std::fill(std::begin(bus.vram), std::end(bus.vram), 0);
    std::fill(std::begin(bus.palette), std::end(bus.palette), 0);
    std::fill(std::begin(bus.oam), std::end(bus.oam), 0);
    const std::string zero = serve(R"({"cmd":"state_hash"})", f.cb);
    EXPECT_NE(zero.find("\"ewram\":\"2469b722f7cd0383\""), std::string::npos) << zero;
    EXPECT_NE(zero.find("\"hash\":\"9b95b1ea3136e144\""), std::string::npos) << zero;
    // One bit in the last OAM byte has to change the overall hash, which therefore covers OAM to
    // its end, while the EWRAM hash must stay as it was.
    bus.oam[1023] = 1;
    const std::string changed = serve(R"({"cmd":"state_hash"})", f.cb);
    EXPECT_EQ(changed.find("\"hash\":\"9b95b1ea3136e144\""), std::string::npos);
    EXPECT_NE(changed.find("\"ewram\":\"2469b722f7cd0383\""), std::string::npos);
}

TEST(CommandDispatch, RegistersAndStepReplies) {
    ServerFixture f;
    // Each register gets its own value, so a wrong index shows. The cpsr value 0x6000001F appears
    // as 1610612767 in the replies.
    for (int i = 0; i < 16; ++i) f.cpu.R[i] = uint32_t(100 + i);
    f.cpu.cpsr = 0x6000001F;
    const std::string regs = serve(R"({"cmd":"registers"})", f.cb);
    EXPECT_NE(regs.find("\"r15\":115,\"cpsr\":1610612767}"), std::string::npos) << regs;
    f.cb.step_inst = [](std::string&) { return true; };
    const std::string step = serve(R"({"cmd":"step_inst"})", f.cb);
    // The step reply gives r15 as pc at the front (115) and lists r0 to r14 after it, unlike
    // registers, which names r15.
    EXPECT_EQ(step.rfind("{\"ok\":true,\"pc\":115,\"frame\":0,\"cycles\":0,\"cycles_elapsed\":0,\"r0\":100,", 0), 0u)
        << step;
    EXPECT_NE(step.find("\"r14\":114,\"cpsr\":1610612767}"), std::string::npos);
    EXPECT_EQ(step.find("\"r15\""), std::string::npos);
    f.cb.step_inst = [](std::string& e) {
        e = "core not parked";
        return false;
    };
    EXPECT_EQ(serve(R"({"cmd":"step_inst"})", f.cb), error("core not parked"));
}

} // namespace
} // namespace tolvane
