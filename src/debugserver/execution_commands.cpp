// Commands that drive the guest and report or change its state.
#include "armv4t/interpreter/cpu_state.hpp"
#include "common/json.hpp"
#include "debugserver/commands.hpp"
#include "debugserver/request_fields.hpp"
#include "machine/bus.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/yield.hpp"
#include "video/ppu.hpp"

namespace tolvane {

namespace {

// Inclusive limit for one request: 1000000 frames are accepted, 1000001 are refused before any key
// or frame changes.
constexpr uint64_t kMaxRunFrames = 1000000;
// Start value of each region hash and of the combined one. Changing it changes every hash that
// state_hash reports, so values recorded earlier would no longer compare equal.
constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;

// Yields the bare JSON literals, to be printed with %s and without quotes.
const char* boolean(bool value) { return value ? "true" : "false"; }

// The 16 registers and CPSR of the register source; false without one.
bool register_file(const DebugServerCallbacks& cb, uint32_t (&r)[16], uint32_t& cpsr) {
    // When both register sources are set, this one wins and the interpreter's is not looked at.
    if (cb.cpu) {
        for (int i = 0; i < 16; ++i) r[i] = cb.cpu->R[i];
        cpsr = cb.cpu->cpsr;
        return true;
    }
    if (const armv4t::CpuState* c = cb.interp_cpu) {
        for (int i = 0; i < 16; ++i) r[i] = c->r[i];
        const uint8_t f = c->flags;
        // The interpreter keeps its flags in a layout of its own, so CPSR is put together bit by
        // bit: N, Z, C, V go to bits 31 to 28, I, F, T to bits 7 to 5, and the mode to the low
        // five. With N, C and T set and mode 0x1F the result is 0xA000003F. The remaining bits
        // read as 0.
        cpsr = (f & armv4t::FLAG_N ? 1u << 31 : 0) | (f & armv4t::FLAG_Z ? 1u << 30 : 0) |
               (f & armv4t::FLAG_C ? 1u << 29 : 0) | (f & armv4t::FLAG_V ? 1u << 28 : 0) |
               (f & armv4t::FLAG_I ? 1u << 7 : 0) | (f & armv4t::FLAG_F ? 1u << 6 : 0) |
               (f & armv4t::FLAG_T ? 1u << 5 : 0) | (c->mode & 0x1Fu);
        return true;
    }
    // Neither output has been written at this point, which is why callers zero both before the
    // call.
    return false;
}

// XORs each byte in before multiplying, as FNV-1a does, with the product wrapping at 64 bits. The
// order of the bytes matters, and a count of 0 returns the incoming hash unchanged.
uint64_t fnv1a(uint64_t hash, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * kHashPrime;
    return hash;
}

// Counters in the callback record are optional pointers. A null one is reported as 0, so a reply
// cannot tell an absent counter from one that stands at zero.
template <class T>
unsigned long long value_of(const T* p) {
    return p ? static_cast<unsigned long long>(*p) : 0ull;
}

// Reads the "path" member; false (with the error reply) when it is missing or empty.
bool read_path(std::string_view line, std::string& path, std::string& reply) {
    // On false the error reply is already written, so callers just return.
    if (!json_field_string(line, "\"path\"", path) || path.empty()) {
        tcp_error_reply(reply, "missing path");
        return false;
    }
    return true;
}

} // namespace

uint64_t server_frame_number(const DebugServerCallbacks& cb) {
    // The wired counter takes precedence over the PPU's own, even when it points to 0.
    if (cb.frame) return *cb.frame;
    if (cb.ppu) return cb.ppu->frame_count;
    return 0;
}

void cmd_ping(std::string_view, const DebugServerCallbacks&, std::string& reply) {
    reply = "{\"ok\":true,\"who\":\"tolvane_native\"}";
}

void cmd_run_frames(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.step) return tcp_error_reply(reply, "step callback not wired");
    uint64_t n = 0;
    // The count is parsed and bounded before the keys are touched, so a request with a bad n
    // leaves the key state as it was.
    if (!json_field_number(line, "\"n\"", n)) return tcp_error_reply(reply, "missing n");
    if (n > kMaxRunFrames) return tcp_error_reply(reply, "n too large");
    uint64_t keys = 0;
    if (json_field_number(line, "\"keyinput\"", keys)) {
        if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
        // Only the low ten bits are kept, one for each GBA button: 0xFFFF becomes 0x3FF. The keys
        // are set before the first step, so they hold from the first frame run.
        cb.bus->io.set_keys(uint16_t(keys & 0x3FF));
    }
    uint64_t frames = 0;
    while (frames < n && cb.step()) ++frames;
    // A step that returns false ends the loop and is not counted: with n = 5 and a third call that
    // fails, frames is 2 and ok is false. With n = 0 nothing is stepped and ok is true.
    reply_printf(reply, "{\"ok\":%s,\"frames\":%llu,\"frame\":%llu}", boolean(frames == n),
                 static_cast<unsigned long long>(frames), static_cast<unsigned long long>(server_frame_number(cb)));
}

