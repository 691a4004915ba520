// The finder's view of the code image: address mapping through the remaps,
// bounds-checked reads, data ranges and the plausible-code tests.
#include "finder/function_finder.hpp"
#include "finder/operand_forms.hpp"

namespace armv4t {

// Translates a guest address to its place in the image. The first remap holding it wins: with
// guest_start 0x3000, image_start 0x9000 and size 0x100, guest 0x3010 maps to 0x9010. Without one
// the address maps to itself. On failure image_address is left untouched.
bool FunctionFinder::map_address(uint32_t guest, uint32_t& image_address) const {
    uint32_t mapped = guest;
    for (const FinderRemap& remap : remaps_) {
        // Comparing the distance instead of an end address avoids overflow for a remap that
        // reaches the top of the address space.
        if (guest >= remap.guest_start && guest - remap.guest_start < remap.size) {
            mapped = guest + remap.image_start - remap.guest_start;
            break;
        }
    }
    if (mapped < base_ || mapped - base_ >= size_) return false;
    image_address = mapped;
    return true;
}

bool FunctionFinder::image_range_ok(uint32_t guest, uint32_t length) const {
    uint32_t mapped = 0;
    if (!map_address(guest, mapped)) return false;
    return static_cast<uint64_t>(mapped - base_) + length <= size_;
}

// The image is outside input: every read checks its bounds and never falls
// back to the untranslated address.
uint32_t FunctionFinder::read_u32(uint32_t guest) const {
    uint32_t mapped = 0;
    // Zero can also be real data, so callers that must tell the two apart check the range first,
    // as plausible_code_n does.
    if (!map_address(guest, mapped) || static_cast<uint64_t>(mapped - base_) + 4 > size_) return 0;
    return load_le32(image_ + (mapped - base_));
}

uint16_t FunctionFinder::read_u16(uint32_t guest) const {
    uint32_t mapped = 0;
    if (!map_address(guest, mapped) || static_cast<uint64_t>(mapped - base_) + 2 > size_) return 0;
    return load_le16(image_ + (mapped - base_));
}

std::optional<uint8_t> FunctionFinder::read_u8(uint32_t guest) const {
    uint32_t mapped = 0;
    if (!map_address(guest, mapped)) return std::nullopt;
    // No length test is needed, since map_address has already shown that this one byte is inside
    // the image.
    return image_[mapped - base_];
}

bool FunctionFinder::in_data_range(uint32_t guest) const { return find_data_range(guest) != nullptr; }

const FinderDataRange* FunctionFinder::find_data_range(uint32_t guest) const {
    for (const FinderDataRange& range : data_ranges_)
        if (range.start <= guest && guest < range.end) return &range;
    return nullptr;
}

bool FunctionFinder::plausible_code(uint32_t address, bool thumb) const {
    return plausible_code_n(address, thumb, true);
}

// Judges by decoding: strict asks for six defined instructions in a row, otherwise one is enough.
bool FunctionFinder::plausible_code_n(uint32_t address, bool thumb, bool strict) const {
    const uint32_t size = thumb ? 2 : 4;
    if (address % size != 0) return false;
    if (!image_range_ok(address, size)) return false;
    if (in_data_range(address)) return false;
    const int depth = strict ? 6 : 1;
    for (int i = 0; i < depth; ++i) {
        const uint32_t pc = address + static_cast<uint32_t>(i) * size;
        // Running off the end of the image after good instructions counts as plausible, so short
        // code at the very end is not rejected.
        if (!image_range_ok(pc, size)) return true;
        const DecodedInstruction insn =
            thumb ? decode_thumb(read_u16(pc), pc) : decode_arm(read_u32(pc), pc);
        if (insn.is_undefined) return false;
    }
    return true;
}

bool FunctionFinder::plausible_thumb_code(uint32_t address, bool strict) const {
    return plausible_code_n(address, true, strict);
}

bool FunctionFinder::plausible_mapped_code(uint32_t address, bool thumb, bool strict) const {
    uint32_t mapped = 0;
    return plausible_code_n(address, thumb, strict) && map_address(address, mapped);
}

namespace {

// STMDB SP!, {..., LR}
bool is_arm_push_lr(const DecodedInstruction& insn) {
    return kind_of(insn) == InstructionKind::STM && !insn.block.load && insn.block.writeback &&
           insn.block.base == 13 && insn.block.pre_index && !insn.block.up &&
           (insn.block.register_list & (1u << 14));
}

} // namespace

// Looks at the given word and the next one, so one instruction may stand before the push.
bool FunctionFinder::arm_push_lr_near(uint32_t address) const {
    for (uint32_t pc : {address, address + 4}) {
        if (!image_has_u32(pc)) break;
        if (is_arm_push_lr(decode_arm(read_u32(pc), pc))) return true;
    }
    return false;
}

// The high byte 0xB5 is Thumb PUSH with LR in the list; 0xB510, for example, pushes r4 and LR.
bool FunctionFinder::thumb_push_at(uint32_t address) const {
    return image_has_u16(address) && (read_u16(address) >> 8) == 0xB5;
}

} // namespace armv4t
