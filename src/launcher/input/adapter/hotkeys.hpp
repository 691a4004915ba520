#pragma once
// The twenty hotkeys every console profile keeps in [KeyMap] of config.ini.
#include <cstdint>
#include <string>

namespace tolvane {

constexpr int kHotkeyBindings = 20;

// The key name in [KeyMap] and the label shown before the file says otherwise.
const char* hotkey_key_name(int32_t index);
const char* hotkey_default_label(int32_t index);

// The hotkey labels a [KeyMap] section gives, over the defaults; false when
// the file cannot be read (the labels then stay as given).
bool hotkey_read_labels(const std::string& config_path, char (*labels)[32]);
// The value stored for a key and SDL modifier state, at most 63 characters.
std::string hotkey_value(int32_t keycode, uint32_t modifiers);

} // namespace tolvane
