#pragma once
// The body of one player's Transfer Pak slot: the Game Boy cartridge in the
// pak, what the host read from it, and the battery save that goes with it.
#include <cstddef>
#include <cstdint>

#include "launcher/core/host_descriptor.hpp"
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

// The host's report on a cartridge, as its cartridge probe fills the
// model's per-player record.
struct LauncherPakInfo {
    char label[64];       // the cartridge's name
    char save_title[64];  // the game named by its battery save
    char save_id[16];
    int32_t colour;       // 1 red, 2 blue, 3 yellow, 4 green, else none
    int32_t reserved;
};
static_assert(sizeof(LauncherPakInfo) == kPakInfoSize, "the model keeps the report in a fixed record");

constexpr float kTransferPakBodyHeight = 122;

// Drawn at the cursor (players 0..3).
void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int player);

// "Remove": takes the cartridge out and keeps the slot a Transfer Pak.
void transfer_pak_remove(LauncherModel* model, int player);
// The texts of the two cartridge lines and the icon to show.
struct TransferPakLines {
    char first[96];
    char second[96];
    bool first_muted;
    int cart_icon;  // index into the cartridge pictures
};
TransferPakLines transfer_pak_lines(const LauncherModel* model, int player);
// B, T: the text column's width and the cartridge buttons' width.
float transfer_pak_column_width(float available_width);
float transfer_pak_button_width(float available_width);
// The path after its last "/" or "\".
const char* path_file_name(const char* path);

} // namespace tolvane
