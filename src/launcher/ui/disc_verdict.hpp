#pragma once
// How the chosen disc was judged, on disc consoles: a verdict line with its
// badge, the disc selection of a multi-disc set and the checklist of the
// identification's checks.
#include <string>
#include <vector>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

enum class StatusMark { none, tick, cross };
enum class VerdictTone { success, warning, failed, muted };
enum class VerdictBadge { ok, warn, bad, none };

struct DiscVerdictRow {
    const char* label;
    std::string value;
    StatusMark mark;
};

// What the block shows, read from the model's disc identity.
struct DiscVerdictView {
    const char* line;
    VerdictTone tone;
    VerdictBadge badge;
    StatusMark fallback_mark;  // drawn in place of a badge picture that did not load
    bool disc_selection;       // several discs the user may choose between
    std::vector<DiscVerdictRow> rows;
    std::string layout_note;  // a rejected track layout's explanation; empty when none
};
DiscVerdictView disc_verdict_view(LauncherModel* model);

void draw_disc_verdict(LauncherModel* model, const LauncherTheme& theme, float width);

} // namespace tolvane
