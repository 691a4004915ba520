#pragma once
// One mod option as one row of widgets: switches, choices, numbers, texts
// and input bindings. Values travel as text; a row commits only when an edit
// is finished (a click, a choice, or leaving a number or text field).
#include <cstdint>
#include <functional>
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {

// The `type` word of an option record.
constexpr int32_t kModOptionBool = 0, kModOptionChoice = 1, kModOptionInteger = 2, kModOptionText = 3,
                  kModOptionBinding = 4;

void draw_mod_option_row(LauncherModel* model, const ModFeatureInfo* feature, const ModOptionInfo* option);

// Fills the choice at an index; false when there is none.
using ModChoiceSource = std::function<bool(int32_t index, ModOptionChoiceInfo* out)>;
// The row's widgets over `value` (128 bytes); true when it holds a committed
// new value. `audio_buffer` draws the audio-buffer slider for its range.
bool draw_mod_option_widgets(const ModOptionInfo* option, const ModChoiceSource& choices, char* value,
                             bool audio_buffer);
bool draw_mod_number_option(const ModOptionInfo* option, char* value, bool audio_buffer);
bool draw_mod_text_option(const ModOptionInfo* option, char* value);

// Number rules of the integer row.
// The value text as a number: base 10, whole text, else min; then clamped.
int64_t mod_option_number(const ModOptionInfo& option, const char* text);
// Clamped to the range and snapped down onto the step grid that starts at min.
int64_t mod_option_commit_number(const ModOptionInfo& option, int64_t number);
// The slider format for a fixed-point scale: "%.1f" for 10, "%.2f" for 100 or 20.
std::string mod_slider_format(int64_t scale);
// Only "true" ticks a boolean.
bool mod_option_ticked(const char* value);
// The preview of a choice row: the matching choice's label (or value), else the value.
std::string mod_choice_preview(const ModOptionInfo& option, const ModChoiceSource& choices, const char* value);

} // namespace tolvane
