// Commands that read and write guest memory, read I/O registers, report the
// matrix mapper and the video registers, return the picture and name addresses.
#include <memory>
#include <vector>

#include "debugserver/commands.hpp"
#include "debugserver/request_fields.hpp"
#include "common/json.hpp"
#include "machine/bus.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/machine_port.hpp"
#include "video/hires_frame.hpp"
#include "video/ppu.hpp"

namespace tolvane {

namespace {

// Start of the GBA's I/O register block, added back to offsets so that replies carry absolute
// addresses.
constexpr uint32_t kIoBase = 0x04000000;
// Bounds I/O reads to offsets 0 to 0x3FF.
constexpr uint64_t kIoSize = 1024;

// Here base is the absolute guest address of the first byte returned, not the start of the region.
// The caller must have checked that len bytes can be read.
void memory_reply(std::string& reply, uint32_t base, const uint8_t* bytes, uint64_t len) {
    reply_printf(reply, "{\"ok\":true,\"base\":%u,\"len\":%llu,\"data\":", base, static_cast<unsigned long long>(len));
    hex_encode(reply, bytes, size_t(len));
    reply += '}';
}

// Both members are required. On false the error reply is written and addr may already hold a
// parsed value, so neither output should be used.
bool read_range(std::string_view line, uint64_t& addr, uint64_t& len, std::string& reply) {
    if (json_field_number(line, "\"addr\"", addr) && json_field_number(line, "\"len\"", len)) return true;
    tcp_error_reply(reply, "missing addr/len");
    return false;
}

// Checking each operand against size first keeps the sum from wrapping on huge 64-bit requests.
// For a size of 0x400, offset 0x3FE with length 2 passes and length 3 does not. An empty range
// right at the end, offset 0x400 with length 0, also passes.
bool within(uint64_t offset, uint64_t len, uint64_t size) {
    return offset <= size && len <= size && offset + len <= size;
}

// A request may name an absolute guest address or an offset into the region.
void tcp_read_memory(const uint8_t* region, uint64_t size, std::string_view line, std::string& reply, uint32_t base) {
    uint64_t addr = 0, len = 0;
    if (!read_range(line, addr, len, reply)) return;
    // Anything below base counts as an offset. For IWRAM, 0x10 and 0x03000010 both read offset
    // 0x10, and both replies give 0x03000010 as base. An address from a lower region, such as
    // 0x02000000, is therefore taken as a very large offset and refused by the range check.
    // Mirrors of a region are not folded back either.
    const uint64_t offset = addr < base ? addr : addr - base;
    if (!within(offset, len, size)) return tcp_error_reply(reply, "out of range");
    memory_reply(reply, uint32_t(base + offset), region + offset, len);
}

// The pointer to member carries the array's length in its type, so the bound N follows the
// declaration in the bus and cannot drift from it.
template <size_t N>
void read_region(std::string_view line, const DebugServerCallbacks& cb, std::string& reply, uint8_t (gba::GbaBus::*field)[N],
                 uint32_t base) {
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    tcp_read_memory(cb.bus->*field, N, line, reply, base);
}

void tcp_read_io(gba::GbaBus& bus, std::string_view line, std::string& reply) {
    uint64_t addr = 0, len = 0;
    if (!read_range(line, addr, len, reply)) return;
    // The same choice between address and offset as for memory: 0x04000130 and 0x130 both give
    // 0x130.
    const uint64_t offset = addr > 0x03FFFFFF ? addr - kIoBase : addr;
    if (!within(offset, len, kIoSize)) return tcp_error_reply(reply, "out of range");
    // Allocated only after the range check, which limits it to 1024 bytes whatever length was
    // asked for.
    std::vector<uint8_t> bytes(static_cast<size_t>(len));
    // Goes through the I/O read function byte by byte instead of copying the register array, so
    // the reply holds what that function returns for each offset.
    for (uint64_t i = 0; i < len; ++i) bytes[size_t(i)] = bus.io.read8(uint32_t(offset + i));
    memory_reply(reply, uint32_t(kIoBase + offset), bytes.data(), len);
}

// Joins two halfword reads with the lower address as the low half: 0x5678 at offset and 0x1234 at
// offset + 2 give 0x12345678. The bus must have been checked by the caller.
uint32_t tcp_read_io32(const DebugServerCallbacks& cb, uint32_t offset) {
    return uint32_t(cb.bus->io.read16(offset)) | (uint32_t(cb.bus->io.read16(offset + 2)) << 16);
}

// A name and its offset, or null and 0. Names are escaped: one odd symbol
// must not break the reply line.
void symbol_part(std::string& reply, const char* name, const char* offset_key, uint32_t offset) {
    // The caller has already written the name's key and colon, so this continues with the bare
    // value. A missing name gives null and an offset of 0.
    if (!name) {
        reply_printf(reply, "null,\"%s\":0", offset_key);
        return;
    }
    reply += '"';
    json_append_escaped(reply, name);
    reply_printf(reply, "\",\"%s\":%u", offset_key, offset);
}

// Describes a picture of three bytes per pixel. The pixels pointer owns nothing: it refers to a
// PPU buffer, a high-resolution surface or this object's own rendered vector. A copy of the struct
// would still point into the first object's vector, so it is passed by reference.
struct PictureReply {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rendered;
};

// The front buffer when the PPU publishes finished frames, else a picture
// rendered now from current memory and registers.
void base_picture(const DebugServerCallbacks& cb, PictureReply& picture) {
    // Both ppu and bus are dereferenced without a test; the two screenshot commands check them
    // first.
    const gba::GbaPpu& ppu = *cb.ppu;
    picture.width = ppu.frame_width();
    picture.height = ppu.frame_height();
    if (ppu.copy_to_front()) {
        picture.pixels = ppu.front_buffer();
        return;
    }
    gba::GbaBus& b = *cb.bus;
    // Room for three bytes per pixel, which is 115200 bytes for a 240 by 160 picture. The width is
    // widened before multiplying so the product is formed in size_t.
    picture.rendered.assign(size_t(picture.width) * picture.height * 3, 0);
    // Offset 0 is the display control register. Palette memory is stored as bytes but holds 16-bit
    // colours, hence the cast.
    ppu.render_frame(picture.rendered.data(), b.io.read16(0), b.io.regs, b.vram, b.oam,
                     reinterpret_cast<const uint16_t*>(b.palette));
    // Taken after the vector has its final size, because resizing it could move the storage.
    picture.pixels = picture.rendered.data();
}

// Closes the reply object, so every other member has to be written before this call. The byte
// count comes from width and height, which must match the buffer behind pixels.
void picture_data(std::string& reply, const PictureReply& picture) {
    reply += ",\"data\":";
    hex_encode(reply, picture.pixels, size_t(picture.width) * picture.height * 3);
    reply += '}';
}

} // namespace

// The base passed here serves twice: to turn absolute addresses into offsets and to report the
// address in the reply.
void cmd_read_oam(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    read_region(line, cb, reply, &gba::GbaBus::oam, 0x07000000);
}
void cmd_read_pal(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    read_region(line, cb, reply, &gba::GbaBus::palette, 0x05000000);
}
void cmd_read_vram(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    read_region(line, cb, reply, &gba::GbaBus::vram, 0x06000000);
}
void cmd_read_iwram(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    read_region(line, cb, reply, &gba::GbaBus::iwram, 0x03000000);
}
void cmd_read_ewram(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    read_region(line, cb, reply, &gba::GbaBus::ewram, 0x02000000);
}

void cmd_read_rom(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    // ROM is reached through a pointer and a size known only at run time, so it cannot use the
    // array helper and checks for an absent or empty image itself.
    if (!cb.bus || !cb.bus->rom_data || cb.bus->rom_size == 0) return tcp_error_reply(reply, "ROM unavailable");
    tcp_read_memory(cb.bus->rom_data, cb.bus->rom_size, line, reply, 0x08000000);
}

void cmd_read_io(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    tcp_read_io(*cb.bus, line, reply);
}

// Everything is validated before the first byte is stored, so a refused request leaves guest
// memory unchanged.
void cmd_write_mem(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    uint64_t addr = 0;
    std::string hex;
    // An empty or odd-length string is refused, since two digits make one byte; count is thus at
    // least 1 below.
    if (!json_field_number(line, "\"addr\"", addr) || !json_field_string(line, "\"hex\"", hex) || hex.empty() ||
        hex.size() % 2 != 0)
        return tcp_error_reply(reply, "missing addr/hex");
    // Every character must be a hex digit: "zz" is no byte value.
    for (char c : hex)
        if (hex_digit_value(c) < 0) return tcp_error_reply(reply, "missing addr/hex");
    const uint64_t count = hex.size() / 2;
    gba::GbaBus& b = *cb.bus;
    struct Region {
        uint64_t base;
        uint8_t* bytes;
        uint64_t size;
    };
    // Only these five regions can be written; ROM and I/O addresses match none and end in the
    // error below. There is no offset form either, so address 0x10 is refused.
    const Region regions[] = {
        {0x02000000, b.ewram, sizeof b.ewram}, {0x03000000, b.iwram, sizeof b.iwram},
        {0x05000000, b.palette, sizeof b.palette}, {0x06000000, b.vram, sizeof b.vram},
        {0x07000000, b.oam, sizeof b.oam},
    };
    uint8_t* target = nullptr;
    for (const Region& r : regions) {
        // Written with subtractions so that a huge address cannot wrap. In 0x8000 bytes of IWRAM,
        // address 0x03007FFE leaves room for 2 bytes: a count of 2 fits, a count of 3 does not. A
        // write that runs past the end of its region is refused whole, not split.
        if (addr >= r.base && addr - r.base <= r.size && count <= r.size - (addr - r.base)) {
            target = r.bytes + (addr - r.base);
            break;
        }
    }
    if (!target) return tcp_error_reply(reply, "address range is not RAM/palette/VRAM/OAM");
    // Straight into storage: no I/O side effects, no mirroring, no observers.
    for (uint64_t i = 0; i < count; ++i)
        target[i] = uint8_t(hex_digit_value(hex[size_t(2 * i)]) << 4 | hex_digit_value(hex[size_t(2 * i + 1)]));
    // The stores above bypass the bus, so the video marks have to be told separately. Everything
    // is marked, whichever region was written.
    b.video_marks.all_written();
    reply_printf(reply, "{\"ok\":true,\"addr\":%llu,\"len\":%zu}", static_cast<unsigned long long>(addr),
                 size_t(count));
}

void cmd_matrix_state(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    // Some reply keys differ from the field names: "physical" is source, "virtual" is target,
    // "size" is length and "commands" is map_count.
    const gba::GbaMatrixMapper& m = cb.bus->matrix;
    reply_printf(reply,
                 "{\"ok\":true,\"active\":%s,\"command\":%u,\"physical\":%u,\"virtual\":%u,\"size\":%u,"
                 "\"commands\":%u,\"mappings\":[",
                 m.enabled ? "true" : "false", m.command, m.source, m.target, m.length, m.map_count);
    // Lists every page slot, even when the mapper is not enabled. The comma goes before each entry
    // but the first.
    for (uint32_t i = 0; i < gba::GbaMatrixMapper::kPageCount; ++i)
        reply_printf(reply, "%s%u", i ? "," : "", m.pages[i]);
    reply += "]}";
}

void cmd_symbol(std::string_view line, const DebugServerCallbacks&, std::string& reply) {
    uint64_t addr = 0;
    if (!json_field_number(line, "\"addr\"", addr)) return tcp_error_reply(reply, "missing addr");
    // Code and data symbols are looked up independently, so a reply can carry both names, one or
    // none. The lookups use the low 32 bits of the address, while the reply repeats the number as
    // it was sent.
    uint32_t offset = 0, data_offset = 0;
    const char* name = runtime_symbolize_pc(uint32_t(addr), &offset);
    const char* data_name = runtime_find_data_symbol(uint32_t(addr), &data_offset);
    reply_printf(reply, "{\"ok\":true,\"addr\":%llu,\"name\":", static_cast<unsigned long long>(addr));
    symbol_part(reply, name, "offset", offset);
    reply += ",\"data_name\":";
    symbol_part(reply, data_name, "data_offset", data_offset);
    reply += '}';
}

void cmd_ppu_state(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus || !cb.ppu) return tcp_error_reply(reply, "ppu unavailable");
    gba::GbaIo& io = cb.bus->io;
    // Takes the PPU's own count, not the wired frame counter that other replies prefer, so the two
    // may differ.
    reply_printf(reply, "{\"ok\":true,\"frame\":%llu", static_cast<unsigned long long>(cb.ppu->frame_count));
    // Both helpers begin with a comma and so rely on "frame" having been written as the first
    // member.
    auto r16 = [&](const char* key, uint32_t offset) { reply_printf(reply, ",\"%s\":%u", key, unsigned(io.read16(offset))); };
    auto r32 = [&](const char* key, uint32_t offset) { reply_printf(reply, ",\"%s\":%u", key, tcp_read_io32(cb, offset)); };
    r16("dispcnt", 0x00);
    r16("dispstat", 0x04);
    r16("vcount", 0x06);
    for (uint32_t bg = 0; bg < 4; ++bg) {
        // Control registers lie 2 bytes apart from 0x08, scroll pairs 4 bytes apart from 0x10.
        // Background 3 is thus read at 0x0E, 0x1C and 0x1E.
        reply_printf(reply, ",\"bg%ucnt\":%u", bg, unsigned(io.read16(0x08 + 2 * bg)));
        reply_printf(reply, ",\"bg%uhofs\":%u", bg, unsigned(io.read16(0x10 + 4 * bg)));
        reply_printf(reply, ",\"bg%uvofs\":%u", bg, unsigned(io.read16(0x12 + 4 * bg)));
    }
    r16("bg2pa", 0x20); r16("bg2pb", 0x22); r16("bg2pc", 0x24); r16("bg2pd", 0x26);
    // The reference points are 32 bits wide and take two halfword reads each, unlike the 16-bit
    // matrix entries around them.
    r32("bg2x", 0x28); r32("bg2y", 0x2C);
    r16("bg3pa", 0x30); r16("bg3pb", 0x32); r16("bg3pc", 0x34); r16("bg3pd", 0x36);
    r32("bg3x", 0x38); r32("bg3y", 0x3C);
    r16("win0h", 0x40); r16("win1h", 0x42); r16("win0v", 0x44); r16("win1v", 0x46);
    r16("winin", 0x48); r16("winout", 0x4A);
    r16("mosaic", 0x4C);
    r16("bldcnt", 0x50); r16("bldalpha", 0x52); r16("bldy", 0x54);
    reply += '}';
}

