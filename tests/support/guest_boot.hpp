#pragma once
// Boots one of the build's guest programs on a whole machine with the
// project's own BIOS image.
#include <string>
#include <utility>

#include "support/guest_image.hpp"
#include "support/machine_run.hpp"

namespace test_support {

#ifdef HARROWFEN_GUEST_DIR
// ${HARROWFEN_GUEST_DIR}/<stem>.gba on `run`; false with a reason to skip
// when the images are absent or the machine refuses them.
inline bool boot_guest(MachineRun& run, const char* stem, std::string& why) {
    auto image = guest_image_path(stem);
    auto bios = guest_bios_path();
    if (!image || !bios) {
        why = std::string("guest images not built in ") + HARROWFEN_GUEST_DIR;
        return false;
    }
    auto bytes = read_file_bytes(*image);
    std::string error;
    if (!bytes || !run.boot(std::move(*bytes), bios->string(), &error)) {
        why = std::string("cannot boot ") + stem + ": " + error;
        return false;
    }
    return true;
}
#endif

}  // namespace test_support
