#include "launcher/ui/child_window.hpp"

namespace tolvane {
namespace {

struct OpenChild {
    ImGuiID key;       // in the parent's storage; 0 without automatic height
    float padding_y;   // the child's own top and bottom padding
};

// Children nest only as deep as the page structure goes.
constexpr int kMaxDepth = 16;
OpenChild g_open[kMaxDepth];
int g_depth = 0;

} // namespace

bool begin_child_window(const char* id, ImVec2 size, int child_flags, ImGuiWindowFlags window_flags) {
    OpenChild open{0, 0};
    bool border = (child_flags & kChildBorders) != 0;
    if (child_flags & kChildAutoResizeY) {
        open.key = ImGui::GetID(id) + 0x41555459u;  // beside the child's own id
        float h = ImGui::GetStateStorage()->GetFloat(open.key, 0);
        size.y = h > 0 ? h : 1;
        window_flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
        open.padding_y = border || (window_flags & ImGuiWindowFlags_AlwaysUseWindowPadding)
                             ? ImGui::GetStyle().WindowPadding.y : 0;
    }
    bool visible = ImGui::BeginChild(id, size, border, window_flags);
    if (g_depth < kMaxDepth) g_open[g_depth] = open;
    ++g_depth;
    return visible;
}

void end_child_window() {
    OpenChild open = g_depth > 0 && g_depth <= kMaxDepth ? g_open[g_depth - 1] : OpenChild{0, 0};
    if (g_depth > 0) --g_depth;
    float content = 0;
    if (open.key) {
        // The cursor stands one item spacing below the last item.
        content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + open.padding_y;
    }
    ImGui::EndChild();
    if (open.key) ImGui::GetStateStorage()->SetFloat(open.key, content > 1 ? content : 1);
}

} // namespace tolvane
