/*
 * Edits a mod option that holds up to three inputs as text tokens. A click on a slot's button arms
 * the shared capture with the row's ImGui id and the slot number; the event function then writes a
 * token into it, and the next draw of that row moves the token into the slot and disarms the
 * capture. The row splits the stored value at the start of a draw and joins it again only when
 * something changed. The capture holds one row at a time and lives only while that row keeps being
 * drawn.
 */
#include "launcher/ui/option_binding.hpp"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {

OptionBindingCapture g_option_binding_capture;

void option_binding_capture_reset() { std::memset(&g_option_binding_capture, 0, sizeof g_option_binding_capture); }

// An event that yields a token leaves the capture armed until the row is drawn, so a second press
// before that draw replaces the first.
int option_binding_capture_event(const SDL_Event* event) {
    OptionBindingCapture& c = g_option_binding_capture;
    if (!c.widget || !event) return 0;
    switch (event->type) {
    case SDL_KEYDOWN: {
        // Repeats of a held key go on to the caller and cannot become the binding.
        if (event->key.repeat) return 0;
        if (event->key.keysym.sym == SDLK_ESCAPE) {
            option_binding_capture_reset();
            return 1;
        }
        int code = int(event->key.keysym.scancode);
        // A scancode outside 1..511 is consumed without setting a token, so the row goes on
        // waiting.
        if (code >= 1 && code <= 511) std::snprintf(c.text, sizeof c.text, "key:%d", code);
        return 1;
    }
    case SDL_MOUSEBUTTONDOWN:
        if (event->button.button >= 1 && event->button.button <= 5)
            std::snprintf(c.text, sizeof c.text, "mouse:%d", int(event->button.button));
        return 1;
    case SDL_MOUSEWHEEL: {
        int y = event->wheel.y;
        // SDL reports a flipped wheel with its sign reversed; negating it restores the physical
        // direction.
        if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (c.accepts_wheel && y != 0) std::snprintf(c.text, sizeof c.text, "%s", y > 0 ? "wheel:up" : "wheel:down");
        return 1;
    }
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP: return 1;
    default: return 0;
    }
}

// The result may point at a literal, SDL's own name, `token` or `buffer`, so both arguments must
// outlive its use. Malformed "key:" and "mouse:" tokens come back as they are.
const char* binding_token_label(const char* token, char* buffer, size_t size) {
    if (!token || !*token || std::strcmp(token, "none") == 0) return "Add...";
    if (std::strncmp(token, "key:", 4) == 0) {
        char* end = nullptr;
        long code = std::strtol(token + 4, &end, 10);
        if (end != token + 4 && !*end && code >= 1 && code <= 511) {
            const char* name = SDL_GetScancodeName(SDL_Scancode(code));
            if (name && *name) return name;
        }
        return token;
    }
    if (std::strncmp(token, "mouse:", 6) == 0) {
        static const char* const kMouse[5] = {"Left mouse", "Middle mouse", "Right mouse", "Mouse X1", "Mouse X2"};
        const char* n = token + 6;
        // Exactly one digit is accepted: "mouse:3" gives index 2, "Right mouse", while "mouse:12"
        // is shown as written.
        if (n[0] >= '1' && n[0] <= '5' && !n[1]) return kMouse[n[0] - '1'];
        return token;
    }
    if (std::strcmp(token, "wheel:up") == 0) return "Wheel up";
    if (std::strcmp(token, "wheel:down") == 0) return "Wheel down";
    launcher_copy_text(buffer, size, token);
    return buffer;
}

// Empty pieces become "none" and keep their position: "key:4,,mouse:1" gives "key:4", "none",
// "mouse:1". Pieces past the third are dropped, and one longer than 31 characters is cut.
void split_binding_tokens(const char* value, char tokens[3][32]) {
    for (int i = 0; i < 3; ++i) launcher_copy_text(tokens[i], 32, "none");
    const char* p = value ? value : "";
    for (int i = 0; i < 3 && *p; ++i) {
        const char* comma = std::strchr(p, ',');
        size_t n = comma ? size_t(comma - p) : std::strlen(p);
        if (n >= 32) n = 31;
        std::memcpy(tokens[i], p, n);
        tokens[i][n] = 0;
        if (!tokens[i][0]) launcher_copy_text(tokens[i], 32, "none");
        if (!comma) break;
        p = comma + 1;
    }
}

void join_binding_tokens(const char tokens[3][32], char* out, size_t size) {
    // Only trailing empty slots go: "none", "key:5", "none" joins to "none,key:5", and three empty
    // slots give a single "none".
    int used = std::strcmp(tokens[2], "none") != 0 ? 3 : std::strcmp(tokens[1], "none") != 0 ? 2 : 1;
    char joined[128] = {};
    for (int i = 0; i < used; ++i) {
        if (i) std::strncat(joined, ",", sizeof joined - std::strlen(joined) - 1);
        std::strncat(joined, tokens[i], sizeof joined - std::strlen(joined) - 1);
    }
    launcher_copy_text(out, size, joined);
}

bool draw_mod_binding_option(const ModOptionInfo* option, bool accepts_wheel, char* out_value) {
    OptionBindingCapture& c = g_option_binding_capture;
    int frame = ImGui::GetFrameCount();
    // A capture whose row was not drawn last frame, or without keyboard focus, ends.
    if (c.widget && (frame - c.frame > 1 || !SDL_GetKeyboardFocus())) option_binding_capture_reset();
    // Taken before the slot loop pushes its own ids, so the three slots share it. It depends on
    // the ImGui id stack, so the caller must push a distinct id for each row.
    ImGuiID id = ImGui::GetID("##binding");
    char tokens[3][32];
    split_binding_tokens(option->value, tokens);
    bool changed = false;
    if (c.widget == id) {
        c.frame = frame;
        if (c.text[0]) {
            // The slot must be used before the reset, which zeroes it together with the token.
            launcher_copy_text(tokens[c.slot], 32, c.text);
            option_binding_capture_reset();
            changed = true;
        }
    }
    ImGui::TextUnformatted(option->label);
    ImGui::SameLine(260);
    for (int i = 0; i < 3; ++i) {
        ImGui::PushID(i);
        if (i) ImGui::SameLine();
        bool capturing = c.widget == id && c.slot == i;
        char buffer[32];
        const char* text = capturing ? "Press..." : binding_token_label(tokens[i], buffer, sizeof buffer);
        if (ImGui::Button(launcher_text(text), ImVec2(120, 0))) {
            option_binding_capture_reset();
            c.widget = id;
            c.slot = i;
            c.frame = frame;
            c.accepts_wheel = accepts_wheel;
        }
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("%s\nClick to rebind; right-click to clear. Escape cancels.%s", text,
                              accepts_wheel ? " Wheel input is allowed." : "");
            // While this slot is capturing, a right click may itself be the new binding, so it
            // must not clear the slot.
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Right, false) && !capturing) {
                launcher_copy_text(tokens[i], 32, "none");
                changed = true;
            }
        }
        ImGui::PopID();
    }
    ImGui::SameLine();
    // Reset returns at once, so the default wins over a token or clear that arrived in the same
    // frame.
    if (ImGui::SmallButton(launcher_text("Reset"))) {
        option_binding_capture_reset();
        launcher_copy_text(out_value, 128, option->default_value);
        return true;
    }
    if (!changed) return false;
    join_binding_tokens(tokens, out_value, 128);
    return true;
}

} // namespace tolvane
