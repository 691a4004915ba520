// The battery file reader and every medium's loader: the file reads back as
// written (or, larger than any save chip, is refused), and a medium takes an image no larger than itself and then saves
// an image of its own size that starts with it.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "machine/save_media.hpp"
#include "state/battery_save.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::scratch_file("game.sav", data, size);
    std::vector<uint8_t> bytes;
    std::string error;
    const bool read = tolvane::read_save_file(path, bytes, error);
    if (size > tolvane::kSaveFileLimit) {
        fuzz::require(!read && bytes.empty(), "a file larger than any save chip is refused unread");
        return 0;
    }
    fuzz::require(read, "a regular file reads");
    fuzz::require(bytes.size() == size && (size == 0 || std::memcmp(bytes.data(), data, size) == 0),
                  "the file reads back as written");

    enum Medium { sram, flash, eeprom };
    const struct {
        Medium medium;
        uint64_t size;
    } media[] = {{sram, 32768}, {flash, 65536}, {flash, 131072}, {eeprom, 512}, {eeprom, 8192}};
    for (const auto& m : media) {
        gba::GbaSaveMedia save;
        bool loaded = false;
        switch (m.medium) {
        case sram: save.configure_sram(m.size); loaded = save.load_sram(bytes.data(), bytes.size()); break;
        case flash: save.configure_flash(m.size); loaded = save.load_flash(bytes.data(), bytes.size()); break;
        case eeprom: save.configure_eeprom(m.size); loaded = save.load_eeprom(bytes.data(), bytes.size()); break;
        }
        if (bytes.size() > m.size) {
            fuzz::require(!loaded, "an image larger than the medium is refused");
            continue;
        }
        if (!loaded) continue;
        const std::vector<uint8_t> image = tolvane::battery_save_image(save);
        fuzz::require(image.size() == m.size, "the saved image has the medium's size");
        fuzz::require(bytes.empty() || std::memcmp(image.data(), bytes.data(), bytes.size()) == 0,
                      "the saved image starts with the loaded one");
    }
    return 0;
}
