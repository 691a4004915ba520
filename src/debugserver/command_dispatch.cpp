// Which command a request line names.
#include <cstring>

#include "common/json.hpp"
#include "debugserver/commands.hpp"
#include "debugserver/request_fields.hpp"

namespace tolvane {

namespace {

struct CommandEntry {
    const char* name;
    CommandHandler handler;
    bool machine = true;   // reads or writes guest state
};

// Matching order: a line naming several commands is served as the earliest.
// ping, run_frames and frame are matched first by their own rules.
constexpr CommandEntry kCommands[] = {
    {"ping", cmd_ping, false},
    {"run_frames", cmd_run_frames, false},
    {"frame", cmd_frame, false},
    {"step_inst", cmd_step_inst, false},
    {"step", cmd_step, false},
    {"step_to_vblank", cmd_step, false},
    {"continue", cmd_continue, false},
    {"resume", cmd_continue, false},
    {"pause", cmd_pause, false},
    {"run_status", cmd_run_status, false},
    {"read_oam", cmd_read_oam},
    {"read_pal", cmd_read_pal},
    {"read_vram", cmd_read_vram},
    {"read_iwram", cmd_read_iwram},
    {"read_rom", cmd_read_rom},
    {"write_mem", cmd_write_mem},
    {"read_ewram", cmd_read_ewram},
    {"read_io", cmd_read_io},
    {"matrix_state", cmd_matrix_state},
    {"m4a_dump", cmd_m4a_dump},
    {"m4a_detect", cmd_m4a_detect},
    {"set_keyinput", cmd_set_keyinput},
    {"set_break_pc", cmd_set_break_pc},
    {"symbol", cmd_symbol},
    {"ppu_state", cmd_ppu_state},
    {"presentation_screenshot", cmd_presentation_screenshot},
    {"screenshot", cmd_screenshot},
    {"audio_samples", cmd_audio_samples},
    {"audio_cap", cmd_audio_cap},
    {"audio_state", cmd_audio_state},
    {"audio_trace", cmd_audio_trace},
    {"runtime_trace", cmd_runtime_trace},
    {"cyc_anchor", cmd_cyc_anchor},
    {"irq_cap", cmd_irq_cap},
    {"mmio_cap", cmd_mmio_cap},
    {"state_hash", cmd_state_hash},
    {"registers", cmd_registers},
    {"counters", cmd_counters},
    {"misses", cmd_misses, false},
    {"savestate_save", cmd_savestate_save, false},
    {"fp_save", cmd_fp_save, false},
    {"savestate_load", cmd_savestate_load, false},
    {"quit", cmd_quit, false},
};

bool contains_quoted(std::string_view line, const char* name) {
    const size_t n = std::strlen(name);
    for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
        if (at > 0 && line[at - 1] == '"' && at + n < line.size() && line[at + n] == '"') return true;
    }
    return false;
}

// The command a well-formed request names in its "cmd" member, when it has
// one: an argument value that happens to be a command name (a path "step")
// must not change what is served.
const char* named_command(std::string_view line) {
    if (line.empty() || line.front() != '{') return nullptr;
    JsonParser parser(line);
    JsonValue value;
    if (!parser.parse_value(value, 0) || value.kind != kJsonObject) return nullptr;
    for (size_t i = parser.pos; i < line.size(); ++i)
        if (line[i] != ' ' && line[i] != '\t') return nullptr;
    const JsonValue* cmd = value.find("cmd");
    if (!cmd || cmd->kind != kJsonString) return nullptr;
    for (const CommandEntry& entry : kCommands)
        if (cmd->string == entry.name) return entry.name;
    return "";
}

const CommandEntry* entry_of(const char* name) {
    for (const CommandEntry& entry : kCommands)
        if (std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}

// The byte search of lines without a "cmd" member.
const CommandEntry* searched_command(std::string_view line) {
    if (contains_quoted(line, "ping")) return &kCommands[0];
    if (contains_quoted(line, "run_frames")) return &kCommands[1];
    if (contains_quoted(line, "frame") && line.find("\"emu_") == std::string_view::npos) return &kCommands[2];
    for (size_t i = 3; i < std::size(kCommands); ++i)
        if (contains_quoted(line, kCommands[i].name)) return &kCommands[i];
    return nullptr;
}

} // namespace

bool tcp_dispatch_line(std::string_view line, const DebugServerCallbacks& callbacks, std::string& reply) {
    reply.clear();
    if (callbacks.command_hook && callbacks.command_hook(std::string(line), reply)) return false;
    reply.clear();
    const CommandEntry* entry = nullptr;
    if (line == "ping") {
        entry = &kCommands[0];
    } else if (const char* name = named_command(line)) {
        entry = *name ? entry_of(name) : nullptr;
    } else {
        entry = searched_command(line);
    }
    if (!entry) {
        tcp_error_reply(reply, "unknown command");
        return false;
    }
    // Beside a running guest, machine state is touched only where it is still.
    if (entry->machine && callbacks.machine_job) {
        std::string error;
        if (!callbacks.machine_job([&] { entry->handler(line, callbacks, reply); }, error)) tcp_error_reply(reply, error);
        return false;
    }
    entry->handler(line, callbacks, reply);
    return entry->handler == cmd_quit;
}

} // namespace tolvane
