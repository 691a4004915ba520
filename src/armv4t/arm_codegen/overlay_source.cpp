#include "armv4t/arm_codegen/overlay_source.hpp"

#include <cstdio>

#include "armv4t/arm_codegen/function_emitter.hpp"
#include "finder/function_finder.hpp"

namespace armv4t {
namespace {

constexpr uint64_t kOverlayFunctionLimit = 256;

template <typename... Args>
void append_line(std::string& out, const char* format, Args... args) {
    char buffer[160];
    const int length = std::snprintf(buffer, sizeof buffer, format, args...);
    if (length > 0) out.append(buffer, static_cast<size_t>(length) < sizeof buffer ? size_t(length) : sizeof buffer - 1);
}

}  // namespace

std::string build_overlay_source(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base,
                                 uint32_t* out_end) {
    FunctionFinder finder(image, size, base);
    FinderSeed seed;
    seed.address = pc;
    seed.thumb = thumb ? 1 : 0;
    finder.add_seed(seed);
    finder.run(kOverlayFunctionLimit);

    const FoundFunction* found = nullptr;
    for (const FoundFunction& f : finder.results()) {
        if (f.entry == pc && (f.mode == 1) == thumb) {
            found = &f;
            break;
        }
    }
    if (!found) return "";
    if (out_end) *out_end = found->end;

    const EmitNames names;
    const EmitKeySet hooked = {(uint64_t(found->entry) << 1) | (thumb ? 1u : 0u)};
    const std::string body = emit_function(*found, image, size, base, &names, nullptr, &hooked, false, false, false);

    std::string out;
    out += "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
    append_line(out, "// function 0x%08X mode=%s end=0x%08X\n", pc, thumb ? "thumb" : "arm", found->end);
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
    out += "const GbaOverlayCallbacks* g_ovl = 0;\n";
    append_line(out, "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n", kOverlayAbi);
    out += "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n";
    append_line(out, "OVL_EXPORT void func_%08X(void) {\n", pc);
    out += body;
    out += "}\n";
    return out;
}

}  // namespace armv4t
