/*
 * Turns one mod option into widgets and a finished edit into value text. draw_mod_option_row
 * copies the option's current text into a local buffer, lets the widget for the option's type
 * rewrite it, and hands it to the mod table only when that widget reports a commit. Unfinished
 * edits outlive the frame in file-level state: a map of numbers keyed by widget id, and one text
 * buffer with the id of the field that owns it. Those ids include what the caller pushed on the ID
 * stack, so rows need distinct pushed ids to keep their edits apart.
 */
#include "launcher/ui/mod_option_row.hpp"

#include <imgui.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/audio_page.hpp"
#include "launcher/ui/mod_error.hpp"
#include "launcher/ui/option_binding.hpp"

namespace tolvane {
namespace {

// Writes through the bare `value` pointers are bounded by this size, so a caller's buffer must
// hold at least this many bytes.
constexpr size_t kValueSize = 128;
constexpr float kControlOffset = 260, kControlWidth = 230;

// The number being edited in each integer row, and the value text it came
// from; a new value text from the table restarts the edit.
struct NumberEdit {
    // May lie outside the option's range or off its step grid while the user edits; commit_number
    // corrects it.
    int64_t number;
    std::string text;
};
std::unordered_map<ImGuiID, NumberEdit> g_number_edits;

// A text row whose id is not g_text_edit_id reloads this buffer from its option before drawing. An
// id of 0 means that no row owns it.
char g_text_edit[kValueSize];
ImGuiID g_text_edit_id = 0;

// The width applies only to the next item submitted, so the control must follow this call
// directly.
void control_after_label(const char* label) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(kControlOffset);
    ImGui::SetNextItemWidth(kControlWidth);
}

// All three ids must match, so an option of the same id in another package gets the ordinary
// number row.
bool is_audio_buffer_option(const ModFeatureInfo* feature, const ModOptionInfo* option) {
    return feature && std::strcmp(option->id, "target_ms") == 0 &&
           std::strcmp(feature->feature_id, "low-latency-audio") == 0 &&
           std::strcmp(feature->package_id, "psx.audio.low-latency") == 0;
}

// Shows labels but stores the choice's value text. An index the source refuses is skipped, and
// picking the current entry again also counts as a change.
bool draw_choice_option(const ModOptionInfo* option, const ModChoiceSource& choices, char* value) {
    control_after_label(option->label);
    const std::string preview = mod_choice_preview(*option, choices, value);
    bool changed = false;
    if (ImGui::BeginCombo("##choice", preview.c_str())) {
        for (int32_t i = 0; i < option->choice_count; ++i) {
            ModOptionChoiceInfo choice{};
            if (!choices || !choices(i, &choice)) continue;
            ImGui::PushID(i);
            const bool selected = std::strcmp(choice.value, value) == 0;
            if (ImGui::Selectable(choice.label[0] ? choice.label : choice.value, selected)) {
                launcher_copy_text(value, kValueSize, choice.value);
                changed = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// Stores the committed text as the edit's source. If the table accepts it, the next frame finds
// equal texts and keeps the edit; if it refuses, the old text differs and the edit restarts from
// it. Returns true so that callers can chain it after their finished test.
bool commit_number(const ModOptionInfo* option, NumberEdit& edit, char* value) {
    edit.number = mod_option_commit_number(*option, edit.number);
    std::snprintf(value, kValueSize, "%lld", static_cast<long long>(edit.number));
    edit.text = value;
    return true;
}

// The typed field and its -/+ buttons. Typing commits when the field is
// left; a button commits at once.
bool draw_stepped_field(const ModOptionInfo* option, NumberEdit& edit, int64_t step, char* value) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::GetFrameHeight();
    // Replaces the width set with the label: the field gives up room for two square buttons and
    // their gaps, so the whole control still spans kControlWidth.
    ImGui::SetNextItemWidth(kControlWidth - 2 * (button + style.ItemInnerSpacing.x));
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.number, nullptr, nullptr, "%lld");
    // Asks about the last item submitted, so it must stay ahead of the buttons.
    bool finished = ImGui::IsItemDeactivatedAfterEdit();
    for (const int64_t sign : {-1, 1}) {
        ImGui::SameLine(0, style.ItemInnerSpacing.x);
        if (!ImGui::Button(sign < 0 ? "-" : "+", ImVec2(button, button))) continue;
        int64_t moved = 0;
        // Saturates instead of overflowing: at INT64_MAX - 2 with step 5, "+" gives INT64_MAX,
        // which the commit then clamps to the option's maximum.
        if (__builtin_add_overflow(edit.number, sign * step, &moved)) moved = sign < 0 ? INT64_MIN : INT64_MAX;
        edit.number = moved;
        finished = true;
    }
    return finished && commit_number(option, edit, value);
}

} // namespace

// With a range of 0 to 100, "250" gives 100, while "12ms" gives 0 because parsing stops before the
// end of the text. The minimum is applied last, so it wins if the two limits are crossed.
int64_t mod_option_number(const ModOptionInfo& option, const char* text) {
    int64_t number = option.min;
    if (text && *text) {
        // strtoll sets errno on overflow but does not clear it on success, so an older error would
        // otherwise reject a good number.
        errno = 0;
        char* end = nullptr;
        long long parsed = std::strtoll(text, &end, 10);
        if (errno == 0 && end && *end == '\0') number = parsed;
    }
    if (number > option.max) number = option.max;
    if (number < option.min) number = option.min;
    return number;
}

int64_t mod_option_commit_number(const ModOptionInfo& option, int64_t number) {
    if (number > option.max) number = option.max;
    if (number < option.min) number = option.min;
    const uint64_t step = option.step < 1 ? 1 : uint64_t(option.step);
    // Unsigned arithmetic holds the distance even when the range spans more than INT64_MAX. With
    // minimum 20 and step 5, 33 lies 13 above the minimum, the remainder is 3, and the result is
    // 30.
    const uint64_t from_min = uint64_t(number) - uint64_t(option.min);
    return int64_t(uint64_t(number) - from_min % step);
}

std::string mod_slider_format(int64_t scale) {
    int decimals = 1;
    // The bound of 19 gives scales 10 to 19 one decimal and 20 two, since a unit of 0.05 needs
    // both. A scale of 1000 passes through 100 to 10 and gets three.
    for (int64_t s = scale; s > 19; s /= 10) ++decimals;
    char format[16];
    std::snprintf(format, sizeof format, "%%.%df", decimals);
    return format;
}

bool mod_option_ticked(const char* value) { return value && std::strcmp(value, "true") == 0; }

// The first choice with an equal value wins. A value that no choice matches is shown as it stands,
// so `value` must not be null.
std::string mod_choice_preview(const ModOptionInfo& option, const ModChoiceSource& choices, const char* value) {
    for (int32_t i = 0; choices && i < option.choice_count; ++i) {
        ModOptionChoiceInfo choice{};
        if (!choices(i, &choice) || std::strcmp(choice.value, value) != 0) continue;
        return choice.label[0] ? choice.label : choice.value;
    }
    return value;
}

// Edits start from option->value; `value` is written only on a commit. A slider is used when the
// option asks for one and its range fits, otherwise the typed field with buttons.
bool draw_mod_number_option(const ModOptionInfo* option, char* value, bool audio_buffer) {
    control_after_label(option->label);
    const int64_t number = mod_option_number(*option, option->value);
    if (audio_buffer && option->min == 20 && option->max == 180 && option->step == 5) {
        int ms = int(number);
        if (!draw_audio_buffer_slider("##audio_buffer", &ms)) return false;
        std::snprintf(value, kValueSize, "%d", ms);
        return true;
    }
    const ImGuiID id = ImGui::GetID("##integer");
    auto found = g_number_edits.find(id);
    if (found == g_number_edits.end()) found = g_number_edits.emplace(id, NumberEdit{number, option->value}).first;
    NumberEdit& edit = found->second;
    // During a drag the option's text stays the same, so the edit survives; a different text from
    // the table replaces it.
    if (edit.text != option->value) edit = NumberEdit{number, option->value};

    int64_t step = option->step < 1 ? 1 : option->step;
    int64_t lo = option->min, hi = option->max;
    // ImGui's 64-bit integer slider accepts limits only within half the type's range, and a double
    // holds whole numbers exactly up to 2^53. Wider ranges fall through to the typed field.
    constexpr int64_t kSliderLimit = int64_t(1) << 62, kDoubleLimit = (int64_t(1) << 53) - 1;
    bool changed = false;
    if (option->slider && option->scale < 2 && lo >= -kSliderLimit && hi <= kSliderLimit - 1) {
        changed = ImGui::SliderScalar("##integer", ImGuiDataType_S64, &edit.number, &lo, &hi, "%lld");
    } else if (option->slider && option->scale >= 2 && hi <= kDoubleLimit && lo >= -kDoubleLimit) {
        const double scale = double(option->scale);
        double shown = double(edit.number) / scale, shown_lo = double(lo) / scale, shown_hi = double(hi) / scale;
        const std::string format = mod_slider_format(option->scale);
        changed = ImGui::SliderScalar("##integer", ImGuiDataType_Double, &shown, &shown_lo, &shown_hi, format.c_str(),
                                      ImGuiSliderFlags_AlwaysClamp);
        // Rounds because the product can land just under the whole number: 0.29 * 100 is slightly
        // less than 29, and truncation would store 28.
        if (changed) edit.number = int64_t(std::llround(shown * scale));
    } else {
        return draw_stepped_field(option, edit, step, value);
    }
    // A drag changes edit.number frame by frame but commits once, on release. A change reported
    // while the slider is not active commits at once.
    const bool finished = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
    return finished && commit_number(option, edit, value);
}

bool draw_mod_text_option(const ModOptionInfo* option, char* value) {
    control_after_label(option->label);
    const ImGuiID id = ImGui::GetID("##text");
    if (id != g_text_edit_id) launcher_copy_text(g_text_edit, option->value);
    ImGui::InputText("##text", g_text_edit, sizeof g_text_edit);
    // Ownership stops the reload above on the next frame, which would otherwise overwrite the
    // typing.
    if (ImGui::IsItemActivated()) g_text_edit_id = id;
    bool committed = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        launcher_copy_text(value, kValueSize, g_text_edit);
        committed = true;
    }
    // Releases the buffer even when nothing was edited. The id test leaves ownership alone if
    // another row has already taken it.
    if (ImGui::IsItemDeactivated() && g_text_edit_id == id) g_text_edit_id = 0;
    return committed;
}

bool draw_mod_option_widgets(const ModOptionInfo* option, const ModChoiceSource& choices, char* value,
                             bool audio_buffer) {
    switch (option->type) {
    case kModOptionBool: {
        bool ticked = mod_option_ticked(value);
        if (!ImGui::Checkbox(option->label, &ticked)) return false;
        launcher_copy_text(value, kValueSize, ticked ? "true" : "false");
        return true;
    }
    case kModOptionChoice: return draw_choice_option(option, choices, value);
    case kModOptionBinding: return draw_mod_binding_option(option, option->allow_wheel != 0, value);
    case kModOptionText: return draw_mod_text_option(option, value);
    // Types without a case of their own are drawn as numbers too.
    default: return draw_mod_number_option(option, value, audio_buffer);
    }
}

void draw_mod_option_row(LauncherModel* m, const ModFeatureInfo* feature, const ModOptionInfo* option) {
    if (!m || !feature || !option) return;
    const ModServiceTable* t = m->mod_table;
    ImGui::PushID(option->id);
    char value[kValueSize];
    launcher_copy_text(value, option->value);
    const bool read_only = option->read_only != 0;
    if (read_only) ImGui::BeginDisabled();
    // Captures locals by reference, so it may be used only during this call. Without a table
    // function it refuses each index, leaving the list empty and the preview showing the raw
    // value.
    ModChoiceSource choices = [&](int32_t index, ModOptionChoiceInfo* out) {
        return t && t->get_option_choice &&
               t->get_option_choice(t->context, feature->package_id, feature->feature_id, option->id, index, out) != 0;
    };
    const bool changed = draw_mod_option_widgets(option, choices, value, is_audio_buffer_option(feature, option));
    if (read_only) ImGui::EndDisabled();
    if (option->description[0] && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420);
        ImGui::TextUnformatted(option->description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (!read_only && changed) {
        // A table without a setter is reported like a refused value, and the call after it runs in
        // either case.
        if (!t || !t->set_option_value ||
            !t->set_option_value(t->context, feature->package_id, feature->feature_id, option->id, value))
            report_mod_error(m);
        mod_change_verify_bios(m);
    }
    ImGui::PopID();
}

} // namespace tolvane
