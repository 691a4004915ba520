// The overlay drawing back ends.
#include "host/host_overlay.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "host/host_window_state.hpp"

namespace tolvane {
namespace {

// Turns shape calls given in view units or drawable pixels into draw commands. Positions pass
// through overlay_map_point and lengths through scale_length, both of which read the window
// state's current layout, so a shape follows the picture's rectangle. SdlOverlay then builds quads
// and triangles for SDL_RenderGeometry, and ImGuiOverlay appends to its draw list. Strokes are
// kept at least one pixel wide in both, and only ImGuiOverlay draws text.
constexpr float kPi = 3.14159265358979f;

SDL_Color sdl_colour(uint32_t c) {
    // Unpacks from the low byte up: 0x80FF0000 gives red 0, green 0, blue 255, alpha 128.
    return SDL_Color{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}

// The point at turn t of a circle: 0 is straight up, growing clockwise.
void turn_point(float cx, float cy, float radius, float t, float& x, float& y) {
    // The quarter turn subtracted moves zero from the right to the top. As y grows downward, t = 0
    // gives (cx, cy - radius) and t = 0.25 gives (cx + radius, cy).
    const float a = t * 2 * kPi - kPi / 2;
    x = cx + radius * std::cos(a);
    y = cy + radius * std::sin(a);
}

} // namespace

// Takes the radius in drawable pixels, so callers scale it first. A radius of 40 gives 32
// segments, 10 is raised to 12 and 100 is held at 64.
int overlay_fill_circle_segments(float radius) { return std::clamp(int(0.8f * radius), 12, 64); }
int overlay_stroke_circle_segments(float radius) { return std::clamp(int(radius), 8, 96); }
int overlay_arc_segments(float radius, float start, float end) {
    // The span is in turns, so a quarter turn at radius 100 gets 25 segments, as dense as a full
    // circle of that radius before the limits apply. A reversed span gives a negative product and
    // falls to the minimum of 8.
    return std::clamp(int(radius * (end - start)), 8, 96);
}

// Geometry.

int32_t OverlayBase::overlay_drawable_width() const { return state_.layout_cache.drawable_width; }
int32_t OverlayBase::overlay_drawable_height() const { return state_.layout_cache.drawable_height; }

OverlayLayout OverlayBase::overlay_layout() const {
    const PresentLayout& l = state_.layout_cache;
    return {l.x, l.y, l.w, l.h, l.factor};
}

int32_t OverlayBase::overlay_view_width() const { return state_.base_width; }
int32_t OverlayBase::overlay_view_height() const { return state_.base_height; }
float OverlayBase::overlay_px_per_mm() const { return state_.touch_px_per_mm; }

OverlayInsets OverlayBase::overlay_safe_insets() const {
    // The array is read in the order left, top, right, bottom.
    const int32_t* i = state_.safe_insets;
    return {i[0], i[1], i[2], i[3]};
}

void OverlayBase::overlay_map_point(float x, float y, bool screen_space, float* out_x, float* out_y) const {
    float ox = x, oy = y;
    if (!screen_space) {
        const PresentLayout& l = state_.layout_cache;
        const int32_t vw = state_.base_width, vh = state_.base_height;
        // With a picture 960 wide at x = 40 and a view 240 wide, x = 120 maps to 40 + 960 * 120 /
        // 240 = 520. Points outside the view are not clamped and land outside the picture. An
        // empty picture or view maps everything to the origin, which also avoids dividing by zero.
        if (l.w >= 1 && l.h >= 1 && vw >= 1 && vh >= 1) {
            ox = float(l.x) + float(l.w) * x / float(vw);
            oy = float(l.y) + float(l.h) * y / float(vh);
        } else {
            ox = oy = 0;
        }
    }
    // Either output may be null when the caller needs one coordinate only.
    if (out_x) *out_x = ox;
    if (out_y) *out_y = oy;
}

float OverlayBase::view_factor(bool screen_space) const {
    if (screen_space || state_.base_width < 1) return 1.0f;
    // A picture 960 wide showing a view 240 wide gives 4. A picture of zero width gives 0, which
    // callers that divide by the factor have to handle.
    return float(state_.layout_cache.w) / float(state_.base_width);
}

// Heights, radii and thicknesses use the horizontal factor too, so a circle has one radius and
// stays round.
float OverlayBase::scale_length(float length, bool screen_space) const { return length * view_factor(screen_space); }

// SDL renderer back end.

void SdlOverlay::quad(float x0, float y0, float x1, float y1, float thickness, uint32_t colour) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Without a length there is no direction, and the division below would be by zero; such a line
    // draws nothing.
    if (length == 0) return;
    // Half the thickness, at right angles to the line. From (0, 0) to (10, 0) with thickness 2
    // this is (0, 1), so the quad runs from y = -1 to y = 1. Its ends are square and stop at the
    // end points.
    const float rx = -dy / length * thickness / 2, ry = dx / length * thickness / 2;
    const SDL_Color c = sdl_colour(colour);
    const SDL_Vertex v[4] = {{{x0 + rx, y0 + ry}, c, {0, 0}},
                             {{x1 + rx, y1 + ry}, c, {0, 0}},
                             {{x1 - rx, y1 - ry}, c, {0, 0}},
                             {{x0 - rx, y0 - ry}, c, {0, 0}}};
    // Two triangles sharing the diagonal from corner 0 to corner 2.
    static const int indices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, nullptr, v, 4, indices, 6);
}

