#pragma once
// The OpenGL compositor of high-resolution frames: a fragment program that
// computes, for every output pixel, what the CPU raster of a published
// DrawFrame computes, rendered into a target texture of the window's SDL
// "opengl" renderer. The caller holds it in an owning slot that may be
// empty; every failure leaves the CPU image (rgb_surface) to be used.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "video/hires_frame.hpp"

namespace tolvane {

// LCD colour grading for the compositor: a 32,768-entry RGB24 table indexed
// by red >> 3 | (green >> 3) << 5 | (blue >> 3) << 10.
struct HdGpuGrading {
    const uint8_t* table = nullptr;
    bool bypass = false;
};

struct HdGpuRenderer;
struct HdGpuRendererDeleter {
    void operator()(HdGpuRenderer* renderer) const;
};
using HdGpuSlot = std::unique_ptr<HdGpuRenderer, HdGpuRendererDeleter>;

bool hd_gpu_init(HdGpuSlot* slot, SDL_Renderer* renderer, SDL_Texture* texture);
SDL_Texture* hd_gpu_render(HdGpuSlot* slot, const gba::GbaHighResolutionFrame::DrawFrame& frame,
                           const HdGpuGrading* grading);
bool hd_gpu_read_rgb24(HdGpuSlot* slot, std::vector<uint8_t>& rgb, int32_t* width, int32_t* height);
bool hd_gpu_available(const HdGpuSlot* slot);
uint32_t hd_gpu_target_width(const HdGpuSlot* slot);
uint32_t hd_gpu_target_height(const HdGpuSlot* slot);
// Counters of a compositor in the slot (0 without one).
uint64_t hd_gpu_frames(const HdGpuSlot* slot);
uint64_t hd_gpu_surface_uploads(const HdGpuSlot* slot);
void hd_gpu_release(HdGpuSlot* slot, bool context_lost);
void hd_gpu_destroy(HdGpuSlot* slot);

// Validation bound of the line steps dx, dy at a scale: min(0x7FFFFFFF /
// (scale - 1), 0x8000000), so the fragment program stays in 32 bits.
uint32_t hd_gpu_step_limit(uint32_t scale);
// The target size for a frame's full output: both sides halved until they
// fit the GL limit and the renderer's limits (0: unknown).
void hd_gpu_target_size(uint32_t width, uint32_t height, uint32_t limit, int32_t max_width, int32_t max_height,
                        uint32_t* out_width, uint32_t* out_height);
// Whether a frame fits what the fragment program can compute with `limit`.
bool hd_gpu_frame_valid(const gba::GbaHighResolutionFrame::DrawFrame& frame, uint32_t limit);

} // namespace tolvane
