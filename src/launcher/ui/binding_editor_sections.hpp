#pragma once
// The binding editor's further sections for the selected player, each
// present only when the host offers the feature: accessory pak, mouse,
// motion sensor, 3D camera keys, light gun, and the assist (or host)
// shortcuts with the fast-forward speed.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

struct GamepadDeviceRecord;
struct ModFeatureInfo;

// Above the binding tables: pak, mouse, motion, camera.
void draw_editor_sections_above(LauncherModel* model, const LauncherTheme& theme, int player);
// Below them: light gun and shortcuts.
void draw_editor_sections_below(LauncherModel* model, const LauncherTheme& theme, int player);

// The motion sensor belongs to player 1 alone.
bool motion_section_shown(const LauncherModel* model, int player);
// What the gyro meter shows for player 1.
struct GyroReading {
    const GamepadDeviceRecord* device;  // null: no matching controller
    const char* caption;
    float sensor;  // radians per second
    float output;  // -1536..1536
};
GyroReading gyro_reading(const LauncherModel* model, const GamepadDeviceRecord* devices, int count);
float gyro_output(float sensor, float sensitivity);

// A mouse button's mapped binding row name, or "None".
const char* mouse_button_preview(const LauncherModel* model, int32_t button);
// Stores a typed or slid speed: finite values are clamped to the range and
// kept as a multiple of the divisor; returns false for a value not taken.
bool store_fast_forward_speed(LauncherModel* model, double speed);
// For player 1, the first enabled feature with camera controls, read into
// `out` (there is one set of camera keys); false when none.
bool find_camera_feature(const LauncherModel* model, int player, ModFeatureInfo* out);

} // namespace tolvane
