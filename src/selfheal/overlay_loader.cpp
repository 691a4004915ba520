// Loading one overlay library: its ABI number, the callback table it keeps,
// and the native entry of one guest function.
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

#include "selfheal/overlay_pipeline.hpp"

// Opens a library, checks its ABI number, hands it the callback table and looks up its function,
// in that order, since init may only see a table of the layout it was built for. Each failure
// after the open closes the handle, and module and entry are written only on success.
bool overlay_load_dll(const std::string& path, uint32_t pc, const GbaOverlayCallbacks* callbacks, void** module,
                      OverlayEntry* entry, std::string* error) {
    // RTLD_NOW makes an unresolved symbol fail here instead of at a call; RTLD_LOCAL keeps the
    // libraries' identically named exports apart.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        if (error) *error = "dlopen(" + path + ") failed: " + (why ? why : "unknown error");
        return false;
    }
    using AbiFn = uint32_t (*)();
    using InitFn = void (*)(const GbaOverlayCallbacks*);
    const auto abi = reinterpret_cast<AbiFn>(::dlsym(handle, "overlay_abi"));
    // A library without the export counts as version 0.
    const uint32_t version = abi ? abi() : 0;
    if (version != armv4t::kOverlayAbi) {
        if (error)
            *error = "ABI mismatch in " + path + " (dll=" + std::to_string(version) +
                     " runtime=" + std::to_string(armv4t::kOverlayAbi) + ") \xE2\x80\x94 rejecting + deleting stale cache entry";
        ::dlclose(handle);
        ::unlink(path.c_str());
        return false;
    }
    const auto init = reinterpret_cast<InitFn>(::dlsym(handle, "overlay_init"));
    if (!init) {
        if (error) *error = "no overlay_init in " + path;
        ::dlclose(handle);
        return false;
    }
    init(callbacks);
    char name[32];
    // For pc 0x08001234 the export is func_08001234.
    std::snprintf(name, sizeof name, "func_%08X", pc);
    const auto fn = reinterpret_cast<OverlayEntry>(::dlsym(handle, name));
    if (!fn) {
        if (error) *error = std::string("no ") + name + " export in " + path;
        ::dlclose(handle);
        return false;
    }
    *module = handle;
    *entry = fn;
    return true;
}