void SdlOverlay::arc(float cx, float cy, float radius, float thickness, float start, float end, int segments,
                     uint32_t colour) {
    float px = 0, py = 0;
    turn_point(cx, cy, radius, start, px, py);
    for (int k = 1; k <= segments; ++k) {
        float x = 0, y = 0;
        // Computed from start each time instead of adding up steps, so rounding errors do not
        // build up and the last point falls on end.
        turn_point(cx, cy, radius, start + (end - start) * float(k) / float(segments), x, y);
        quad(px, py, x, y, thickness, colour);
        px = x;
        py = y;
    }
}

void SdlOverlay::overlay_line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour,
                              bool screen_space) {
    // Geometry without a texture uses the renderer's draw blend mode, so the colour's alpha counts
    // only with blending on. The mode is renderer state that other drawing may change, hence it is
    // set in the shape methods themselves.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    if (!screen_space && state_.layout_cache.w < 1) return;
    float ax = 0, ay = 0, bx = 0, by = 0;
    overlay_map_point(x0, y0, screen_space, &ax, &ay);
    overlay_map_point(x1, y1, screen_space, &bx, &by);
    quad(ax, ay, bx, by, std::max(1.0f, scale_length(thickness, screen_space)), colour);
}

void SdlOverlay::overlay_polyline(const float* points, size_t count, float thickness, uint32_t colour,
                                  bool screen_space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    if (!points || count < 2) return;
    // Four points give three lines, then two discs on the inner points. The discs fill the wedges
    // left between square line ends. Their radius is passed in the caller's units, because
    // overlay_fill_circle scales it itself.
    for (size_t i = 0; i + 1 < count; ++i)
        overlay_line(points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3], thickness, colour,
                     screen_space);
    // Round joins.
    for (size_t i = 1; i + 1 < count; ++i)
        overlay_fill_circle(points[2 * i], points[2 * i + 1], thickness / 2, colour, screen_space);
}

// The rounding argument is ignored here, so corners are square; the ImGui back end does round
// them.
void SdlOverlay::overlay_fill_rect(float x, float y, float w, float h, float, uint32_t colour, bool screen_space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    float rx = 0, ry = 0;
    overlay_map_point(x, y, screen_space, &rx, &ry);
    const SDL_Color c = sdl_colour(colour);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    const SDL_FRect r{rx, ry, scale_length(w, screen_space), scale_length(h, screen_space)};
    SDL_RenderFillRectF(renderer_, &r);
}

// Rounding is ignored here as well. The edges are centred on the outline, so half the thickness
// lies outside the rectangle.
void SdlOverlay::overlay_stroke_rect(float x, float y, float w, float h, float, float thickness, uint32_t colour,
                                     bool screen_space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    float x0 = 0, y0 = 0;
    overlay_map_point(x, y, screen_space, &x0, &y0);
    const float x1 = x0 + scale_length(w, screen_space), y1 = y0 + scale_length(h, screen_space);
    const float t = std::max(1.0f, scale_length(thickness, screen_space));
    quad(x0, y0, x1, y0, t, colour);
    quad(x1, y0, x1, y1, t, colour);
    quad(x1, y1, x0, y1, t, colour);
    quad(x0, y1, x0, y0, t, colour);
}

