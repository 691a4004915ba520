#pragma once
// A launcher page drawn in headless Dear ImGui frames: what it shows, read
// back as text, and clicks on the texts it drew (buttons are found by
// their labels).
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "drawn_text.hpp"
#include "imgui_frame.hpp"

namespace test_support {

class HeadlessPage {
public:
    // `draw` draws the page inside a window that fills the display; with
    // `own_window` it opens its windows itself.
    explicit HeadlessPage(std::function<void()> draw, float width = 1100, float height = 880, bool own_window = false)
        : frame_(width, height), draw_(std::move(draw)), own_window_(own_window) {}

    // Draws n frames; the lines of the last one.
    const std::vector<DrawnLine>& frames(int n = 2) {
        for (int i = 0; i < n; ++i) one_frame();
        return lines_;
    }
    std::vector<std::string> text(int n = 2) {
        std::vector<std::string> out;
        for (const DrawnLine& l : frames(n)) out.push_back(l.text);
        return out;
    }
    bool shows(const std::string& part, int n = 2) {
        const auto& lines = frames(n);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const DrawnLine& l) { return l.text.find(part) != std::string::npos; });
    }
    // Presses and releases the left button over the first drawn `part`;
    // false when it is not drawn.
    bool click(const std::string& part) {
        ImVec2 at;
        bool found = false;
        for (const DrawnLine& l : frames()) found = found || l.middle_of(part, &at);
        if (!found) return false;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        one_frame();
        io.MouseDown[0] = true;
        one_frame();
        io.MouseDown[0] = false;
        one_frame();
        one_frame();  // the release is seen in this frame
        return true;
    }

private:
    void one_frame() {
        if (own_window_) {
            draw_();
        } else {
            const ImGuiViewport* viewport = ImGui::GetMainViewport();
            ImGui::SetNextWindowPos(viewport->Pos);
            ImGui::SetNextWindowSize(viewport->Size);
            ImGui::Begin("##headless_page", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
            draw_();
            ImGui::End();
        }
        ImGui::Render();
        lines_ = drawn_lines(ImGui::GetDrawData());
        ImGui::NewFrame();
    }
    ImGuiFrame frame_;
    std::function<void()> draw_;
    bool own_window_;
    std::vector<DrawnLine> lines_;
};

} // namespace test_support