void cmd_frame(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    reply_printf(reply, "{\"ok\":true,\"%s\":%llu}", "frame",
                 static_cast<unsigned long long>(server_frame_number(cb)));
}

void cmd_step_inst(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.step_inst) return tcp_error_reply(reply, "step_inst callback not wired");
    std::string error;
    const bool ok = cb.step_inst(error);
    // A failure with a message becomes an error reply. A failure without one still goes on to the
    // full register reply, with ok false.
    if (!ok && !error.empty()) return tcp_error_reply(reply, error);
    uint32_t r[16] = {};
    uint32_t cpsr = 0;
    const bool have = register_file(cb, r, cpsr);
    // The object is left open here, because the registers follow only when there is a source for
    // them; the brace is added at the end in both cases.
    reply_printf(reply, "{\"ok\":%s,\"pc\":%u,\"frame\":%llu,\"cycles\":%u,\"cycles_elapsed\":%llu", boolean(ok),
                 have ? r[15] : 0u, static_cast<unsigned long long>(server_frame_number(cb)),
                 unsigned(value_of(cb.last_step_cycles)), value_of(cb.cycles_elapsed));
    if (have) {
        // Stops at r14, since r15 has already been written as "pc".
        for (int i = 0; i < 15; ++i) reply_printf(reply, ",\"r%d\":%u", i, r[i]);
        reply_printf(reply, ",\"cpsr\":%u", cpsr);
    }
    reply += '}';
}

void cmd_step(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.step) return tcp_error_reply(reply, "step callback not wired");
    const bool ok = cb.step();
    reply_printf(reply, "{\"ok\":%s,\"frame\":%llu}", boolean(ok),
                 static_cast<unsigned long long>(server_frame_number(cb)));
}

void cmd_continue(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    // The callback is optional and the reply is the same without it.
    if (cb.resume) cb.resume();
    reply = "{\"ok\":true,\"run\":\"running\"}";
}

void cmd_pause(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    if (cb.pause) cb.pause();
    // The status is asked for after the pause call, so it describes the run as the pause left it.
    // The callback's string is the entire reply.
    reply = cb.run_status ? cb.run_status() : std::string("{\"ok\":true,\"run\":\"paused\"}");
}

void cmd_run_status(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    reply = cb.run_status ? cb.run_status() : std::string("{\"ok\":false,\"error\":\"no run_status\"}");
}

void cmd_set_keyinput(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    uint64_t value = 0;
    if (!json_field_number(line, "\"value\"", value)) return tcp_error_reply(reply, "missing value");
    cb.bus->io.set_keys(uint16_t(value & 0x3FF));
    reply = "{\"ok\":true}";
}

// Needs no bus, as the break address is held by the runtime. The value is cut to 32 bits, so
// 0x108000000 sets 0x08000000.
void cmd_set_break_pc(std::string_view line, const DebugServerCallbacks&, std::string& reply) {
    uint64_t value = 0;
    if (!json_field_number(line, "\"value\"", value)) return tcp_error_reply(reply, "missing value");
    runtime_set_break_pc(uint32_t(value));
    reply = "{\"ok\":true}";
}

