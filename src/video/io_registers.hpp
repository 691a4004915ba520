#pragma once
// Picture registers in the I/O register image, read as little-endian fields.
#include <bit>
#include <cstdint>
#include <cstring>

namespace gba {

enum PictureRegister : uint32_t {
    kRegBg0Cnt = 0x08,   // BGnCNT at 0x08 + 2n
    kRegBg0Hofs = 0x10,  // BGnHOFS at 0x10 + 4n, BGnVOFS at 0x12 + 4n
    kRegBg2Pa = 0x20,    // BG2PA, PB, PC, PD at 0x20..0x26; BG3 at 0x30..0x36
    kRegBg2X = 0x28,     // BG2X, BG2Y at 0x28, 0x2C; BG3 at 0x38, 0x3C
    kRegWin0H = 0x40,
    kRegWin1H = 0x42,
    kRegWin0V = 0x44,
    kRegWin1V = 0x46,
    kRegWinIn = 0x48,
    kRegWinOut = 0x4A,
    kRegBldCnt = 0x50,
    kRegBldAlpha = 0x52,
    kRegBldY = 0x54,
};

// Affine parameter block of BG2 (n = 2) or BG3 (n = 3).
constexpr uint32_t affine_block(uint32_t n) { return kRegBg2Pa + (n - 2) * 0x10; }

// Little-endian halfword at p (I/O registers, VRAM and OAM all store them so).
inline uint16_t load16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t half;
        std::memcpy(&half, p, 2);
        return half;
    }
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint16_t io16(const uint8_t* io, uint32_t offset) { return load16(io + offset); }
inline uint32_t io32(const uint8_t* io, uint32_t offset) {
    return uint32_t(io16(io, offset)) | (uint32_t(io16(io, offset + 2)) << 16);
}
inline void put_io32(uint8_t* io, uint32_t offset, uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(io + offset, &value, 4);
        return;
    }
    for (int i = 0; i < 4; ++i) io[offset + i] = uint8_t(value >> (8 * i));
}
// 28-bit signed reference point field, bit 27 extended.
inline int32_t sign_extend28(uint32_t value) { return int32_t(value << 4) >> 4; }

// DISPCNT fields.
enum DispcntBits : uint16_t {
    kDispcntPage = 1u << 4,
    kDispcntObj1D = 1u << 6,
    kDispcntForcedBlank = 1u << 7,
    kDispcntBg0 = 1u << 8,
    kDispcntObj = 1u << 12,
    kDispcntWin0 = 1u << 13,
    kDispcntWin1 = 1u << 14,
    kDispcntObjWindow = 1u << 15,
};

} // namespace gba
