#pragma once
// The launcher's pictures as OpenGL textures. Loading needs the window's
// current OpenGL context; a picture that cannot be used gives the empty
// texture, which draws nothing.
#include <cstdint>

namespace tolvane {

struct LauncherTexture {
    uint32_t name;  // GL texture name, 0 = none
    int32_t width;
    int32_t height;
};

// Loaded by the window loop at its start and deleted at its end.
struct LauncherTextures {
    LauncherTexture cover, pad, pad_analog, pad_digital, brand, wordmark;
    LauncherTexture cart[5];
    LauncherTexture tpak_empty, verdict_ok, verdict_warn, verdict_bad, verdict_none, memcard;
};
extern LauncherTextures g_launcher_textures;

// An image file decoded to 8-bit RGBA rows, top to bottom; null for a null
// or empty path, a failed decode or an empty image. Freed with
// free_rgba_image, which accepts null.
uint8_t* load_rgba_image(const char* path, int* width, int* height);
void free_rgba_image(uint8_t* pixels);

// Tolerance below 0: no colour key.
void load_texture_file(LauncherTexture* out, const char* path, int tolerance);
LauncherTexture load_texture(const char* path);
LauncherTexture load_texture_keyed(const char* path, int tolerance);
void delete_texture(LauncherTexture* texture);
void delete_launcher_textures(LauncherTextures* textures);

// At most 16,777,216 pixels (64 MiB of RGBA) and no side above the GPU's limit.
bool texture_size_accepted(int width, int height, int max_texture_size);
// Pixels within `tolerance` of the top-left pixel in each of red, green and
// blue become transparent.
void apply_colour_key(uint8_t* rgba, int width, int height, int tolerance);

} // namespace tolvane
