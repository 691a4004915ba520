#pragma once
// ROM patches (IPS, IPS32, BPS) and the patched-ROM cache used at PLAY.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// Largest patched image accepted: the console's 32 MiB cartridge space. A
// patch that asks for more is refused before anything is allocated.
constexpr size_t kRomPatchOutputMax = size_t(32) << 20;

// 1 IPS, 2 IPS32, 3 BPS, 0 unknown.
int rom_patch_format(const uint8_t* patch, size_t size);
// Each returns false (with `out` cleared) for a malformed or inconsistent
// patch; the inputs are never changed.
bool apply_rom_patch(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     std::vector<uint8_t>& out);
bool apply_ips_patch(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     std::vector<uint8_t>& out);
bool apply_bps_patch(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     std::vector<uint8_t>& out);

// 1 when PLAY may continue (with or without a patch); 0 with the reason in
// rom_patch_message.
int launcher_model_prepare_patched_rom(LauncherModel* model);

// "Patch ROM" of the MSU-1 prompt: the host's IPS patch applied to the chosen
// ROM, written beside it as name.msu1.ext, which becomes the content.
void launcher_model_write_msu1_rom(LauncherModel* model);
// name.msu1.ext beside the ROM: the directory part, the file name up to its
// last '.', ".msu1", then the extension.
std::string msu1_rom_path(const char* rom_path);

} // namespace tolvane
