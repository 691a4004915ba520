#pragma once
// The Nintendo 64 profile's bindings: its runtime's "input.cfg" (two
// bindings per input for the keyboard and for all controllers) and its
// controller binding set in the "input.ini" beside it.
#include <cstddef>
#include <cstdint>

#include "launcher/input/pad_binds.hpp"

namespace tolvane {

constexpr int kN64Inputs = 18;

// Kinds: 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joystick button,
// 6 joystick axis+, 7 joystick axis-.
struct N64Binding {
    int32_t kind;
    int32_t value;
};
struct N64InputCfg {
    N64Binding slots[2][kN64Inputs][2];  // device (0 keyboard, 1 controller), input, slot
    bool loaded;
};
extern N64InputCfg g_n64_input_cfg;

void n64_input_cfg_read(const char* path);
void n64_input_cfg_load(const char* path);
int n64_input_cfg_write(const char* path);
void n64_input_cfg_get(const char* path, int32_t device, int32_t input, int32_t slot, int32_t* kind, int32_t* value);
void n64_input_cfg_set(const char* path, int32_t device, int32_t input, int32_t slot, int32_t kind, int32_t value);
void n64_input_cfg_reset_device(const char* path, int32_t device);
void n64_binding_label(int32_t kind, int32_t value, char* out, size_t size);
void n64_input_ini_path(const char* cfg_path, char* out, size_t size);

extern const PadBindingSpec n64_pad_spec;

} // namespace tolvane
