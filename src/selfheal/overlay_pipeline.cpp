// One missed guest function to one loaded native: finder and source, the
// heal cache named by (pc, CRC-32 of the code, state), the compile and the
// commit. Every file of the cache carries a manifest of digests, so a library
// that is damaged, foreign or built from another source or header is never
// loaded; it is deleted and built again.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "armv4t/arm_codegen/overlay_source.hpp"
#include "common/crc32.hpp"
#include "common/file_io.hpp"
#include "common/sha1.hpp"
#include "selfheal/heal_cache.hpp"
#include "selfheal/overlay_pipeline.hpp"

namespace fs = std::filesystem;

namespace {

using tolvane::path_exists;

bool write_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wbe");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written;
}

// Written under a private name and moved into place, so that a reader never
// sees a half-written file.
bool commit_file(const std::string& path, const std::string& text) {
    const std::string temp = tolvane::unique_temp_path(path);
    if (!write_file(temp, text) || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

std::string file_digest(const std::string& path) {
    const std::vector<uint8_t> bytes = tolvane::read_whole_file(path);
    return tolvane::sha1_hex(tolvane::sha1_digest(bytes.data(), bytes.size()));
}

std::string text_digest(const std::string& text) { return tolvane::sha1_hex(tolvane::sha1_digest(text.data(), text.size())); }

std::string header_digest() {
    for (const std::string& folder : overlay_include_folders()) {
        const std::string header = folder + "/overlay_runtime_arm.h";
        if (path_exists(header)) return file_digest(header);
    }
    return "none";
}

// "lib <digest>\nsource <digest>\nheader <digest>\n".
std::string manifest_text(const std::string& library, const std::string& source) {
    return "lib " + file_digest(library) + "\nsource " + text_digest(source) + "\nheader " + header_digest() + "\n";
}

bool manifest_matches(const std::string& manifest_path, const std::string& library, const std::string& source) {
    const std::vector<uint8_t> stored = tolvane::read_whole_file(manifest_path);
    return std::string(stored.begin(), stored.end()) == manifest_text(library, source);
}

void remove_entry(const std::string& library, const std::string& manifest) {
    ::unlink(library.c_str());
    ::unlink(manifest.c_str());
}

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

} // namespace

bool overlay_compile_or_load(const HealRequest& request, const std::string& cache_dir,
                             const GbaOverlayCallbacks* callbacks, bool allow_compile, int backend,
                             HealedNative& result, std::string* error) {
    const bool own = !request.own_bytes.empty();
    const uint8_t* bytes = own ? request.own_bytes.data() : request.image;
    const uint64_t length = own ? request.own_bytes.size() : request.length;
    if (!bytes || length == 0) return fail(error, "no code image for the overlay function");
    const uint32_t pc = request.pc;
    if (pc < request.base || uint64_t(pc - request.base) >= length)
        return fail(error, "overlay PC is outside the supplied code image");

    uint32_t end = 0;
    const std::string source = armv4t::build_overlay_source(pc, request.thumb != 0, bytes, length, request.base, &end);
    if (source.empty() || pc >= end) return fail(error, "function finder found no entry at the miss PC");
    if (uint64_t(end - request.base) > length) return fail(error, "overlay function extends past the supplied code image");
    const uint32_t crc = tolvane::crc32(bytes + (pc - request.base), end - pc);

    char base_name[32];
    std::snprintf(base_name, sizeof base_name, "%08X_%08X_%c", pc, crc, request.thumb ? 't' : 'a');
    const std::string base = (fs::path(cache_dir) / base_name).string();
    const std::string library = base + ".so";
    const std::string manifest = base + ".sum";

    auto load = [&](std::string* why) {
        void* module = nullptr;
        OverlayEntry entry = nullptr;
        if (!overlay_load_dll(library, pc, callbacks, &module, &entry, why)) return false;
        result = {pc, request.thumb, crc, end, module, entry};
        return true;
    };

    if (path_exists(library)) {
        if (!heal_cache_folder_private(cache_dir))
            return fail(error, "heal cache folder " + cache_dir + " is not private to this user");
        if (manifest_matches(manifest, library, source)) {
            std::string why;
            if (load(&why)) return true;
            // A library that no longer loads is built again, once.
            remove_entry(library, manifest);
            if (!allow_compile) return fail(error, why);
        } else {
            remove_entry(library, manifest);
            if (!allow_compile) return fail(error, "stale cached library " + library + " (digest mismatch) removed");
        }
    } else if (!allow_compile) {
        return fail(error, "no cached DLL (load-only)");
    }

    heal_cache_make_private(cache_dir);
    if (!heal_cache_folder_private(cache_dir))
        return fail(error, "heal cache folder " + cache_dir + " is not private to this user");
    const std::string source_path = base + ".c";
    if (!commit_file(source_path, source)) return fail(error, "cannot write " + source_path);

    const std::string temp_library = tolvane::unique_temp_path(library);
    const std::string log_path = base + ".log";
    std::string run_error;
    const int status = run_compiler_process(
        heal_compiler_argv(backend, fs::path(temp_library).generic_string(), fs::path(source_path).generic_string()),
        log_path, &run_error);
    if (status != 0) {
        ::unlink(temp_library.c_str());
        return fail(error, std::string(heal_backend_name(backend)) + " exit " + std::to_string(status) + " compiling " +
                               source_path + " \xE2\x80\x94 see " + log_path);
    }
    if (std::rename(temp_library.c_str(), library.c_str()) != 0) {
        const int why = errno;
        if (!path_exists(library))
            return fail(error, "rename " + temp_library + " -> " + library + " failed: " + std::strerror(why));
        ::unlink(temp_library.c_str());
    } else {
        commit_file(manifest, manifest_text(library, source));
    }
    return load(error);
}
