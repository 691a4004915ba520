#pragma once
// Picture files from packed RGB24 (rows top first, width * 3 bytes each, no
// padding): an uncompressed PNG (stored deflate blocks) and a 24-bit
// bottom-up BMP. Both write straight to the path and create no folders.

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// Appends one chunk: big-endian data length, type letters, data, CRC-32 of
// type and data.
void png_write_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size);

// True when the file was opened and the whole image written.
bool write_png_rgb(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);
// False without touching the file for a negative height.
bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, int32_t height);

} // namespace tolvane
