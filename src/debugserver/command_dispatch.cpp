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
};

// Matching order: a line naming several commands is served as the earliest.
// ping, run_frames and frame are matched first by their own rules.
constexpr CommandEntry kCommands[] = {
    {"ping", cmd_ping},
    {"run_frames", cmd_run_frames},
    {"frame", cmd_frame},
    {"step_inst", cmd_step_inst},
    {"step", cmd_step},
    {"step_to_vblank", cmd_step},
    {"continue", cmd_continue},
    {"resume", cmd_continue},
    {"pause", cmd_pause},
    {"run_status", cmd_run_status},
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
    {"misses", cmd_misses},
    {"savestate_save", cmd_savestate_save},
    {"fp_save", cmd_fp_save},
    {"savestate_load", cmd_savestate_load},
    {"quit", cmd_quit},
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

CommandHandler handler_of(const char* name) {
    for (const CommandEntry& entry : kCommands)
        if (std::strcmp(entry.name, name) == 0) return entry.handler;
    return nullptr;
}

// The byte search of lines without a "cmd" member.
CommandHandler searched_command(std::string_view line) {
    if (contains_quoted(line, "ping")) return cmd_ping;
    if (contains_quoted(line, "run_frames")) return cmd_run_frames;
    if (contains_quoted(line, "frame") && line.find("\"emu_") == std::string_view::npos) return cmd_frame;
    for (size_t i = 3; i < std::size(kCommands); ++i)
        if (contains_quoted(line, kCommands[i].name)) return kCommands[i].handler;
    return nullptr;
}

} // namespace

bool tcp_dispatch_line(std::string_view line, const DebugServerCallbacks& callbacks, std::string& reply) {
    reply.clear();
    if (callbacks.command_hook && callbacks.command_hook(std::string(line), reply)) return false;
    reply.clear();
    CommandHandler handler = nullptr;
    if (line == "ping") {
        handler = cmd_ping;
    } else if (const char* name = named_command(line)) {
        handler = *name ? handler_of(name) : nullptr;
    } else {
        handler = searched_command(line);
    }
    if (!handler) {
        tcp_error_reply(reply, "unknown command");
        return false;
    }
    handler(line, callbacks, reply);
    return handler == cmd_quit;
}

} // namespace tolvane
