#pragma once
// The launcher's view of the mods: one static table of C functions and
// constants, and fixed-size records that the caller allocates and the table
// fills. Texts are NUL-terminated UTF-8, cut at a character boundary when
// they do not fit. Id fields hold every id the id rule accepts (96 bytes and
// the terminator); versions are at most 31 bytes by the manifest rule.
#include <cstddef>
#include <cstdint>

namespace tolvane {

constexpr size_t kModIdField = 97;

// A link inside an author text: the name as it appears there, and its URL.
struct ModAuthorUrl {
    char name[64];
    char url[256];
};

struct ModPackageInfo {
    char id[kModIdField];
    char version[32];
    char name[128];
    char author[96];
    ModAuthorUrl author_urls[8];
    int32_t author_url_count;
    char description[512];
    char license[64];
    char source_label[128];
    char source_url[256];
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t needs_attention;
};

struct ModPackageVersionInfo {
    char version[32];
    int32_t is_current;
    int32_t removable;
};

struct ModFeatureInfo {
    char feature_id[kModIdField];
    char package_id[kModIdField];
    char package_version[32];
    char package_name[128];
    char name[128];
    char package_author[96];
    ModAuthorUrl author_urls[8];
    int32_t author_url_count;
    char description[512];
    char source_label[128];
    char source_url[256];
    char group[96];
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t needs_attention;
    int32_t camera_controls;  // the feature takes live camera input
    int32_t developer_only;
    int32_t maturity;  // 0 none, 1 experimental, 2 developer
    int32_t quick_mod;
    int32_t vsync_off;  // the feature needs VSync off; 0 in this program
};

struct ModOptionInfo {
    char id[kModIdField];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t type;  // 0 boolean, 1 choice, 2 integer, 3 text, 4 binding
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t read_only;
    int32_t slider;
    int32_t allow_wheel;
    int64_t scale;  // a slider's fixed-point divisor
};

struct ModOptionChoiceInfo {
    char value[128];
    char label[128];
};

// One file or folder that a feature needs from the user.
struct SarvikLauncherCModResource {
    char id[kModIdField];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char patterns[128];  // separated by "," or ";"
    char pattern_description[128];
    int32_t required;
    int32_t satisfied;
    char kind[64];  // "directory" or "folder" ask for a folder
    int32_t import_as_content;
};

// A package that could not be loaded.
struct ModLoadFailureInfo {
    int32_t code;
    char detail[192];
    char summary[704];
};

struct ModAssetInfo {
    int32_t kind;  // always 2
    char key[192];
    char message[512];
    char other_package_id[kModIdField];
    char other_feature_id[kModIdField];
};

// 36 pointer-sized words; word 0 is the context handed back to every
// operation (null here), words 24 to 35 are operations not offered.
struct ModServiceTable {
    void* context;
    int32_t (*package_count)(void*);
    int32_t (*get_package)(void*, int32_t index, ModPackageInfo* out);
    int32_t (*get_package_option)(void*, const char* package_id, int32_t index, ModOptionInfo* out);
    int32_t (*get_package_option_choice)(void*, const char* package_id, const char* option_id, int32_t index,
                                         ModOptionChoiceInfo* out);
    int32_t (*package_version_count)(void*, const char* package_id);
    int32_t (*get_package_version)(void*, const char* package_id, int32_t index, ModPackageVersionInfo* out);
    int32_t (*install_archive)(void*, const char* path);
    int32_t (*remove_package_version)(void*, const char* package_id, const char* version);
    int32_t (*set_package_enabled)(void*, const char* package_id, int32_t flag);
    int32_t (*select_package_version)(void*, const char* package_id, const char* version);
    int32_t (*set_package_option)(void*, const char* package_id, const char* option_id, const char* value);
    int32_t (*apply_for_rom)(void*, const char* rom_path);
    const char* (*last_error)(void*);
    int32_t (*feature_count)(void*);
    int32_t (*get_feature)(void*, int32_t index, ModFeatureInfo* out);
    int32_t (*get_option)(void*, const char* package_id, const char* feature_id, int32_t index, ModOptionInfo* out);
    int32_t (*get_option_choice)(void*, const char* package_id, const char* feature_id, const char* option_id,
                                 int32_t index, ModOptionChoiceInfo* out);
    int32_t (*set_feature_enabled)(void*, const char* package_id, const char* feature_id, int32_t flag);
    int32_t (*set_option_value)(void*, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value);
    int32_t (*asset_count)(void*, const char* package_id, const char* feature_id);
    int32_t (*get_asset)(void*, const char* package_id, const char* feature_id, int32_t index, ModAssetInfo* out);
    const char* package_extension;
    const char* package_description;
    // Optional words, all zero here; a launcher treats a zero word as not offered.
    // Applies the lobby's mods for the content before a netplay match; 0 when
    // they cannot be applied.
    int32_t (*clear_for_match)(void*, const char* content_path);
    int32_t (*resource_count)(void*, const char* package_id, const char* feature_id);
    int32_t (*get_resource)(void*, const char* package_id, const char* feature_id, int32_t index,
                            SarvikLauncherCModResource* out);
    int32_t (*set_resource)(void*, const char* package_id, const char* feature_id, const char* resource_id,
                            const char* path);
    int32_t (*failed_package_count)(void*);
    int32_t (*get_failed_package)(void*, int32_t index, ModLoadFailureInfo* out);
    uint32_t developer_lock;       // non-zero hides developer-only features
    uint32_t prepare_before_play;  // PLAY goes through prepare or the commit job
    int32_t (*prepare)(void*, const char* rom_path);  // 1 done, 0 needs the job, else failure
    const char* (*state_key)(void*);
    int32_t (*set_quick_mod)(void*, const char* package_id, const char* feature_id, int32_t flag);
    int32_t (*apply_with_progress)(void*, const char* rom_path, int (*progress)(void* job, float, const char*),
                                   void* job);
    int32_t (*import_content)(void*, const char* package_id, const char* feature_id, const char* resource_id,
                              const char* import_path, const char* content_path,
                              void (*progress)(void* job, float, const char*), void* job, char* status,
                              uint64_t status_cap);
};
static_assert(sizeof(ModServiceTable) == 36 * sizeof(void*));

const ModServiceTable* mods_service_table();
// The table while a catalog is loaded, else null.
const ModServiceTable* mod_host_service_table();

} // namespace tolvane
