/*
 * Turns image files into OpenGL textures and releases them again. Both load_texture variants go
 * through load_texture_file, which checks the size given in the file header, decodes to RGBA,
 * applies the colour key and uploads. A failed check or decode leaves the caller with the zeroed
 * texture written at the start. load_rgba_image hands out decoded pixels without touching OpenGL.
 */
#include "launcher/ui/launcher_texture.hpp"

#include <SDL_opengl.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace tolvane {

LauncherTextures g_launcher_textures;

bool texture_size_accepted(int width, int height, int max_texture_size) {
    if (width < 1 || height < 1) return false;
    // The product is taken in 64 bits because two large int sides could overflow. 4096 by 4096
    // gives exactly 16777216 and still passes this test.
    if (int64_t(width) * int64_t(height) > 16777216) return false;
    return (width > height ? width : height) <= max_texture_size;
}

void apply_colour_key(uint8_t* rgba, int width, int height, int tolerance) {
    if (!rgba || width < 1 || height < 1 || tolerance < 0) return;
    int kr = rgba[0], kg = rgba[1], kb = rgba[2];
    size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = rgba + i * 4;
        // d becomes the largest of the three channel differences. With key (255, 0, 255), the
        // pixel (250, 4, 255) gives 5, so a tolerance of 5 clears its alpha and 4 leaves it.
        int d = std::abs(p[0] - kr);
        if (std::abs(p[1] - kg) > d) d = std::abs(p[1] - kg);
        if (std::abs(p[2] - kb) > d) d = std::abs(p[2] - kb);
        if (d <= tolerance) p[3] = 0;
    }
}

uint8_t* load_rgba_image(const char* path, int* width, int* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!path || !*path) return nullptr;
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(path, &w, &h, &channels, 4);
    if (!pixels) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

void free_rgba_image(uint8_t* pixels) {
    if (pixels) stbi_image_free(pixels);
}

void load_texture_file(LauncherTexture* out, const char* path, int tolerance) {
    if (!out) return;
    *out = LauncherTexture{0, 0, 0};
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return;
    int w = 0, h = 0, channels = 0;
    // Only the header is read here, so an oversized picture is turned away before memory for its
    // pixels is allocated.
    int known = stbi_info_from_file(file, &w, &h, &channels);
    std::fclose(file);
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (!known || !texture_size_accepted(w, h, max_size)) return;
    unsigned char* pixels = stbi_load(path, &w, &h, &channels, 4);
    if (!pixels) return;
    apply_colour_key(pixels, w, h, tolerance);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded. OpenGL's default minifying filter expects mipmaps, and without
    // this line the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(pixels);
    *out = LauncherTexture{name, w, h};
}

LauncherTexture load_texture(const char* path) {
    LauncherTexture t;
    load_texture_file(&t, path, -1);
    return t;
}

LauncherTexture load_texture_keyed(const char* path, int tolerance) {
    LauncherTexture t;
    // A negative tolerance would switch the key off in load_texture_file, so it is raised to 0,
    // which still clears exact matches.
    load_texture_file(&t, path, tolerance < 0 ? 0 : tolerance);
    return t;
}

void delete_texture(LauncherTexture* texture) {
    if (!texture || texture->name == 0) return;
    GLuint name = texture->name;
    glDeleteTextures(1, &name);
    // With the name zeroed, a second delete of the same texture returns early.
    texture->name = 0;
}

void delete_launcher_textures(LauncherTextures* t) {
    if (!t) return;
    for (LauncherTexture* x : {&t->cover, &t->pad, &t->pad_analog, &t->pad_digital, &t->brand, &t->wordmark,
                               &t->tpak_empty, &t->verdict_ok, &t->verdict_warn, &t->verdict_bad, &t->verdict_none,
                               &t->memcard})
        delete_texture(x);
    for (LauncherTexture& c : t->cart) delete_texture(&c);
}

} // namespace tolvane