void SdlOverlay::overlay_fill_circle(float cx, float cy, float radius, uint32_t colour, bool screen_space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    float x = 0, y = 0;
    overlay_map_point(cx, cy, screen_space, &x, &y);
    const float r = scale_length(radius, screen_space);
    // Counted from the scaled radius, so smoothness follows the size on screen.
    const int n = overlay_fill_circle_segments(r);
    const SDL_Color c = sdl_colour(colour);
    std::vector<SDL_Vertex> v;
    v.reserve(size_t(3 * n));
    for (int k = 0; k < n; ++k) {
        // Triangles share no vertices: 16 segments make 48. The last one ends at a full turn and
        // closes the circle.
        const float a0 = 2 * kPi * float(k) / float(n), a1 = 2 * kPi * float(k + 1) / float(n);
        v.push_back({{x, y}, c, {0, 0}});
        v.push_back({{x + r * std::cos(a0), y + r * std::sin(a0)}, c, {0, 0}});
        v.push_back({{x + r * std::cos(a1), y + r * std::sin(a1)}, c, {0, 0}});
    }
    // With no index array SDL takes the vertices three at a time, which is why the centre is
    // repeated in the loop.
    SDL_RenderGeometry(renderer_, nullptr, v.data(), int(v.size()), nullptr, 0);
}

void SdlOverlay::overlay_stroke_circle(float cx, float cy, float radius, float thickness, uint32_t colour,
                                       bool screen_space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    float x = 0, y = 0;
    overlay_map_point(cx, cy, screen_space, &x, &y);
    const float r = scale_length(radius, screen_space);
    // A full circle is the arc from turn 0 to turn 1.
    arc(x, y, r, std::max(1.0f, scale_length(thickness, screen_space)), 0, 1, overlay_stroke_circle_segments(r),
        colour);
}

void SdlOverlay::overlay_stroke_arc(float cx, float cy, float radius, float thickness, float start, float end,
                                    uint32_t colour, bool screen_space) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    float x = 0, y = 0;
    overlay_map_point(cx, cy, screen_space, &x, &y);
    const float r = scale_length(radius, screen_space);
    // start and end stay in turns; turn_point converts them to angles.
    arc(x, y, r, std::max(1.0f, scale_length(thickness, screen_space)), start, end,
        overlay_arc_segments(r, start, end), colour);
}

// Dear ImGui back end.

void ImGuiOverlay::overlay_line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour,
                                bool screen_space) {
    ImVec2 a, b;
    overlay_map_point(x0, y0, screen_space, &a.x, &a.y);
    overlay_map_point(x1, y1, screen_space, &b.x, &b.y);
    list_->AddLine(a, b, colour, std::max(1.0f, scale_length(thickness, screen_space)));
}

void ImGuiOverlay::overlay_polyline(const float* points, size_t count, float thickness, uint32_t colour,
                                    bool screen_space) {
    if (!points || count < 2) return;
    // All points are mapped before the single draw call. ImGui joins the segments itself, so no
    // discs are added as in the SDL version.
    std::vector<ImVec2> mapped(count);
    for (size_t i = 0; i < count; ++i)
        overlay_map_point(points[2 * i], points[2 * i + 1], screen_space, &mapped[i].x, &mapped[i].y);
    // No flags means an open line: the last point is not connected to the first.
    list_->AddPolyline(mapped.data(), int(count), colour, ImDrawFlags_None,
                       std::max(1.0f, scale_length(thickness, screen_space)));
}

void ImGuiOverlay::overlay_fill_rect(float x, float y, float w, float h, float rounding, uint32_t colour,
                                     bool screen_space) {
    ImVec2 p;
    overlay_map_point(x, y, screen_space, &p.x, &p.y);
    // ImGui takes two opposite corners instead of a width and height.
    const ImVec2 q(p.x + scale_length(w, screen_space), p.y + scale_length(h, screen_space));
    list_->AddRectFilled(p, q, colour, scale_length(rounding, screen_space));
}

void ImGuiOverlay::overlay_stroke_rect(float x, float y, float w, float h, float rounding, float thickness,
                                       uint32_t colour, bool screen_space) {
    ImVec2 p;
    overlay_map_point(x, y, screen_space, &p.x, &p.y);
    const ImVec2 q(p.x + scale_length(w, screen_space), p.y + scale_length(h, screen_space));
    list_->AddRect(p, q, colour, scale_length(rounding, screen_space), ImDrawFlags_None,
                   std::max(1.0f, scale_length(thickness, screen_space)));
}

