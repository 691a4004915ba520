// The cartridge header parser, the save-type scan and the BIOS image check
// over any bytes.
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "machine/bios_image.hpp"
#include "machine/rom_header.hpp"
#include "machine/save_config.hpp"

// Gives the same input to three readers in turn and checks each result against its own rules, so
// no reader depends on what another accepted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const gba::RomHeader header = gba::parse_rom_header(data, size);
    fuzz::require(header.valid == header.error.empty(), "a header is valid exactly when no check failed");
    if (header.valid) fuzz::require(size >= gba::kRomHeaderSize, "a valid header is whole");

    uint32_t offset = 0;
    std::string signature;
    const int32_t type = gba::detect_save_type_checked(data, size, &offset, &signature);
    // The offset is checked only when a type was detected; with type 0 it says nothing.
    if (type != 0) fuzz::require(offset % 4 == 0 && offset < size, "a signature lies word-aligned in the image");

    gba::GbaBiosImage bios;
    std::string error;
    const bool loaded = bios.load(data, size, "", &error);
    // This holds one way only: an image of the right size may still be refused.
    fuzz::require(!loaded || size == gba::kBiosSize, "only a 16 KiB image is a BIOS");
    return 0;
}
