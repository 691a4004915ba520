/*
 * Encodes packed RGB rows as PNG or BMP files without compressing them. The PNG is built
 * completely in memory, from filtered rows to a zlib stream to chunks, and goes out in one write;
 * the BMP writes its header and then one converted row at a time. Byte order differs by layer: PNG
 * fields and the Adler sum are big-endian, deflate block lengths and BMP fields little-endian.
 */
#include "common/image_writers.hpp"

#include "common/crc32.hpp"

#include <cstring>
#include <fstream>

namespace tolvane {

namespace {

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put_le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Writes in place over four existing bytes, unlike the two helpers above, which append.
void put_le32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// a is 1 plus the sum of the bytes, b the sum of each a along the way. Bytes 1, 2 give a = 2 then
// 4, b = 2 then 6, so the result is 0x00060004. No data gives 1.
uint32_t adler32(const std::vector<uint8_t>& data) {
    constexpr uint32_t kMod = 65521;
    uint32_t a = 1, b = 0;
    size_t at = 0;
    while (at < data.size()) {
        // 5552 bytes keep b below 2^32 before the reduction.
        size_t end = std::min(data.size(), at + 5552);
        for (; at < end; ++at) {
            a += data[at];
            b += a;
        }
        a %= kMod;
        b %= kMod;
    }
    return b << 16 | a;
}

} // namespace

void png_write_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
    put_be32(out, uint32_t(size));
    // Marks where the type letters start: the CRC covers type and data but not the length before
    // them.
    size_t crc_from = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    put_be32(out, crc32(out.data() + crc_from, out.size() - crc_from));
}

bool write_png_rgb(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> out(kSignature, kSignature + 8);

    std::vector<uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    const uint8_t ihdr_tail[5] = {8, 2, 0, 0, 0};  // 8-bit RGB, deflate, no filter, no interlace
    ihdr.insert(ihdr.end(), ihdr_tail, ihdr_tail + 5);
    png_write_chunk(out, "IHDR", ihdr.data(), ihdr.size());

    // Raw data: filter byte 0, then the row.
    const size_t row_bytes = size_t(width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (row_bytes + 1));
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb + y * row_bytes, rgb + (y + 1) * row_bytes);
    }

    // zlib stream of stored blocks; one empty final block for no data.
    std::vector<uint8_t> z = {0x78, 0x01};
    z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
    size_t at = 0;
    do {
        // A stored block's length field has 16 bits, hence the limit. 70000 raw bytes become
        // blocks of 65535 and 4465, the second marked final.
        size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 0x01 : 0x00);
        put_le16(z, uint16_t(n));
        // Decoders compare the length with this complement and reject the block if they disagree.
        put_le16(z, uint16_t(n ^ 0xFFFF));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    // The checksum covers the filter bytes and rows, not the block headers put around them.
    put_be32(z, adler32(raw));

    png_write_chunk(out, "IDAT", z.data(), z.size());
    png_write_chunk(out, "IEND", nullptr, 0);

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // Closing flushes the buffered bytes, so a late write error shows in the stream state tested
    // next.
    file.close();
    return bool(file);
}

bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, int32_t height) {
    // A negative height would declare a top-down picture whose rows never
    // follow.
    if (height < 0) return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;

    // Rounds each row up to a multiple of 4 bytes, as BMP requires: width 5 gives 15 bytes, stored
    // as 16, while width 4 stays at 12.
    const uint32_t row_size = (width * 3 + 3) & ~3u;
    const uint32_t image_size = row_size * uint32_t(height);
    // Fields not set below stay 0, among them the compression field, where 0 means uncompressed.
    uint8_t header[54] = {'B', 'M'};
    put_le32(header + 2, 54 + image_size);
    put_le32(header + 10, 54);
    put_le32(header + 14, 40);
    put_le32(header + 18, width);
    put_le32(header + 22, uint32_t(height));
    header[26] = 1;   // planes
    header[28] = 24;  // bits per pixel
    put_le32(header + 34, image_size);
    put_le32(header + 38, 2835);  // 72 dpi
    put_le32(header + 42, 2835);
    file.write(reinterpret_cast<const char*>(header), sizeof header);

    std::vector<uint8_t> row(row_size);
    // A positive height declares the bottom row first, so the rows are walked backwards. y is
    // signed so that the loop can end below 0.
    for (int32_t y = height - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* src = rgb + size_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            // BMP stores blue, green, red, so the outer two bytes trade places.
            row[x * 3] = src[x * 3 + 2];
            row[x * 3 + 1] = src[x * 3 + 1];
            row[x * 3 + 2] = src[x * 3];
        }
        file.write(reinterpret_cast<const char*>(row.data()), row_size);
    }
    file.close();
    return bool(file);
}

} // namespace tolvane
