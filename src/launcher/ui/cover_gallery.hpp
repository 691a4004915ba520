#pragma once
// The cover gallery of disc consoles: the identified disc's cover pictures,
// loaded once per disc serial within a pixel budget, shown one at a time
// with arrows and enlarged in a popup.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/launcher_texture.hpp"

namespace tolvane {

// Pixels the kept covers may hold together.
constexpr uint64_t kCoverPixelBudget = 33554432;

struct CoverGalleryCache {
    std::string key;  // the disc serial the cache was built for
    std::vector<std::filesystem::path> paths;
    std::vector<LauncherTexture> textures;  // in cover order
    uint64_t index = 0;
    bool popup_open = false;
};
extern CoverGalleryCache g_cover_gallery;

// Picture loading, replaced in tests where no OpenGL context exists.
struct CoverTextureLoader {
    LauncherTexture (*load)(const char* path) = load_texture;
    void (*release)(LauncherTexture* texture) = delete_texture;
};

// Rebuilds the cache when the serial differs from its key: every cover of
// the serial in `artwork`, in gallery order, kept while the budget allows.
void cover_gallery_refresh(const std::string& serial, const std::filesystem::path& artwork,
                           const CoverTextureLoader& loader = {});
// The artwork folder: the host's base, else the program's folder, then "artwork".
std::filesystem::path cover_artwork_folder(const char* artwork_base);
// Releases every cover and empties the cache; the window loop calls it when it ends.
void cover_gallery_release(const CoverTextureLoader& loader = {});
// The arrows: the previous or next cover, wrapping around.
void cover_gallery_step(int direction);

// The gallery of height h and width w at the cursor; the box art stands in
// when no cover loaded.
void draw_cover_gallery(LauncherModel* model, const LauncherTheme& theme, float h, float w);

} // namespace tolvane
