// The run loop's command hook of both debug-server modes.
#include <string_view>

#include "common/json.hpp"
#include "host/touch_commands.hpp"
#include "mods/mod_host.hpp"
#include "session/debug_server_link.hpp"
#include "session/run_options.hpp"

namespace tolvane {

namespace {

// C-style sink for the game's debug command: context must be the address of a std::string.
void append_text(void* context, const char* text) { static_cast<std::string*>(context)->append(text); }

} // namespace

// Tries the touch command, the cheat query and the game's own command in that order, so an earlier
// handler hides a later one; false means that none of them answered.
bool game_command_hook(const GameCommandContext& context, const std::string& request, std::string& reply) {
    if (touch_command(request, reply)) return true;
    if (request.find("\"mod_cheats\"") != std::string::npos) {
        reply = "{\"ok\":true,\"active\":";
        reply += context.mods_active ? "true" : "false";
        // The count is reported by itself and orders no other data, so a relaxed load is enough.
        reply += ",\"frames_applied\":" + std::to_string(context.cheat_frames.load(std::memory_order_relaxed));
        reply += ",\"cheats\":[";
        if (context.mods_active) {
            bool first = true;
            for (const std::string& name : mods_collect_enabled_cheats()) {
                reply += first ? "\"" : ",\"";
                json_append_escaped(reply, name);
                reply += '"';
                first = false;
            }
        }
        reply += "]}";
        return true;
    }
    if (context.descriptor.debug_command) {
        std::string text;
        if (context.descriptor.debug_command(request.c_str(), append_text, &text)) {
            // The text gathered through append_text replaces the reply only on success; a refused
            // command's partial output is dropped.
            reply = std::move(text);
            return true;
        }
    }
    return false;
}

} // namespace tolvane
