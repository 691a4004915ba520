/*
 * Draws the input options from a table of callbacks, so one loop serves switches that differ only
 * in their label, help text and model functions. The page's availability test asks the same
 * callbacks as the drawing loop, which keeps an empty panel from being offered.
 */
#include "launcher/ui/input_page.hpp"

#include <imgui.h>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/settings_rows.hpp"

namespace tolvane {
namespace {

// The model keeps the state: value reads it and toggle flips it, with no way to set a given value.
// A null help means the switch has no tooltip text.
struct InputSwitch {
    const char* label;
    int (*offered)(const LauncherModel*);
    int (*value)(const LauncherModel*);
    void (*toggle)(LauncherModel*);
    const char* help;
};

const InputSwitch kSwitches[] = {
    {"Multitap", launcher_model_has_multitap_option, launcher_model_get_multitap, launcher_model_toggle_multitap,
     "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
     "lobbies with 3 or more players always use multitap."},
    {"Multitap analog (hack)", launcher_model_has_multitap_analog_option, launcher_model_get_multitap_analog,
     launcher_model_toggle_multitap_analog,
     "Allow DualShock sticks on multitap tap seats (not faithful \xe2\x80\x94 many titles expect digital taps). Saved "
     "to game.toml / settings. Netplay hosts can enforce this for the lobby."},
    {"Virtual Stylus", launcher_model_has_virtual_stylus, launcher_model_get_virtual_stylus,
     launcher_model_toggle_virtual_stylus, nullptr},
};

} // namespace

bool input_page_available(const LauncherModel* m) {
    for (const InputSwitch& s : kSwitches)
        if (s.offered(m)) return true;
    return false;
}

void draw_input_page(LauncherModel* m, const LauncherTheme& theme) {
    begin_child_window("input", ImVec2(0, 0), kChildBorders | kChildAutoResizeY);
    draw_section_header("INPUT");
    bool first = true;
    for (const InputSwitch& s : kSwitches) {
        if (!s.offered(m)) continue;
        // The gap goes before a row rather than after it, so skipped switches leave no stray
        // space.
        if (!first) ImGui::Dummy(ImVec2(0, theme.spacing_s));
        first = false;
        bool value = s.value(m) != 0;
        // Since toggle can only flip, it runs only when the box now differs from the model; a call
        // without a difference would undo the setting.
        if (ImGui::Checkbox(launcher_text(s.label), &value) && value != (s.value(m) != 0)) s.toggle(m);
        row_tooltip_wrapped(s.help, 320);
    }
    end_child_window();
}

} // namespace tolvane
