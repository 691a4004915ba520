#pragma once
// The C++ source of one self-heal overlay library: the guest function found at
// the missed pc, emitted in the translation scheme, with the three exports the
// loader resolves.
#include <cstdint>
#include <string>
#include <vector>

#include "finder/function_finder.hpp"

namespace armv4t {

constexpr uint32_t kOverlayAbi = 8;
// The last line of every overlay source's shared head: what follows it is
// the function alone.
constexpr char kOverlayHeadEnd[] = "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { overlay_bind(cb); }\n";

// Empty when the finder finds no function with entry `pc` in the requested
// state; otherwise *out_end (when given) receives the function's end, and
// *out_callees (when given) the direct call and branch targets outside its
// body, in its state, ascending.
// The finder's half of build_overlay_source: whether it finds the function,
// with its end and callees as build_overlay_source gives them.
bool find_overlay_function(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base,
                           uint32_t* out_end, std::vector<uint32_t>* out_callees = nullptr);
std::string build_overlay_source(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base,
                                 uint32_t* out_end, std::vector<uint32_t>* out_callees = nullptr);
// The source of a function found already: its entry, state, end and
// further runs as `found` gives them.
std::string build_overlay_source_of(FoundFunction found, const uint8_t* image, uint64_t size, uint32_t base);

}  // namespace armv4t
