#pragma once
// A small deterministic machine behind the replay host callbacks: its RAM
// evolves from the frame and the keys, its save is written every 8th frame,
// and a snapshot is its whole state. Recording it and replaying the
// recording must agree byte for byte.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/replay_host.hpp"
#include "diagnostics/replay_recorder.hpp"
#include "support/text_lines.hpp"

namespace fake_replay {

using tolvane::debug::DiagnosticFrameInput;
using tolvane::debug::DiagnosticRegion;
using tolvane::debug::ReplayHostCallbacks;
using tolvane::debug::ReplayRecorder;

struct FakeMachine {
    uint64_t frame = 0;
    uint64_t generation = 0;
    uint16_t keys = 0x3FF;
    std::vector<uint8_t> ram = std::vector<uint8_t>(4096, 0);
    std::vector<uint8_t> save = std::vector<uint8_t>(64, 0xFF);
    uint64_t save_writes = 0;
    std::vector<uint8_t> call_stack = std::vector<uint8_t>(8, 0);  // host bookkeeping
    std::string clock = "1 2 3 4 -5";
    bool refuse_load = false;
    bool refuse_clock = false;
    bool with_native_set = false;
    uint64_t unwinds = 0;

    // One frame of the program.
    void step() {
        ++frame;
        uint32_t x = uint32_t(frame * 2654435761u) ^ keys;
        for (size_t i = 0; i < ram.size(); ++i) {
            x = x * 1103515245u + 12345u + ram[i];
            ram[i] = uint8_t(x >> 16);
        }
        if (frame % 8 == 0) {
            save[frame % save.size()] = uint8_t(frame);
            ++save_writes;
        }
    }

    std::vector<uint8_t> snapshot() const {
        std::vector<uint8_t> out(sizeof frame + sizeof keys + sizeof save_writes);
        std::memcpy(out.data(), &frame, sizeof frame);
        std::memcpy(out.data() + 8, &keys, sizeof keys);
        std::memcpy(out.data() + 10, &save_writes, sizeof save_writes);
        out.insert(out.end(), ram.begin(), ram.end());
        out.insert(out.end(), save.begin(), save.end());
        return out;
    }

    bool restore(const std::vector<uint8_t>& in, std::string& error) {
        if (refuse_load || in.size() != 18 + ram.size() + save.size()) {
            error = "snapshot: not this machine";
            return false;
        }
        std::memcpy(&frame, in.data(), 8);
        std::memcpy(&keys, in.data() + 8, 2);
        std::memcpy(&save_writes, in.data() + 10, 8);
        std::memcpy(ram.data(), in.data() + 18, ram.size());
        std::memcpy(save.data(), in.data() + 18 + ram.size(), save.size());
        ++generation;
        return true;
    }

    ReplayHostCallbacks callbacks() {
        ReplayHostCallbacks cb;
        cb.frame_counter = [this] { return frame; };
        cb.state_generation = [this] { return generation; };
        cb.save_machine = [this](std::vector<uint8_t>& out, std::string&) {
            out = snapshot();
            return true;
        };
        cb.load_machine = [this](const std::vector<uint8_t>& in, std::string& error) { return restore(in, error); };
        cb.scheduling_record = [this] { return clock; };
        cb.apply_scheduling_record = [this](const std::string& text) {
            if (refuse_clock) return false;
            clock = text;
            return true;
        };
        cb.regions = [this](std::vector<DiagnosticRegion>& out) {
            out.clear();
            out.push_back({"RAM", ram.data(), ram.size(), false});
            out.push_back({"call-stack", call_stack.data(), call_stack.size(), true});
        };
        cb.save_image = [this](std::vector<uint8_t>& out) { out = save; };
        cb.save_writes = [this] { return save_writes; };
        cb.capture_input = [this](DiagnosticFrameInput& in) { in.keys = keys; };
        cb.apply_input = [this](const DiagnosticFrameInput& in) { keys = in.keys; };
        cb.request_unwind = [this] { ++unwinds; };
        if (with_native_set) cb.native_set = [] { return std::string(); };
        return cb;
    }
};

// Key state pressed from a frame on (0x3FF: released).
struct KeyChange {
    uint64_t frame;
    uint16_t keys;
};

// Frames as the present hook serves them: the fingerprint of the frame that
// ended, the input of the next, then the frame itself. While recording, the
// host's keys change on the given frames.
inline void record_frames(ReplayRecorder& r, FakeMachine& m, uint64_t count, const std::vector<KeyChange>& keys = {}) {
    for (uint64_t i = 0; i < count; ++i) {
        tolvane::debug::replay_record_fingerprint(r);
        for (const KeyChange& k : keys)
            if (k.frame == m.frame) m.keys = k.keys;
        tolvane::debug::replay_record_input(r, 'h');
        m.step();
    }
}

// Drives a verification until its verdict (or the frame limit); returns the frames run.
inline uint64_t verify_frames(ReplayRecorder& r, FakeMachine& m, uint64_t limit = 100000, char site = 'h') {
    uint64_t n = 0;
    for (; n < limit && !r.finished && !r.failed; ++n) {
        tolvane::debug::replay_record_fingerprint(r);
        tolvane::debug::replay_record_input(r, site);
        if (r.finished || r.failed) break;
        m.step();
    }
    return n;
}

inline tolvane::debug::ReplayConfig config_for(const std::filesystem::path& dir) {
    tolvane::debug::ReplayConfig c;
    c.diagnostics_dir = dir.string();
    c.program_name = "fake";
    c.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
    c.revision = "rev";
    c.fingerprint = "00000000000000ff";
    c.title = "Fake";
    return c;
}

using test_support::count_prefix;
using test_support::count_text;
using test_support::read_bytes;
using test_support::read_lines;
using test_support::write_lines;

} // namespace fake_replay