void ImGuiOverlay::overlay_fill_circle(float cx, float cy, float radius, uint32_t colour, bool screen_space) {
    ImVec2 c;
    overlay_map_point(cx, cy, screen_space, &c.x, &c.y);
    // A segment count of 0 lets ImGui choose one from the radius.
    list_->AddCircleFilled(c, scale_length(radius, screen_space), colour, 0);
}

void ImGuiOverlay::overlay_stroke_circle(float cx, float cy, float radius, float thickness, uint32_t colour,
                                         bool screen_space) {
    ImVec2 c;
    overlay_map_point(cx, cy, screen_space, &c.x, &c.y);
    list_->AddCircle(c, scale_length(radius, screen_space), colour, 0,
                     std::max(1.0f, scale_length(thickness, screen_space)));
}

void ImGuiOverlay::overlay_stroke_arc(float cx, float cy, float radius, float thickness, float start, float end,
                                      uint32_t colour, bool screen_space) {
    ImVec2 c;
    overlay_map_point(cx, cy, screen_space, &c.x, &c.y);
    // The path belongs to the draw list and is shared by its users; points left in it would be
    // joined to this arc.
    list_->PathClear();
    // ImGui measures in radians from the right, so turns are converted as in turn_point: 0 to 0.25
    // becomes -pi/2 to 0.
    list_->PathArcTo(c, scale_length(radius, screen_space), start * 2 * kPi - kPi / 2, end * 2 * kPi - kPi / 2, 0);
    list_->AddPolyline(list_->_Path.Data, list_->_Path.Size, colour, ImDrawFlags_None,
                       std::max(1.0f, scale_length(thickness, screen_space)));
    // AddPolyline only reads the points, so the path has to be emptied by hand for the next user.
    list_->PathClear();
}

// The font is a bitmap of one pixel size: drawn between its whole multiples,
// glyph rows and columns drop out ("5" reads as "b"), so text is drawn at the
// largest whole multiple that is not above the size asked for, at least 1x.
float ImGuiOverlay::pixel_size(float size) {
    // Needs a current ImGui context with a font set, so measuring text depends on that as much as
    // drawing does.
    const float base = ImGui::GetFont()->FontSize;
    // With a 13-pixel font, size 30 gives 2 x 13 = 26. Size 10 gives a multiple of 0, raised to 1,
    // so text can come out larger than asked.
    return base * std::max(1.0f, std::floor(size / base));
}

float ImGuiOverlay::text_width(const char* text, float size) const {
    // FLT_MAX and 0 mean no width limit and no wrapping; for several lines this is the widest one.
    return ImGui::GetFont()->CalcTextSizeA(pixel_size(size), FLT_MAX, 0.0f, text).x;
}

void ImGuiOverlay::overlay_draw_text(float x, float y, float size, uint32_t colour, const char* text, int32_t align,
                                     bool screen_space) {
    if (!text || !*text) return;
    ImVec2 p;
    overlay_map_point(x, y, screen_space, &p.x, &p.y);
    const float s = scale_length(size, screen_space);
    // text_width rounds the size just as the drawing below does, so centring and right alignment
    // match the glyphs shown.
    const float w = text_width(text, s);
    if (align == kOverlayAlignCentre) p.x -= w / 2;
    if (align == kOverlayAlignRight) p.x -= w;
    // The origin is floored after alignment, because half a width can fall between pixels and
    // would blur the bitmap glyphs.
    list_->AddText(ImGui::GetFont(), pixel_size(s), ImVec2(std::floor(p.x), std::floor(p.y)), colour, text);
}

float ImGuiOverlay::overlay_measure_text(const char* text, float size, bool screen_space) {
    if (!text || !*text) return 0.0f;
    if (screen_space || state_.base_width < 1) return text_width(text, size);
    const float f = view_factor(false);
    // Measured at the drawn size, then turned back into view units: at factor 4 a text 52 pixels
    // wide returns 13. As the drawn size moves in whole steps, the result does not grow evenly
    // with size. The lower bound avoids dividing by zero when the picture has no width.
    return text_width(text, size * f) / std::max(f, 1e-4f);
}

} // namespace tolvane
