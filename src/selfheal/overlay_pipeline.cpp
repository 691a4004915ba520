// One missed guest function to one loaded native: finder and source, the
// heal cache named by (pc, CRC-32 of the code, state), the compile and the
// commit. Every library of the cache carries a manifest (its digest, the
// digests of its source and of the overlay header, the mark of the code
// generator that made it, and the function's end), so a library that is damaged,
// foreign or made by another code generator or header is never loaded; it
// is deleted and built again. A cached library is loaded by its name and
// manifest alone, without the finder.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "armv4t/arm_codegen/overlay_source.hpp"
#include "common/crc32.hpp"
#include "common/file_io.hpp"
#include "common/sha1.hpp"
#include "selfheal/heal_cache.hpp"
#include "selfheal/generator_stamp.hpp"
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
    static const std::string digest = [] {
        for (const std::string& folder : overlay_include_folders()) {
            const std::string header = folder + "/overlay_runtime_arm.h";
            if (path_exists(header)) return file_digest(header);
        }
        return std::string("none");
    }();
    return digest;
}

// "lib <digest>\nsource <digest>\nheader <digest>\ngenerator <stamp>\nend 0x<end>\n".
std::string manifest_text(const std::string& library, const std::string& source_digest, uint32_t end) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "end 0x%08X\n", end);
    return "lib " + file_digest(library) + "\nsource " + source_digest + "\nheader " + header_digest() + "\ngenerator " +
           std::string(HARROWFEN_GENERATOR_STAMP) + "\n" + tail;
}

std::string read_text(const std::string& path) {
    const std::vector<uint8_t> bytes = tolvane::read_whole_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The value of the manifest line "<key> <value>", or "".
std::string manifest_value(const std::string& manifest, const std::string& key) {
    const std::string prefix = key + " ";
    size_t at = 0;
    while (at < manifest.size()) {
        size_t end = manifest.find('\n', at);
        if (end == std::string::npos) end = manifest.size();
        if (manifest.compare(at, prefix.size(), prefix) == 0) return manifest.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return "";
}

std::atomic<uint64_t> g_sources_built{0};

void remove_entry(const std::string& library, const std::string& manifest) {
    ::unlink(library.c_str());
    ::unlink(manifest.c_str());
}

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The code a request names (its own copy, else the image) holding its pc.
bool request_code(const HealRequest& request, const uint8_t*& bytes, uint64_t& length, std::string* error) {
    const bool own = !request.own_bytes.empty();
    bytes = own ? request.own_bytes.data() : request.image;
    length = own ? request.own_bytes.size() : request.length;
    if (!bytes || length == 0) return fail(error, "no code image for the overlay function");
    if (request.pc < request.base || uint64_t(request.pc - request.base) >= length)
        return fail(error, "overlay PC is outside the supplied code image");
    return true;
}

} // namespace

bool overlay_compile_or_load(const HealRequest& request, const std::string& cache_dir,
                             const GbaOverlayCallbacks* callbacks, bool allow_compile, int backend,
                             HealedNative& result, std::string* error) {
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    if (!request_code(request, bytes, length, error)) return false;
    const uint32_t pc = request.pc;

    uint32_t end = 0;
    g_sources_built.fetch_add(1, std::memory_order_relaxed);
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
        if (read_text(manifest) == manifest_text(library, text_digest(source), end)) {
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
        // A compiler that did not start leaves its reason in the log and here.
        return fail(error, std::string(heal_backend_name(backend)) + " exit " + std::to_string(status) + " compiling " +
                               source_path + " \xE2\x80\x94 see " + log_path +
                               (status == -1 && !run_error.empty() ? ": " + run_error : std::string()));
    }
    if (std::rename(temp_library.c_str(), library.c_str()) != 0) {
        const int why = errno;
        if (!path_exists(library))
            return fail(error, "rename " + temp_library + " -> " + library + " failed: " + std::strerror(why));
        ::unlink(temp_library.c_str());
    } else {
        commit_file(manifest, manifest_text(library, text_digest(source), end));
    }
    return load(error);
}

bool overlay_load_cached(const HealRequest& request, const std::string& cache_dir, uint32_t crc,
                         const GbaOverlayCallbacks* callbacks, HealedNative& result, std::string* error) {
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    if (!request_code(request, bytes, length, error)) return false;
    const uint32_t pc = request.pc;
    char base_name[32];
    std::snprintf(base_name, sizeof base_name, "%08X_%08X_%c", pc, crc, request.thumb ? 't' : 'a');
    const std::string base = (fs::path(cache_dir) / base_name).string();
    const std::string library = base + ".so";
    const std::string manifest_path = base + ".sum";
    if (!path_exists(library)) return fail(error, "no cached DLL (load-only)");
    if (!heal_cache_folder_private(cache_dir))
        return fail(error, "heal cache folder " + cache_dir + " is not private to this user");
    const std::string manifest = read_text(manifest_path);
    const uint32_t end = uint32_t(std::strtoul(manifest_value(manifest, "end").c_str(), nullptr, 16));
    if (manifest_value(manifest, "generator") != std::string(HARROWFEN_GENERATOR_STAMP) ||
        manifest_value(manifest, "header") != header_digest() || manifest_value(manifest, "lib") != file_digest(library) ||
        end <= pc) {
        remove_entry(library, manifest_path);
        return fail(error, "stale cached library " + library + " (digest mismatch) removed");
    }
    // The name is the key: a library of other code at this pc is left alone.
    if (uint64_t(end - request.base) > length || tolvane::crc32(bytes + (pc - request.base), end - pc) != crc)
        return fail(error, "cached library " + library + " is for other code");
    void* module = nullptr;
    OverlayEntry entry = nullptr;
    if (!overlay_load_dll(library, pc, callbacks, &module, &entry, error)) return false;
    result = {pc, request.thumb, crc, end, module, entry};
    return true;
}

uint64_t overlay_sources_built() { return g_sources_built.load(std::memory_order_relaxed); }
