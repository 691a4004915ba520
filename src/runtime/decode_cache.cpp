#include "runtime/decode_cache.hpp"

// The slot array is constant-initialised (all null): it costs nothing until
// a halfword is first decoded, and the records are released at exit.
tolvane::ThumbDecodeTable g_thumb_decode_table;
tolvane::ArmDecodeCache g_arm_decode_cache;

namespace tolvane {

const armv4t::DecodedInstruction& ThumbDecodeTable::fill(uint16_t halfword) {
    slots_[halfword] = std::make_unique<armv4t::DecodedInstruction>(armv4t::decode_thumb(halfword, 0));
    return *slots_[halfword];
}

const armv4t::DecodedInstruction& ArmDecodeCache::fill(uint32_t word) {
    if (map_.size() > kFlushAbove) map_.clear();
    return map_.emplace(word, armv4t::decode_arm(word, 0)).first->second;
}

} // namespace tolvane
