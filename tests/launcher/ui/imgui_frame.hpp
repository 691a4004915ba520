#pragma once
// A headless Dear ImGui frame with the built-in font, for code that measures
// text or lays out widgets without a window.
#include <imgui.h>

namespace test_support {

class ImGuiFrame {
public:
    explicit ImGuiFrame(float width = 1100, float height = 880) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
    }
    ~ImGuiFrame() {
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
    // Ends this frame and starts the next one.
    void next() {
        ImGui::EndFrame();
        ImGui::NewFrame();
    }
    ImGuiFrame(const ImGuiFrame&) = delete;
    ImGuiFrame& operator=(const ImGuiFrame&) = delete;
};

} // namespace test_support
