#pragma once
// Identifying the picked content by its digests, and checking the BIOS
// through the host's verification callback.
#include <cstddef>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

void launcher_model_set_content(LauncherModel* model, const char* path);
void launcher_model_describe_required_content(const LauncherModel* model, char out[640]);
int launcher_model_format_content_status(const LauncherModel* model, char* out, size_t cap);
int launcher_model_format_content_report(const LauncherModel* model, char* out, size_t cap);
int launcher_model_has_content_identity(const LauncherModel* model);

void launcher_model_verify_bios(LauncherModel* model);
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
void launcher_model_accept_bios_file(LauncherModel* model, const char* path);
void launcher_model_cancel_bios_switch(LauncherModel* model);
int launcher_model_bios_unverified(const LauncherModel* model);
int launcher_model_bios_missing(const LauncherModel* model);

// Kind of archive the bytes begin with ("ZIP", "7-Zip", "RAR", "gzip"), or null.
const char* launcher_archive_kind(const unsigned char* data, size_t size);
// Full path of an existing file (symbolic links resolved), else the path as given.
void launcher_full_path(const char* path, char* out, size_t cap);

} // namespace tolvane
