#pragma once
// Media that are not one cartridge image: the disc slots of a multi-disc
// set with their side files and sibling search, the disc identity, two
// memory-card slots and one accessory-pak record per player. Every slot is
// empty unless the host's descriptor supplies lists and callbacks.
#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

int32_t launcher_model_get_disc_count(const LauncherModel* model);
int32_t launcher_model_get_selected_disc(const LauncherModel* model);
int32_t launcher_model_get_disc_number(const LauncherModel* model, int32_t index);
const char* launcher_model_get_disc_label(LauncherModel* model, int32_t index);
const char* launcher_model_get_disc_path(const LauncherModel* model, int32_t index);
const char* launcher_model_get_disc_file_name(const LauncherModel* model, int32_t index);
int launcher_model_disc_exists(const LauncherModel* model, int32_t index);
int32_t launcher_model_count_present_discs(const LauncherModel* model);
int32_t launcher_model_count_located_discs(const LauncherModel* model);
void launcher_model_select_disc(LauncherModel* model, int32_t index);
void launcher_model_set_disc_path(LauncherModel* model, int32_t index, const char* path);
int32_t launcher_model_find_sibling_discs(LauncherModel* model);

// Last path component without its extension, lowercased, at most 127 characters.
void launcher_disc_match_key(const char* path, char* out, size_t cap);
// True for a subchannel side file name ("*.sbi", any case).
bool launcher_is_sbi_path(const char* path);

// Called by content identification: the content path picks its slot, then
// a disc console's identity is filled.
void launcher_model_sync_disc_slots(LauncherModel* model);
void launcher_model_identify_disc(LauncherModel* model);

uint16_t launcher_model_get_memcard_block_mask(const LauncherModel* model, int32_t slot);
void launcher_model_set_memcard_path(LauncherModel* model, int32_t slot, const char* path);
void launcher_model_toggle_memcard_slot(LauncherModel* model, int32_t slot);
int launcher_model_memcard_slot_enabled(const LauncherModel* model, int32_t slot);
void launcher_model_refresh_pak_info(LauncherModel* model, int32_t player);

} // namespace tolvane
