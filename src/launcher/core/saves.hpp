#pragma once
// The save row: importing a battery save with a backup, clearing it, the
// game-password record, and blank memory-card images.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

constexpr int kGamePasswordRecordSize = 22;
constexpr int kMemcardImageSize = 131072;

void launcher_model_import_save(LauncherModel* model, const char* source_path);
void launcher_model_clear_save(LauncherModel* model);
void launcher_model_read_game_password(LauncherModel* model);
void launcher_model_write_game_password(LauncherModel* model, const char* text);
// Check byte over the 12 password digits.
uint8_t game_password_check(const uint8_t digits[12]);
// 0 on success, -1 on failure; an existing file is never overwritten.
int memcard_write_blank_image(const char* path);

} // namespace tolvane
