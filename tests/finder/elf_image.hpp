/*
 * Loads an ELF32 file into memory so that tests can run the finder over its code bytes and look up
 * addresses by label. The whole file is read first, then one pass over the section headers picks
 * up the code and the symbols. Failure to parse gives an empty optional, which the snippet loader
 * turns into an exception.
 */
#pragma once
// Reads a little-endian ELF32 file: the bytes of its first executable
// section and its symbols. Enough for snippets linked by arm-none-eabi-ld and
// for the guest images' ELF files.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace finder_test {

struct ElfSymbol {
    std::string name;
    uint32_t value = 0; // bit 0 set for Thumb functions
    uint8_t type = 0;   // STT_FUNC = 2
};

struct ElfImage {
    uint32_t text_address = 0;
    std::vector<uint8_t> text;
    std::vector<ElfSymbol> symbols;

    // Label address (bit 0 cleared).
    uint32_t at(const std::string& name) const {
        // With duplicate names the first symbol in table order wins.
        for (const ElfSymbol& s : symbols)
            if (s.name == name) return s.value & ~1u;
        throw std::runtime_error("no symbol " + name);
    }
};

// A file that cannot be opened gives an empty vector, which read_elf then refuses by its size
// check.
inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::optional<ElfImage> read_elf(const std::string& path) {
    const std::vector<uint8_t> f = read_file(path);
    // Both readers return 0 for a field that reaches past the end of the file.
    auto u16 = [&](size_t o) -> uint32_t { return o + 2 <= f.size() ? f[o] | (f[o + 1] << 8) : 0; };
    // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    auto u32 = [&](size_t o) -> uint32_t {
        return o + 4 <= f.size() ? f[o] | (f[o + 1] << 8) | (f[o + 2] << 16) | (static_cast<uint32_t>(f[o + 3]) << 24)
                                 : 0;
    };
    // 52 bytes is the ELF32 header size. The literal is split because \x7fE would be read as one
    // longer hex escape. The two 01 bytes stand for 32-bit and little-endian.
    if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF\x01\x01", 6) != 0) return std::nullopt;
    const uint32_t shoff = u32(32), shentsize = u16(46), shnum = u16(48);
    ElfImage image;
    bool have_text = false;
    for (uint32_t i = 0; i < shnum; ++i) {
        const size_t sh = shoff + static_cast<size_t>(i) * shentsize;
        const uint32_t type = u32(sh + 4), flags = u32(sh + 8), addr = u32(sh + 12), offset = u32(sh + 16),
                       size = u32(sh + 20), link = u32(sh + 24), entsize = u32(sh + 36);
        // Type 1 with flag 4 is an executable section with file contents.
        if (!have_text && type == 1 && (flags & 4u) && offset + size <= f.size()) {
            image.text_address = addr;
            image.text.assign(f.begin() + offset, f.begin() + offset + size);
            have_text = true;
        }
        // Type 2 is the symbol table, and its link field is the index of the section holding the
        // names.
        if (type == 2 && entsize == 16) {
            const size_t strtab = shoff + static_cast<size_t>(link) * shentsize;
            const uint32_t str_offset = u32(strtab + 16);
            for (uint32_t s = offset; s + 16 <= offset + size; s += 16) {
                ElfSymbol sym;
                const uint32_t name = u32(s);
                for (size_t c = str_offset + name; c < f.size() && f[c]; ++c) sym.name.push_back(static_cast<char>(f[c]));
                sym.value = u32(s + 4);
                sym.type = f[s + 12] & 0xF;
                if (!sym.name.empty()) image.symbols.push_back(sym);
            }
        }
    }
    // Symbols without any code are no use to the callers.
    if (!have_text) return std::nullopt;
    return image;
}

inline ElfImage snippet(const std::string& stem) {
    const std::string path = std::string(FINDER_SNIPPET_DIR) + "/" + stem + ".elf";
    std::optional<ElfImage> image = read_elf(path);
    if (!image) throw std::runtime_error("cannot read " + path);
    return *image;
}

} // namespace finder_test
