#pragma once
// The drawing interface for everything shown over the game picture: the
// on-screen pad, its marks and a per-game touch layout. Coordinates are
// drawable pixels when screen_space is true, else guest-view pixels mapped
// onto the picture's rectangle. Colours are packed R in the low byte, A in
// the high byte (the memory order of SDL_Color and ImGui's packed colours).
// One back end draws with the SDL renderer's geometry, the other into a
// Dear ImGui draw list; either is built for one presented frame.
#include <SDL.h>

#include <cstddef>
#include <cstdint>

struct ImDrawList;

namespace tolvane {

struct HostWindowState;

struct OverlayLayout {
    int32_t x = 0, y = 0, w = 0, h = 0, factor = 0;
};
struct OverlayInsets {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

enum OverlayAlign : int32_t { kOverlayAlignLeft = 0, kOverlayAlignCentre = 1, kOverlayAlignRight = 2 };

class HostOverlay {
public:
    virtual ~HostOverlay() = default;

    virtual int32_t overlay_drawable_width() const = 0;
    virtual int32_t overlay_drawable_height() const = 0;
    virtual OverlayLayout overlay_layout() const = 0;
    virtual int32_t overlay_view_width() const = 0;
    virtual int32_t overlay_view_height() const = 0;
    virtual float overlay_px_per_mm() const = 0;
    virtual OverlayInsets overlay_safe_insets() const = 0;
    virtual uint32_t overlay_time_ms() const = 0;
    virtual void overlay_map_point(float x, float y, bool screen_space, float* out_x, float* out_y) const = 0;

    virtual void overlay_line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour,
                              bool screen_space) = 0;
    // points: count (x, y) pairs.
    virtual void overlay_polyline(const float* points, size_t count, float thickness, uint32_t colour,
                                  bool screen_space) = 0;
    virtual void overlay_fill_rect(float x, float y, float w, float h, float rounding, uint32_t colour,
                                   bool screen_space) = 0;
    virtual void overlay_stroke_rect(float x, float y, float w, float h, float rounding, float thickness,
                                     uint32_t colour, bool screen_space) = 0;
    virtual void overlay_fill_circle(float cx, float cy, float radius, uint32_t colour, bool screen_space) = 0;
    virtual void overlay_stroke_circle(float cx, float cy, float radius, float thickness, uint32_t colour,
                                       bool screen_space) = 0;
    // Angles in turns: 0 is 12 o'clock, growing clockwise.
    virtual void overlay_stroke_arc(float cx, float cy, float radius, float thickness, float start, float end,
                                    uint32_t colour, bool screen_space) = 0;
    virtual bool overlay_supports_text() const = 0;
    // y is the text's top.
    virtual void overlay_draw_text(float x, float y, float size, uint32_t colour, const char* text, int32_t align,
                                   bool screen_space) = 0;
    virtual float overlay_measure_text(const char* text, float size, bool screen_space) = 0;
};

// The geometry group, read live from the window state.
class OverlayBase : public HostOverlay {
public:
    OverlayBase(const HostWindowState& state, uint32_t time_ms) : state_(state), time_ms_(time_ms) {}

    int32_t overlay_drawable_width() const override;
    int32_t overlay_drawable_height() const override;
    OverlayLayout overlay_layout() const override;
    int32_t overlay_view_width() const override;
    int32_t overlay_view_height() const override;
    float overlay_px_per_mm() const override;
    OverlayInsets overlay_safe_insets() const override;
    uint32_t overlay_time_ms() const override { return time_ms_; }
    void overlay_map_point(float x, float y, bool screen_space, float* out_x, float* out_y) const override;

protected:
    // A length in the caller's units as drawable pixels.
    float scale_length(float length, bool screen_space) const;
    // The view's horizontal scale, 1 in screen space or without a view.
    float view_factor(bool screen_space) const;

    const HostWindowState& state_;
    uint32_t time_ms_;
};

class SdlOverlay final : public OverlayBase {
public:
    SdlOverlay(const HostWindowState& state, SDL_Renderer* renderer, uint32_t time_ms)
        : OverlayBase(state, time_ms), renderer_(renderer) {}

    void overlay_line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour,
                      bool screen_space) override;
    void overlay_polyline(const float* points, size_t count, float thickness, uint32_t colour,
                          bool screen_space) override;
    void overlay_fill_rect(float x, float y, float w, float h, float rounding, uint32_t colour,
                           bool screen_space) override;
    void overlay_stroke_rect(float x, float y, float w, float h, float rounding, float thickness, uint32_t colour,
                             bool screen_space) override;
    void overlay_fill_circle(float cx, float cy, float radius, uint32_t colour, bool screen_space) override;
    void overlay_stroke_circle(float cx, float cy, float radius, float thickness, uint32_t colour,
                               bool screen_space) override;
    void overlay_stroke_arc(float cx, float cy, float radius, float thickness, float start, float end,
                            uint32_t colour, bool screen_space) override;
    bool overlay_supports_text() const override { return false; }
    void overlay_draw_text(float, float, float, uint32_t, const char*, int32_t, bool) override {}
    float overlay_measure_text(const char*, float, bool) override { return 0.0f; }

private:
    // Drawable-pixel primitives.
    void quad(float x0, float y0, float x1, float y1, float thickness, uint32_t colour);
    void arc(float cx, float cy, float radius, float thickness, float start, float end, int segments,
             uint32_t colour);

    SDL_Renderer* renderer_;
};

class ImGuiOverlay final : public OverlayBase {
public:
    ImGuiOverlay(const HostWindowState& state, ImDrawList* list, uint32_t time_ms)
        : OverlayBase(state, time_ms), list_(list) {}

    void overlay_line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour,
                      bool screen_space) override;
    void overlay_polyline(const float* points, size_t count, float thickness, uint32_t colour,
                          bool screen_space) override;
    void overlay_fill_rect(float x, float y, float w, float h, float rounding, uint32_t colour,
                           bool screen_space) override;
    void overlay_stroke_rect(float x, float y, float w, float h, float rounding, float thickness, uint32_t colour,
                             bool screen_space) override;
    void overlay_fill_circle(float cx, float cy, float radius, uint32_t colour, bool screen_space) override;
    void overlay_stroke_circle(float cx, float cy, float radius, float thickness, uint32_t colour,
                               bool screen_space) override;
    void overlay_stroke_arc(float cx, float cy, float radius, float thickness, float start, float end,
                            uint32_t colour, bool screen_space) override;
    bool overlay_supports_text() const override { return true; }
    void overlay_draw_text(float x, float y, float size, uint32_t colour, const char* text, int32_t align,
                           bool screen_space) override;
    float overlay_measure_text(const char* text, float size, bool screen_space) override;

private:
    static float pixel_size(float size);
    float text_width(const char* text, float size) const;

    ImDrawList* list_;
};

// Segment counts of the SDL back end's round shapes.
int overlay_fill_circle_segments(float radius);
int overlay_stroke_circle_segments(float radius);
int overlay_arc_segments(float radius, float start, float end);

} // namespace tolvane
