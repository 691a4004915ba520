#pragma once
// The AUDIO settings panel: sample rate, volume, output device, the
// high-quality sound option, MSU-1 music, the interface language and the
// audio-buffer target of a low-latency audio mod.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_audio_page(LauncherModel* model, const LauncherTheme& theme);
void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_audio_buffer_settings(LauncherModel* model, const LauncherTheme& theme);
// True when the value changed; the value is read and written in milliseconds.
bool draw_audio_buffer_slider(const char* id, int* value_ms);
// Whether the panel grows with its content rather than keeping a fixed frame.
bool audio_panel_tall(const LauncherModel* model);

// The slider's 0..32 position of a buffer value, and the value of a position.
int audio_buffer_position(int value_ms);
int audio_buffer_value(int position);
const char* audio_buffer_caption(int value_ms);

} // namespace tolvane
