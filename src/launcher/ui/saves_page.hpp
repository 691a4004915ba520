#pragma once
// The SAVES page: the game's battery save with Import and Clear, and the
// game-password row for games that save by password.
#include <cstdint>
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

// Set by the dashboard while it draws the page as the filler at the bottom of
// a column; the page clears it before it returns.
extern bool saves_fill_height;

void draw_saves_page(LauncherModel* model, const LauncherTheme& theme);
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);

// The battery save as the row shows it: its file name and whether a file is there.
struct SaveFileState {
    bool present;
    std::string name;
};
SaveFileState measure_save_file(const LauncherModel* model);

// Clearing asks first; these are the steps behind the question.
void request_clear_save(LauncherModel* model);
bool clear_save_pending();
void confirm_clear_save(LauncherModel* model);
void cancel_clear_save();

} // namespace tolvane