// Hashes each memory region separately, so that two runs that differ can be told apart by region,
// then folds the five hashes and the cycle count into one. CPU registers, I/O registers and ROM
// take no part: equal hashes say nothing about them.
void cmd_state_hash(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    const gba::GbaBus& b = *cb.bus;
    uint64_t parts[6] = {
        fnv1a(kHashBasis, b.iwram, sizeof b.iwram),   fnv1a(kHashBasis, b.ewram, sizeof b.ewram),
        fnv1a(kHashBasis, b.vram, sizeof b.vram),     fnv1a(kHashBasis, b.palette, sizeof b.palette),
        fnv1a(kHashBasis, b.oam, sizeof b.oam),       g_runtime_cycles,
    };
    // Six parts of eight bytes each; another part needs this size, both loop bounds and the reply
    // format changed together.
    uint8_t combined[48];
    // Bytes are taken low first by shifting rather than by copying memory, so the combined hash
    // does not depend on the host's byte order. A part of 0x0102 gives 02, 01 and then six zeros.
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 8; ++k) combined[i * 8 + k] = uint8_t(parts[i] >> (8 * k));
    const uint64_t hash = fnv1a(kHashBasis, combined, sizeof combined);
    // The hashes are sent as quoted hex, since many JSON readers hold numbers as doubles, which
    // are exact only up to 2^53.
    reply_printf(reply,
                 "{\"ok\":true,\"cycles\":%llu,\"iwram\":\"%016llx\",\"ewram\":\"%016llx\",\"vram\":\"%016llx\","
                 "\"pal\":\"%016llx\",\"oam\":\"%016llx\",\"hash\":\"%016llx\"}",
                 static_cast<unsigned long long>(parts[5]), static_cast<unsigned long long>(parts[0]),
                 static_cast<unsigned long long>(parts[1]), static_cast<unsigned long long>(parts[2]),
                 static_cast<unsigned long long>(parts[3]), static_cast<unsigned long long>(parts[4]),
                 static_cast<unsigned long long>(hash));
}

void cmd_registers(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    uint32_t r[16] = {};
    uint32_t cpsr = 0;
    if (!register_file(cb, r, cpsr)) return tcp_error_reply(reply, "cpu unavailable");
    reply = "{\"ok\":true";
    // Unlike step_inst, this lists all 16 registers, with the program counter as "r15".
    for (int i = 0; i < 16; ++i) reply_printf(reply, ",\"r%d\":%u", i, r[i]);
    reply_printf(reply, ",\"cpsr\":%u}", cpsr);
}

// The value "sync_frames" is read from the wired frame counter alone. It has no fallback to the
// PPU, so it can be 0 while the frame command reports a larger number.
void cmd_counters(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    reply_printf(reply,
                 "{\"ok\":true,\"steps\":%llu,\"irq_entries\":%llu,\"swi_entries\":%llu,\"halt_steps\":%llu,"
                 "\"vblank_irqs_raised\":%llu,\"cycles_elapsed\":%llu,\"last_step_cycles\":%u,\"sync_frames\":%llu}",
                 value_of(cb.steps), value_of(cb.irq_entries), value_of(cb.swi_entries), value_of(cb.halt_steps),
                 value_of(cb.vblank_irqs_raised), value_of(cb.cycles_elapsed), unsigned(value_of(cb.last_step_cycles)),
                 value_of(cb.frame));
}

void cmd_misses(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.misses_query) return tcp_error_reply(reply, "misses_query callback not wired");
    reply = cb.misses_query();
}

void cmd_savestate_save(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.savestate_save) return tcp_error_reply(reply, "savestate_save callback not wired");
    std::string path, error;
    if (!read_path(line, path, reply)) return;
    // A callback that fails without giving a reason still gets a readable error.
    if (!cb.savestate_save(path, error)) return tcp_error_reply(reply, error.empty() ? "savestate_save failed" : error);
    reply = "{\"ok\":true,\"saved\":\"";
    // Fully escaped: a control byte in the path must not break the reply line.
    json_append_escaped(reply, path);
    reply += "\"}";
}

void cmd_fp_save(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.fp_save) return tcp_error_reply(reply, "fp_save callback not wired (insn fingerprinting unavailable)");
    std::string path, error;
    if (!read_path(line, path, reply)) return;
    const uint32_t count = cb.fp_save(path, error);
    // Failure is judged by the error text alone, so a count of 0 with no text is a success.
    if (!error.empty()) return tcp_error_reply(reply, error);
    reply_printf(reply, "{\"ok\":true,\"count\":%u}", count);
}

void cmd_savestate_load(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.savestate_load) return tcp_error_reply(reply, "savestate_load callback not wired");
    std::string path, error;
    if (!read_path(line, path, reply)) return;
    if (!cb.savestate_load(path, error)) return tcp_error_reply(reply, error.empty() ? "savestate_load failed" : error);
    // Registers and frame number are read after the load, so the reply shows where the restored
    // state will go on from.
    uint32_t r[16] = {};
    uint32_t cpsr = 0;
    const bool have = register_file(cb, r, cpsr);
    reply_printf(reply, "{\"ok\":true,\"pc\":%u,\"frame\":%llu}", have ? r[15] : 0u,
                 static_cast<unsigned long long>(server_frame_number(cb)));
}

// Only writes the farewell; the request to stop travels through the dispatcher's return value.
void cmd_quit(std::string_view, const DebugServerCallbacks&, std::string& reply) {
    reply = "{\"ok\":true,\"bye\":true}";
}

} // namespace tolvane
