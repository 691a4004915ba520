#pragma once
// The in-game settings menu engine: a table of setting items, each with a
// dotted key and a slash-separated path, turned into sections, nested
// folders and rows, with the navigation state, value texts, toasts, the
// second press of marked actions and a text-entry capture. What a setting
// does is the owner's: values are read, written and acted upon through its
// callbacks, keyed by item. Flat free functions over one heap record; every
// function but settings_menu_value_text, _item_enabled, _get_value and
// _activate accepts a null model and then does nothing.
#include <cstddef>
#include <cstdint>

namespace tolvane {

enum SettingsKind : int32_t {
    kSettingsToggle = 0,
    kSettingsRange = 1,
    kSettingsChoice = 2,
    kSettingsAction = 3,
    kSettingsText = 4,  // any other kind changes as a range
};

// Navigation inputs of settings_menu_input.
enum SettingsInput : int32_t {
    kSettingsInputMenu = 0,
    kSettingsInputBack = 1,
    kSettingsInputUp = 2,
    kSettingsInputDown = 3,
    kSettingsInputLeft = 4,
    kSettingsInputRight = 5,
    kSettingsInputAccept = 6,
};

// All strings are borrowed: whoever supplies the items keeps them alive.
struct SettingsItem {
    const char* key;    // "display.fullscreen"; also what a pending confirmation matches
    const char* path;   // "Section" or "Section/Folder/..."; null or empty: "Settings"
    const char* label;
    const char* help;   // may be null
    int32_t kind;
    int32_t min;
    int32_t max;
    int32_t step;       // below 1 counts as 1
    const char* const* choice_labels;
    uint64_t choice_count;        // 0: max - min + 1
    const int32_t* choice_values;  // null: label i stands for min + i
};

struct SettingsMenuDesc {
    const char* title;     // null: "Settings"
    const char* subtitle;  // drawn right-aligned; may be null
    SettingsItem* items;
    uint64_t item_count;
    void* context;
    int (*get)(void* context, const SettingsItem*, int32_t* out);
    int (*set)(void* context, const SettingsItem*, int32_t value);
    int (*action)(void* context, const SettingsItem*);
    int (*enabled)(void* context, const SettingsItem*);  // absent: every item enabled
    void (*changed)(void* context);
    void (*open_changed)(void* context, int open);
    int (*get_text)(void* context, const SettingsItem*, char* buffer, size_t capacity);
    int (*set_text)(void* context, const SettingsItem*, const char* text);
    const char* platform;      // colour theme code
    const char* accept_label;  // null: "Select"
    const char* back_label;    // null: "Back"
    uint32_t layout_flags;     // bit 0: touch-friendly layout
    uint32_t options;          // bit 0: up and down skip disabled rows
};

constexpr uint32_t kSettingsLayoutTouch = 1u << 0;
constexpr uint32_t kSettingsSkipDisabled = 1u << 0;

constexpr size_t kSettingsPathCapacity = 192;
constexpr uint64_t kSettingsMaxDepth = 8;
constexpr uint32_t kSettingsToastFrames = 180;  // prompts and notices, 3 s
constexpr uint32_t kSettingsShortToastFrames = 90;  // "Saved" and "Done"

struct SettingsMenuModel {
    SettingsMenuDesc desc;
    char** sections;
    uint64_t section_count;
    uint64_t section;
    uint64_t row;
    int32_t open;
    int32_t in_section;
    char path[kSettingsPathCapacity];
    uint64_t depth;
    uint64_t row_stack[kSettingsMaxDepth];
    uint32_t toast_frames;  // frames of 1/60 s; 0: no toast
    float toast_fraction;
    char toast[48];
    SettingsItem* owned_items;
    const char** owned_view_labels;
    int32_t* owned_view_values;
    const char** confirm_prompts;  // one per item, null for none
    const SettingsItem* pending_confirm;
    int32_t capturing;
    char capture_text[128];
    float dim;      // 0..1, starts at 150/255
    float opacity;  // 0..1, starts at 1
    char status_title[96];
    char status_body[320];
};

struct SettingsRowInfo {
    const SettingsItem* item;  // null for a section or folder row
    char label[96];
    char value[96];
    uint8_t enabled;
};

// A path is valid when it does not begin or end with "/" and holds no "//".
bool settings_path_valid(const char* path);

SettingsMenuModel* settings_menu_create(const SettingsMenuDesc* desc);
void settings_menu_free(SettingsMenuModel* model);

int settings_menu_is_open(const SettingsMenuModel* model);
void settings_menu_open(SettingsMenuModel* model);
void settings_menu_close(SettingsMenuModel* model);
int settings_menu_is_capturing(const SettingsMenuModel* model);
// One navigation input; 1 when it was taken.
int settings_menu_input(SettingsMenuModel* model, int32_t type, int32_t pressed, int32_t repeat);

uint64_t settings_menu_row_count(const SettingsMenuModel* model);
uint64_t settings_menu_selected_row(const SettingsMenuModel* model);
int settings_menu_row_info(const SettingsMenuModel* model, uint64_t index, SettingsRowInfo* out);
uint64_t settings_menu_level_row_count(const SettingsMenuModel* model);
// The item of an item row, or null for a folder row, whose name is copied
// into name (cut to capacity - 1).
const SettingsItem* settings_menu_level_row(const SettingsMenuModel* model, uint64_t index, char* name,
                                            size_t capacity);
int settings_menu_enter_folder(SettingsMenuModel* model, uint64_t index);
int settings_menu_leave_folder(SettingsMenuModel* model);
void settings_menu_breadcrumb(const SettingsMenuModel* model, char* out, size_t capacity);
void settings_menu_enter_section(SettingsMenuModel* model, uint64_t index);
int settings_menu_open_section(SettingsMenuModel* model, const char* name);
void settings_menu_reset_navigation(SettingsMenuModel* model);

int settings_menu_item_enabled(const SettingsMenuModel* model, const SettingsItem* item);
int settings_menu_get_value(const SettingsMenuModel* model, const SettingsItem* item, int32_t* out);
// The value text of the software drawing, at most 95 characters.
void settings_menu_value_text(const SettingsMenuModel* model, const SettingsItem* item, char out[96]);
void settings_menu_get_text(const SettingsMenuModel* model, const SettingsItem* item, char* buffer,
                            size_t capacity);
int settings_menu_commit_text(SettingsMenuModel* model, const SettingsItem* item, const char* text);
void settings_menu_activate(SettingsMenuModel* model, int32_t direction, int32_t accept, int32_t repeat);

void settings_menu_show_toast(SettingsMenuModel* model, const char* text);
int settings_menu_confirm(SettingsMenuModel* model, const SettingsItem* item, const char* prompt);
void settings_menu_set_dims(SettingsMenuModel* model, float dim, float opacity);
void settings_menu_set_status(SettingsMenuModel* model, const char* title, const char* body);
int settings_menu_has_status(const SettingsMenuModel* model);
uint64_t settings_menu_section_item_count(const SettingsMenuModel* model, uint64_t section);
const SettingsItem* settings_menu_section_item(const SettingsMenuModel* model, uint64_t section, uint64_t n);

// The section an item belongs to, written into out; false for an invalid path.
bool settings_item_section(const SettingsItem* item, char* out, size_t capacity);

} // namespace tolvane
