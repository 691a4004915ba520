#pragma once
// Putting one finished RGB24 picture on the screen: upload through the LCD
// colour model, the picture's place in the drawable, nearest, linear or sharp
// scaling, the present call, the title's frame-rate readout.
#include <cstdint>

namespace tolvane {

struct HostWindow;

// Where the picture goes in the drawable, and the whole number the base size
// was multiplied by to fill it (0 when it is not a whole multiple).
struct PresentLayout {
    int32_t drawable_width = 0, drawable_height = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t factor = 0;
    bool operator==(const PresentLayout&) const = default;
};

struct LayoutRequest {
    int32_t drawable_width, drawable_height;
    int32_t base_width, base_height;
    bool adaptive_view = false;
    bool top_align_in_portrait = false;
    int32_t top_inset = 0;
};

PresentLayout present_layout(const LayoutRequest& request);

// The largest whole enlargement of the base size that fits the picture when
// the sharp scaler applies (the layout's factor is 0), else 0.
int32_t sharp_prescale_factor(const PresentLayout& layout, int32_t base_width, int32_t base_height);

// The frame size halved (both sides together, never below 1) until it fits
// the renderer's texture limits; a limit of 0 is unknown.
void upload_size_for(int32_t frame_width, int32_t frame_height, int32_t max_width, int32_t max_height,
                     int32_t* out_width, int32_t* out_height);

// Presents a tightly packed RGB24 frame; a width or height of 0 means the
// base size. Throws std::runtime_error("cannot allocate presentation
// texture") when no texture can be made even at 1x1.
void host_window_present(HostWindow& window, const uint8_t* frame, int32_t width, int32_t height);
void host_window_present_idle(HostWindow& window, const uint8_t* frame);

// TOLVANE_FORCE_DRAWABLE "WxH" (both positive), else the window size, else
// the renderer's output size.
bool host_window_drawable_size(const HostWindow& window, int32_t* width, int32_t* height);
// "WxH" with two positive numbers; false otherwise.
bool parse_forced_drawable(const char* text, int32_t* width, int32_t* height);

// A new base size for the resize-driven view; false keeps the old texture.
bool host_window_recreate_texture(HostWindow& window, int32_t width, int32_t height);

} // namespace tolvane
