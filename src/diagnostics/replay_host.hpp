#pragma once
// What the replay recorder and verifier know of the machine and of the run:
// a bundle of callables the run loop fills once per run, and one record of
// identity texts, attachments and the checkpoint budget.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tolvane::debug {

// One fingerprinted memory range; the host owns the bytes, which are read
// during the call that asked for the regions.
struct DiagnosticRegion {
    const char* name = "";
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    // State of the host rather than of the machine: a difference is only noted.
    bool host_bookkeeping = false;
};

// The input of one frame, with the defaults put in before the host fills it.
struct DiagnosticFrameInput {
    uint16_t keys = 0x3FF;  // KEYINPUT, 10 active-low bits
    int32_t gyro = 0;
    int32_t solar = -1;     // -1: no solar sensor
    int64_t rtc_time = std::numeric_limits<int64_t>::min();  // lowest: not recorded
    uint16_t view_width = 240;
    uint16_t view_height = 160;
    uint16_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
};

// Sixteen slots in this order; 12 to 15 may stay empty.
struct ReplayHostCallbacks {
    std::function<uint64_t()> frame_counter;
    std::function<uint64_t()> state_generation;
    std::function<bool(std::vector<uint8_t>&, std::string&)> save_machine;
    std::function<bool(const std::vector<uint8_t>&, std::string&)> load_machine;
    std::function<std::string()> scheduling_record;
    std::function<bool(const std::string&)> apply_scheduling_record;
    std::function<void(std::vector<DiagnosticRegion>&)> regions;
    std::function<void(std::vector<uint8_t>&)> save_image;
    std::function<uint64_t()> save_writes;
    std::function<void(DiagnosticFrameInput&)> capture_input;
    std::function<void(const DiagnosticFrameInput&)> apply_input;
    std::function<void()> request_unwind;
    std::function<std::string()> commit_natives;
    std::function<std::string()> native_set;
    std::function<void()> on_capture_stopped;
    std::function<bool(const std::string&, std::string&)> install_native_set;
};

struct ReplayAttachment {
    std::string data;    // copy: the source path; write: the content
    std::string suffix;  // appended to the segment file name
};

struct ReplayConfig {
    std::string diagnostics_dir;  // empty: diagnostics/replays below the working directory
    std::string program_name;
    std::string rom_sha1;
    std::string revision;
    std::string fingerprint;
    std::string title;
    std::vector<ReplayAttachment> copy_attachments;
    std::vector<ReplayAttachment> write_attachments;
    uint64_t checkpoint_budget = 268435456;
};

} // namespace tolvane::debug