void cmd_screenshot(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus || !cb.ppu) return tcp_error_reply(reply, "ppu unavailable");
    PictureReply picture;
    base_picture(cb, picture);
    // Left open on purpose; the data helper adds the last member and the closing brace.
    reply_printf(reply, "{\"ok\":true,\"w\":%u,\"h\":%u", picture.width, picture.height);
    picture_data(reply, picture);
}

void cmd_presentation_screenshot(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus || !cb.ppu) return tcp_error_reply(reply, "ppu unavailable");
    PictureReply picture;
    base_picture(cb, picture);
    // These defaults are what the reply shows when there is no high-resolution frame.
    uint32_t scale = 1;
    unsigned long long affine_lines = 0, samples = 0;
    // The high-resolution frame's surface, when one is finished; else the normal picture.
    if (gba::GbaHighResolutionFrame* hires = cb.ppu->high_resolution_frame()) {
        // The figures are copied even if the surface then proves to be null. In that case the
        // reply can show a scale above 1 beside the size and pixels of the normal picture.
        affine_lines = hires->affine_lines;
        samples = hires->samples;
        scale = hires->scale;
        if (const uint8_t* surface = hires->rgb_surface()) {
            // Pointer and size must change together, as the encoder works out its length from
            // them. A scale of 4 on 240 by 160 gives 960 by 640.
            picture.pixels = surface;
            picture.width = hires->scale * hires->width;
            picture.height = hires->scale * hires->height;
        }
    }
    reply_printf(reply, "{\"ok\":true,\"w\":%u,\"h\":%u,\"scale\":%u,\"affine_lines\":%llu,\"samples\":%llu",
                 picture.width, picture.height, scale, affine_lines, samples);
    picture_data(reply, picture);
}

} // namespace tolvane
