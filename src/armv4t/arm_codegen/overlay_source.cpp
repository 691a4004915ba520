#include "armv4t/arm_codegen/overlay_source.hpp"

#include <algorithm>
#include <cstdio>

#include "armv4t/arm_codegen/function_emitter.hpp"
#include "finder/function_finder.hpp"

namespace armv4t {
namespace {

template <typename... Args>
void append_line(std::string& out, const char* format, Args... args) {
    char buffer[160];
    const int length = std::snprintf(buffer, sizeof buffer, format, args...);
    if (length > 0) out.append(buffer, static_cast<size_t>(length) < sizeof buffer ? size_t(length) : sizeof buffer - 1);
}

// Every instruction of the body can be entered, as a whole finder run makes
// it: a native then serves any pc inside its function.
void add_every_resume_point(FoundFunction& fn) {
    const uint32_t size = fn.mode ? 2 : 4;
    for (uint32_t at = fn.entry + size; at < fn.end; at += size) fn.resume_points.push_back(at);
    for (const auto& [start, end] : fn.chunks)
        for (uint32_t at = start; at < end; at += size) fn.resume_points.push_back(at);
    std::sort(fn.resume_points.begin(), fn.resume_points.end());
    fn.resume_points.erase(std::unique(fn.resume_points.begin(), fn.resume_points.end()), fn.resume_points.end());
    std::erase_if(fn.resume_points, [&](uint32_t at) {
        if (at > fn.entry && at < fn.end) return false;
        for (const auto& [start, end] : fn.chunks)
            if (at >= start && at < end) return false;
        return true;
    });
}

}  // namespace

namespace {

// The function the finder finds at (pc, thumb) from the seed's own body, or
// false; its end and outside callees as find_overlay_function gives them.
bool found_at(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base, FoundFunction& found,
              uint32_t* out_end, std::vector<uint32_t>* out_callees) {
    // The seed's own body only: a whole run also analyses everything the
    // seed reaches, seconds of work in a large image for one function.
    FunctionFinder finder(image, size, base);
    finder.analyze_function(pc, thumb, "", 0, false);
    if (finder.results().empty()) return false;
    found = finder.results().front();
    if (found.entry != pc || (found.mode == 1) != thumb || found.end <= pc) return false;
    if (out_end) *out_end = found.end;
    if (out_callees) {
        out_callees->clear();
        for (const uint32_t callee : found.callees) {
            bool inside = callee >= found.entry && callee < found.end;
            for (const auto& [start, end] : found.chunks) inside = inside || (callee >= start && callee < end);
            if (!inside) out_callees->push_back(callee);
        }
        std::sort(out_callees->begin(), out_callees->end());
        out_callees->erase(std::unique(out_callees->begin(), out_callees->end()), out_callees->end());
    }
    return true;
}

}  // namespace

bool find_overlay_function(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base,
                           uint32_t* out_end, std::vector<uint32_t>* out_callees) {
    FoundFunction found;
    return found_at(pc, thumb, image, size, base, found, out_end, out_callees);
}

std::string build_overlay_source(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base,
                                 uint32_t* out_end, std::vector<uint32_t>* out_callees) {
    FoundFunction found;
    if (!found_at(pc, thumb, image, size, base, found, out_end, out_callees)) return "";
    return build_overlay_source_of(std::move(found), image, size, base);
}

std::string build_overlay_source_of(FoundFunction found, const uint8_t* image, uint64_t size, uint32_t base) {
    const uint32_t pc = found.entry;
    const bool thumb = found.mode != 0;
    add_every_resume_point(found);

    const EmitNames names;
    const EmitKeySet hooked = {(uint64_t(found.entry) << 1) | (thumb ? 1u : 0u)};
    const std::string body = emit_function(found, image, size, base, &names, nullptr, &hooked, false, false, true);

    std::string out;
    out += "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
    append_line(out, "// function 0x%08X mode=%s end=0x%08X\n", pc, thumb ? "thumb" : "arm", found.end);
    out += "#include \"overlay_runtime_arm.h\"\n\n";
    out += "#ifdef _WIN32\n"
           "#define OVL_DLLEXPORT __declspec(dllexport)\n"
           "#else\n"
           "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n"
           "#endif\n"
           "#ifdef __cplusplus\n"
           "#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n"
           "#else\n"
           "#define OVL_EXPORT OVL_DLLEXPORT\n"
           "#endif\n"
           "\n";
    append_line(out, "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n", kOverlayAbi);
    out += kOverlayHeadEnd;
    out += "\n";
    append_line(out, "OVL_EXPORT void func_%08X(void) {\n", pc);
    out += body;
    out += "}\n";
    return out;
}

}  // namespace armv4t
