// The settings menu engine: sections and folders from the item paths, the
// navigation inputs, value changes, confirmations, toasts and the status
// panel. Rows are not cached: each query walks the item list (a few dozen
// items at most).
#include "menu/settings_menu_model.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace tolvane {
namespace {

constexpr std::string_view kDefaultSection = "Settings";

// Cuts the text to fit and terminates it: "Display" into 4 bytes becomes "Dis". Only a capacity of
// 0 leaves the buffer untouched.
void copy_cut(char* out, size_t capacity, std::string_view text) {
    if (capacity == 0) return;
    const size_t n = std::min(text.size(), capacity - 1);
    if (n != 0) std::memcpy(out, text.data(), n);  // an empty view may hold no pointer
    out[n] = '\0';
}

// Null reads as empty text, so the callers need no null checks of their own.
std::string_view view_of(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// The path an item is shown under; an empty one is the section "Settings".
std::string_view effective_path(const SettingsItem& item) {
    return item.path && *item.path ? std::string_view(item.path) : kDefaultSection;
}

// Without a slash find returns npos and substr keeps the whole path, so "Display" stays as it is
// and "Display/Colour" gives "Display".
std::string_view first_component(std::string_view path) { return path.substr(0, path.find('/')); }

bool valid(const SettingsItem& item) { return settings_path_valid(item.path); }

// One row of a section level: an item row, or a folder row named by the
// next path component of the item that first names it.
struct LevelRow {
    // Null marks a folder row. The folder name is a slice of an item's path, so it lasts only as
    // long as that item's string and is not terminated.
    const SettingsItem* item = nullptr;
    std::string_view folder;
};

// Where an item stands relative to the level "section[/path]": 1 an item
// row, 2 inside a folder (named in folder), 0 elsewhere.
int place_of(const SettingsItem& item, std::string_view section, std::string_view path, std::string_view* folder) {
    if (!valid(item)) return 0;
    std::string_view p = effective_path(item);
    // A plain prefix test, so section "Display" also lets "Displays" through; the checks for a
    // slash below turn that away.
    if (p.substr(0, section.size()) != section) return 0;
    p.remove_prefix(section.size());
    if (!path.empty()) {
        // At section "S" and path "A", the item path "S/A/B" is down to "/A/B" here and leaves
        // "/B", a folder row B. "S/AB" also matches "A" but leaves "B", which has no slash and is
        // rejected below.
        if (p.empty() || p[0] != '/' || p.substr(1, path.size()) != path) return 0;
        p.remove_prefix(1 + path.size());
    }
    if (p.empty()) return 1;
    if (p[0] != '/') return 0;
    *folder = first_component(p.substr(1));
    return 2;
}

// Calls visit(row_index, row) for each row of the current section's level
// until it returns true; the number of rows visited.
template <class Visit>
uint64_t walk_level(const SettingsMenuModel* m, Visit visit) {
    // Also covers a menu whose items all have invalid paths and which therefore has no sections.
    if (m->section >= m->section_count) return 0;
    const std::string_view section = m->sections[m->section];
    const std::string_view path = m->path;
    const SettingsItem* items = m->desc.items;
    uint64_t rows = 0;
    for (uint64_t i = 0; i < m->desc.item_count; ++i) {
        std::string_view folder;
        const int place = place_of(items[i], section, path, &folder);
        if (place == 0) continue;
        LevelRow row;
        if (place == 1) {
            row.item = &items[i];
        } else {
            // Several items may lie in one folder, but only the first of them makes its row. The
            // search through the earlier items keeps the folder at that first item's position
            // without any stored list.
            bool seen = false;
            for (uint64_t j = 0; j < i && !seen; ++j) {
                std::string_view earlier;
                seen = place_of(items[j], section, path, &earlier) == 2 && earlier == folder;
            }
            if (seen) continue;
            row.folder = folder;
        }
        // The index is raised before the return, so the result includes the row the visitor
        // stopped at.
        if (visit(rows++, row)) return rows;
    }
    return rows;
}

// Leaves the output untouched when the index is past the last row.
bool level_row_at(const SettingsMenuModel* m, uint64_t index, LevelRow* out) {
    bool found = false;
    walk_level(m, [&](uint64_t n, const LevelRow& row) {
        if (n != index) return false;
        *out = row;
        found = true;
        return true;
    });
    return found;
}

// A folder is usable even when all the items inside it are disabled.
bool row_usable(const SettingsMenuModel* m, const LevelRow& row) {
    return !row.item || settings_menu_item_enabled(m, row.item);
}

// Falls back to row 0 when skipping is off or no row is usable, so the selection may then rest on
// a disabled item.
void choose_first_usable_row(SettingsMenuModel* m) {
    m->row = 0;
    if (!(m->desc.options & kSettingsSkipDisabled)) return;
    const uint64_t count = settings_menu_level_row_count(m);
    for (uint64_t i = 0; i < count; ++i) {
        LevelRow row;
        if (level_row_at(m, i, &row) && row_usable(m, row)) {
            m->row = i;
            return;
        }
    }
}

void set_toast(SettingsMenuModel* m, const char* text, uint32_t frames) {
    copy_cut(m->toast, sizeof m->toast, view_of(text));
    // Empty text ends the current toast instead of showing a blank one.
    m->toast_frames = m->toast[0] ? frames : 0;
    m->toast_fraction = 0.0f;
}

// Compares the text of the keys, not the pointers, so two items without a key count as the same.
bool same_key(const SettingsItem* a, const SettingsItem* b) { return view_of(a->key) == view_of(b->key); }

// A confirmation lasts only as long as a toast is showing. Once toast_frames reaches 0 the next
// press asks again, even though pending_confirm may still be set.
bool confirmation_pending_for(const SettingsMenuModel* m, const SettingsItem* item) {
    return m->pending_confirm && m->toast_frames > 0 && same_key(m->pending_confirm, item);
}

void tell_open(SettingsMenuModel* m, int open) {
    if (m->desc.open_changed) m->desc.open_changed(m->desc.context, open);
}

// Runs after each successful write. The pending confirmation has to go because "Saved" replaces
// its prompt; otherwise this toast would keep it alive and the next press would act with no prompt
// on screen.
void value_written(SettingsMenuModel* m) {
    set_toast(m, "Saved", kSettingsShortToastFrames);
    m->pending_confirm = nullptr;
    if (m->desc.changed) m->desc.changed(m->desc.context);
}

void move_selection(SettingsMenuModel* m, int delta) {
    if (!m->in_section) {
        if (m->section_count == 0) return;
        // Adding the count first keeps the unsigned sum from ending below zero: of 3 sections,
        // moving up from 0 gives (0 + 3 - 1) % 3 = 2, the last one.
        m->section = (m->section + m->section_count + uint64_t(int64_t(delta))) % m->section_count;
        return;
    }
    const uint64_t count = settings_menu_level_row_count(m);
    if (count == 0) return;
    // Brings a row left over from a longer level back into range.
    uint64_t row = m->row % count;
    const bool skip = m->desc.options & kSettingsSkipDisabled;
    // One try per row, the last being the row it started from. With no usable row the loop ends
    // and the selection stays where it was.
    for (uint64_t tries = 0; tries < count; ++tries) {
        row = (row + count + uint64_t(int64_t(delta))) % count;
        LevelRow level_row;
        if (!skip || (level_row_at(m, row, &level_row) && row_usable(m, level_row))) {
            m->row = row;
            return;
        }
    }
}

// The C++ remainder takes the sign of the dividend, so -1 % 3 is -1; adding 3 and reducing again
// gives 2.
int32_t true_mod(int64_t a, int64_t n) { return int32_t(((a % n) + n) % n); }

// Reads the current value through the owner, works out the next one by kind and writes it back.
// Toggles flip, choices wrap around, and ranges stop at their limits.
void change_value(SettingsMenuModel* m, const SettingsItem* item, int32_t direction, int32_t repeat) {
    if (!m->desc.get || !m->desc.set) return;
    int32_t current = 0;
    if (!m->desc.get(m->desc.context, item, &current)) return;
    const int32_t sign = direction < 0 ? -1 : 1;
    int32_t next = current;
    if (item->kind == kSettingsToggle) {
        // A held button must not flip the toggle back and forth.
        if (repeat) return;
        next = current == 0 ? 1 : 0;
    } else if (item->kind == kSettingsChoice) {
        // An explicit count wins; otherwise the limits give it, so 0 to 2 means three choices.
        const int64_t count = item->choice_count ? int64_t(item->choice_count) : int64_t(item->max) - item->min + 1;
        // Also keeps true_mod from dividing by zero.
        if (count < 1) return;
        if (item->choice_values) {
            // A current value missing from the list is treated as the first entry, so one step
            // right selects the second.
            int64_t index = 0;
            for (int64_t i = 0; i < count; ++i)
                if (item->choice_values[i] == current) {
                    index = i;
                    break;
                }
            next = item->choice_values[true_mod(index + count + sign, count)];
        } else {
            // With a minimum of 1 and three choices, a step right from 3 gives 1 + (3 - 1 + 3 + 1)
            // % 3 = 1, the first choice again.
            next = int32_t(item->min + true_mod(int64_t(current) - item->min + count + sign, count));
        }
    } else {
        // A step below 1 counts as 1, so the value can still move.
        const int64_t step = std::max(item->step, 1);
        // The sum is taken in 64 bits so that it cannot overflow before the clamp. In a range of 0
        // to 100, 95 plus a step of 10 stops at 100.
        next = int32_t(std::clamp<int64_t>(int64_t(current) + sign * step, item->min, item->max));
    }
    // At a limit nothing changes, so the owner is not called and no "Saved" appears. A write the
    // owner refuses shows none either.
    if (next != current && m->desc.set(m->desc.context, item, next)) value_written(m);
}

} // namespace

// Refuses "/A", "A/" and "A//B", which would each produce an empty component. The level and
// section functions skip items that fail this, so such an item gets no row.
bool settings_path_valid(const char* path) {
    const std::string_view p = view_of(path);
    if (p.empty()) return true;
    return p.front() != '/' && p.back() != '/' && p.find("//") == std::string_view::npos;
}

// On failure the buffer is left as it was.
bool settings_item_section(const SettingsItem* item, char* out, size_t capacity) {
    if (!item || !valid(*item)) return false;
    copy_cut(out, capacity, first_component(effective_path(*item)));
    return true;
}

// Copies the descriptor but not the items, so the item array and its strings must outlive the
// model.
SettingsMenuModel* settings_menu_create(const SettingsMenuDesc* desc) {
    if (!desc || !desc->items || desc->item_count == 0) return nullptr;
    auto* m = new (std::nothrow) SettingsMenuModel{};
    if (!m) return nullptr;
    m->desc = *desc;
    // Each item adds at most one section, so one slot per item is enough.
    m->sections = new (std::nothrow) char*[desc->item_count]{};
    if (!m->sections) {
        delete m;
        return nullptr;
    }
    // Sections appear in the order in which items first name them.
    for (uint64_t i = 0; i < desc->item_count; ++i) {
        const SettingsItem& item = desc->items[i];
        if (!valid(item)) continue;
        const std::string_view name = first_component(effective_path(item));
        bool known = false;
        for (uint64_t s = 0; s < m->section_count && !known; ++s) known = m->sections[s] == name;
        if (known) continue;
        // The name is a slice of a longer path and has no terminator of its own, hence the copy.
        char* copy = new (std::nothrow) char[name.size() + 1];
        if (!copy) {
            // Works on a half-built model: section_count covers only the names already stored, and
            // the menu is not open, so no callback runs.
            settings_menu_free(m);
            return nullptr;
        }
        copy_cut(copy, name.size() + 1, name);
        m->sections[m->section_count++] = copy;
    }
    m->dim = 150.0f / 255.0f;
    m->opacity = 1.0f;
    return m;
}

void settings_menu_free(SettingsMenuModel* m) {
    if (!m) return;
    // The owner hears of the closing while the model is still whole, before anything is freed.
    if (m->open) tell_open(m, 0);
    for (uint64_t s = 0; s < m->section_count; ++s) delete[] m->sections[s];
    delete[] m->sections;
    // These four stay null unless settings_menu_build handed its arrays over. For the labels and
    // prompts only the pointer arrays are freed, not the strings.
    delete[] m->owned_items;
    delete[] m->owned_view_labels;
    delete[] m->owned_view_values;
    delete[] m->confirm_prompts;
    delete m;
}

int settings_menu_is_open(const SettingsMenuModel* m) { return m ? m->open : 0; }

// Keeps the current section, so a reopened menu starts on the section last selected.
void settings_menu_reset_navigation(SettingsMenuModel* m) {
    if (!m) return;
    m->in_section = 0;
    m->row = 0;
    m->path[0] = '\0';
    m->depth = 0;
}

void settings_menu_open(SettingsMenuModel* m) {
    if (!m) return;
    settings_menu_reset_navigation(m);
    // An open menu goes back to its section list, but the owner is told only of a real change from
    // closed to open.
    if (m->open) return;
    m->open = 1;
    tell_open(m, 1);
}

// The capture and any pending confirmation are dropped even if the menu is already closed. A toast
// that belongs to no confirmation, such as "Saved", is left to run out.
void settings_menu_close(SettingsMenuModel* m) {
    if (!m) return;
    m->capturing = 0;
    if (m->pending_confirm) {
        m->pending_confirm = nullptr;
        m->toast_frames = 0;
        m->toast[0] = '\0';
    }
    if (!m->open) return;
    m->open = 0;
    m->in_section = 0;
    m->path[0] = '\0';
    m->depth = 0;
    tell_open(m, 0);
}

int settings_menu_is_capturing(const SettingsMenuModel* m) { return m && m->open && m->capturing; }

// Returns 1 when the menu took the input. While closed it takes only a fresh press of the menu
// button; while open it takes everything, including releases and unknown types, which have no
// effect.
int settings_menu_input(SettingsMenuModel* m, int32_t type, int32_t pressed, int32_t repeat) {
    if (!m) return 0;
    if (!m->open) {
        if (type != kSettingsInputMenu || !pressed || repeat) return 0;
        settings_menu_open(m);
        return 1;
    }
    if (!pressed || type < 0 || type > kSettingsInputAccept) return 1;
    switch (type) {
    case kSettingsInputMenu:
        if (!repeat) settings_menu_close(m);
        break;
    case kSettingsInputBack:
        // Back climbs one level per press: out of a folder, then out of the section, then out of
        // the menu. Ignoring repeats stops a held button from running through all of them.
        if (repeat) break;
        if (!m->in_section) {
            settings_menu_close(m);
        } else if (m->depth > 0) {
            settings_menu_leave_folder(m);
        } else {
            m->in_section = 0;
            m->row = 0;
        }
        break;
    case kSettingsInputUp: move_selection(m, -1); break;
    case kSettingsInputDown: move_selection(m, +1); break;
    case kSettingsInputLeft:
    case kSettingsInputRight:
        // Accept is 0 here, so left and right change values but do not run actions, open folders
        // or start text entry.
        if (m->in_section) settings_menu_activate(m, type == kSettingsInputLeft ? -1 : +1, 0, repeat);
        // Right goes into the section, as the two panes are laid out.
        else if (type == kSettingsInputRight && !repeat) settings_menu_enter_section(m, m->section);
        break;
    case kSettingsInputAccept:
        // Accept also passes direction +1, so on a value row it does the same as right.
        if (m->in_section) settings_menu_activate(m, +1, 1, repeat);
        else if (!repeat) settings_menu_enter_section(m, m->section);
        break;
    default: break;
    }
    return 1;
}

uint64_t settings_menu_level_row_count(const SettingsMenuModel* m) {
    if (!m) return 0;
    // The visitor never stops the walk, so the result is the full number of rows.
    return walk_level(m, [](uint64_t, const LevelRow&) { return false; });
}

// Outside a section the rows are the sections themselves; settings_menu_selected_row and
// settings_menu_row_info make the same switch, so their indices agree.
uint64_t settings_menu_row_count(const SettingsMenuModel* m) {
    if (!m) return 0;
    return m->in_section ? settings_menu_level_row_count(m) : m->section_count;
}

uint64_t settings_menu_selected_row(const SettingsMenuModel* m) {
    if (!m) return 0;
    return m->in_section ? m->row : m->section;
}

int settings_menu_row_info(const SettingsMenuModel* m, uint64_t index, SettingsRowInfo* out) {
    if (!m || !out) return 0;
    *out = SettingsRowInfo{};
    if (!m->in_section) {
        if (index >= m->section_count) return 0;
        copy_cut(out->label, sizeof out->label, m->sections[index]);
        out->enabled = 1;
        return 1;
    }
    LevelRow row;
    if (!level_row_at(m, index, &row)) return 0;
    // Null for a folder, as it is for a section row, so callers must test it before reading the
    // item.
    out->item = row.item;
    if (!row.item) {
        copy_cut(out->label, sizeof out->label, row.folder);
        out->enabled = 1;
        return 1;
    }
    copy_cut(out->label, sizeof out->label, view_of(row.item->label));
    // Text items have their own callback; settings_menu_value_text would ask for an integer value.
    if (row.item->kind == kSettingsText) settings_menu_get_text(m, row.item, out->value, sizeof out->value);
    else settings_menu_value_text(m, row.item, out->value);
    out->enabled = uint8_t(settings_menu_item_enabled(m, row.item) ? 1 : 0);
    return 1;
}

// Returns null both for a folder and for an index past the end. The name tells them apart: it is
// filled for a folder and otherwise empty.
const SettingsItem* settings_menu_level_row(const SettingsMenuModel* m, uint64_t index, char* name,
                                            size_t capacity) {
    if (!m) return nullptr;
    if (name && capacity) name[0] = '\0';
    LevelRow row;
    if (!level_row_at(m, index, &row)) return nullptr;
    if (!row.item && name) copy_cut(name, capacity, row.folder);
    return row.item;
}

int settings_menu_enter_folder(SettingsMenuModel* m, uint64_t index) {
    if (!m || m->depth >= kSettingsMaxDepth) return 0;
    LevelRow row;
    if (!level_row_at(m, index, &row) || row.item) return 0;
    const size_t length = std::strlen(m->path);
    // The slash is needed only below the first level: "A" and "BC" grow to "A/BC", 1 + 1 + 2 = 4
    // characters.
    const size_t grown = length + (length ? 1 : 0) + row.folder.size();
    // Refused rather than cut, since a shortened path would no longer match the items in the
    // folder.
    if (grown > kSettingsPathCapacity - 1) return 0;
    // The row must be saved before choose_first_usable_row overwrites it;
    // settings_menu_leave_folder restores it from here.
    m->row_stack[m->depth++] = m->row;
    if (length) m->path[length] = '/';
    std::memcpy(m->path + length + (length ? 1 : 0), row.folder.data(), row.folder.size());
    m->path[grown] = '\0';
    choose_first_usable_row(m);
    return 1;
}

int settings_menu_leave_folder(SettingsMenuModel* m) {
    if (!m || m->path[0] == '\0') return 0;
    // Drops the last component; a path without a slash was one level deep and becomes empty.
    char* slash = std::strrchr(m->path, '/');
    if (slash) *slash = '\0';
    else m->path[0] = '\0';
    m->row = m->depth > 0 ? m->row_stack[--m->depth] : 0;
    return 1;
}

void settings_menu_breadcrumb(const SettingsMenuModel* m, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = '\0';
    if (!m || m->section >= m->section_count) return;
    size_t length = 0;
    auto append = [&](std::string_view text) {
        copy_cut(out + length, capacity - length, text);
        // Measures what was really written, so the length stays within the buffer even when the
        // text was cut.
        length += std::strlen(out + length);
    };
    append(m->sections[m->section]);
    std::string_view rest = m->path;
    while (!rest.empty()) {
        // Room for the three characters of the separator, at least one of the name and the
        // terminator, so the text does not end in a bare separator.
        if (capacity - length < 5) break;
        append(" > ");
        const std::string_view component = first_component(rest);
        append(component);
        // The extra 1 skips the slash. The last component has none, and the minimum keeps the
        // removal inside the view.
        rest.remove_prefix(std::min(rest.size(), component.size() + 1));
    }
}

void settings_menu_enter_section(SettingsMenuModel* m, uint64_t index) {
    if (!m || index >= m->section_count) return;
    m->section = index;
    m->in_section = 1;
    m->path[0] = '\0';
    m->depth = 0;
    choose_first_usable_row(m);
}

// The name has to match exactly. An unknown or null name returns 0 before anything changes, so a
// closed menu stays closed.
int settings_menu_open_section(SettingsMenuModel* m, const char* name) {
    if (!m) return 0;
    const std::string_view wanted = view_of(name);
    for (uint64_t s = 0; s < m->section_count; ++s) {
        if (m->sections[s] != wanted) continue;
        settings_menu_reset_navigation(m);
        if (!m->open) {
            m->open = 1;
            tell_open(m, 1);
        }
        settings_menu_enter_section(m, s);
        return 1;
    }
    return 0;
}

// Without a callback every item is enabled. Unlike most functions here it does not check the model
// for null.
int settings_menu_item_enabled(const SettingsMenuModel* m, const SettingsItem* item) {
    return !m->desc.enabled || m->desc.enabled(m->desc.context, item) ? 1 : 0;
}

int settings_menu_get_value(const SettingsMenuModel* m, const SettingsItem* item, int32_t* out) {
    if (!out || !m->desc.get) return 0;
    return m->desc.get(m->desc.context, item, out);
}

void settings_menu_value_text(const SettingsMenuModel* m, const SettingsItem* item, char out[96]) {
    out[0] = '\0';
    if (item->kind == kSettingsAction) {
        copy_cut(out, 96, ">");
        return;
    }
    int32_t value = 0;
    if (!settings_menu_get_value(m, item, &value)) {
        copy_cut(out, 96, "?");
        return;
    }
    if (item->kind == kSettingsToggle) {
        copy_cut(out, 96, value ? "On" : "Off");
        return;
    }
    if (item->kind == kSettingsChoice && item->choice_labels) {
        const int64_t count = item->choice_count ? int64_t(item->choice_count) : int64_t(item->max) - item->min + 1;
        // Stays -1 when the value matches no choice, which is then shown as "?".
        int64_t index = -1;
        if (item->choice_values) {
            for (int64_t i = 0; i < count && index < 0; ++i)
                if (item->choice_values[i] == value) index = i;
        } else if (int64_t(value) - item->min >= 0 && int64_t(value) - item->min < count) {
            // With a minimum of 1, the value 3 uses the label at position 2.
            index = int64_t(value) - item->min;
        }
        copy_cut(out, 96, index >= 0 ? view_of(item->choice_labels[index]) : std::string_view("?"));
        return;
    }
    std::snprintf(out, 96, "%d", value);
}

void settings_menu_get_text(const SettingsMenuModel* m, const SettingsItem* item, char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return;
    buffer[0] = '\0';
    // A callback that fails may already have written part of the buffer, so it is emptied again.
    if (!m || !m->desc.get_text || !m->desc.get_text(m->desc.context, item, buffer, capacity)) buffer[0] = '\0';
    // Guarantees a terminator even if the callback filled the whole buffer.
    buffer[capacity - 1] = '\0';
}

int settings_menu_commit_text(SettingsMenuModel* m, const SettingsItem* item, const char* text) {
    if (!m || !m->desc.set_text || !m->desc.set_text(m->desc.context, item, text ? text : "")) return 0;
    value_written(m);
    return 1;
}

// Acts on the selected row by its kind: folders open, actions run, text items begin capture, and
// the rest go to change_value. The model must not be null.
void settings_menu_activate(SettingsMenuModel* m, int32_t direction, int32_t accept, int32_t repeat) {
    if (m->section >= m->section_count) return;
    LevelRow row;
    if (!level_row_at(m, m->row, &row)) return;
    if (!row.item) {
        if (accept && !repeat) settings_menu_enter_folder(m, m->row);
        return;
    }
    const SettingsItem* item = row.item;
    if (!settings_menu_item_enabled(m, item)) return;
    if (item->kind == kSettingsAction) {
        if (!accept || repeat || !m->desc.action) return;
        // Prompts are found by the item's position in the descriptor's array, so both arrays must
        // keep the same order.
        const char* prompt = m->confirm_prompts ? m->confirm_prompts[item - m->desc.items] : nullptr;
        // The first press only shows the prompt and stops here; a second press while it is showing
        // goes on to the action.
        if (prompt && !settings_menu_confirm(m, item, prompt)) return;
        // An action without a prompt also ends a confirmation waiting on another item.
        m->pending_confirm = nullptr;
        // The model is used again after a successful return, so the callback must not free it. On
        // failure the toast is left as it is.
        if (m->desc.action(m->desc.context, item)) {
            set_toast(m, "Done", kSettingsShortToastFrames);
            m->pending_confirm = nullptr;
        }
        return;
    }
    if (item->kind == kSettingsText) {
        if (!accept || repeat) return;
        // Capture starts from the current text, so the user edits it rather than an empty field.
        settings_menu_get_text(m, item, m->capture_text, sizeof m->capture_text);
        m->capturing = 1;
        return;
    }
    change_value(m, item, direction, repeat);
}

void settings_menu_show_toast(SettingsMenuModel* m, const char* text) {
    if (!m) return;
    set_toast(m, text, kSettingsToastFrames);
    // A new toast hides the prompt, so the confirmation ends with it.
    m->pending_confirm = nullptr;
}

int settings_menu_confirm(SettingsMenuModel* m, const SettingsItem* item, const char* prompt) {
    if (!m || !item) return 0;
    if (confirmation_pending_for(m, item)) {
        // The confirmation is used up, so a further press asks again.
        m->pending_confirm = nullptr;
        return 1;
    }
    set_toast(m, prompt ? prompt : "Press again to confirm", kSettingsToastFrames);
    // Only the pointer is kept, so the item must live at least until the confirmation ends.
    m->pending_confirm = item;
    return 0;
}

void settings_menu_set_dims(SettingsMenuModel* m, float dim, float opacity) {
    if (!m) return;
    m->dim = std::clamp(dim, 0.0f, 1.0f);
    m->opacity = std::clamp(opacity, 0.0f, 1.0f);
}

// Null clears a text; with both empty settings_menu_has_status reports no panel.
void settings_menu_set_status(SettingsMenuModel* m, const char* title, const char* body) {
    if (!m) return;
    copy_cut(m->status_title, sizeof m->status_title, view_of(title));
    copy_cut(m->status_body, sizeof m->status_body, view_of(body));
}

int settings_menu_has_status(const SettingsMenuModel* m) {
    return m && (m->status_title[0] || m->status_body[0]) ? 1 : 0;
}

// Counts only the items directly in the section: for "Display", an item under "Display/Colour" is
// left out.
uint64_t settings_menu_section_item_count(const SettingsMenuModel* m, uint64_t section) {
    if (!m || section >= m->section_count) return 0;
    uint64_t n = 0;
    for (uint64_t i = 0; i < m->desc.item_count; ++i)
        n += valid(m->desc.items[i]) && effective_path(m->desc.items[i]) == m->sections[section];
    return n;
}

const SettingsItem* settings_menu_section_item(const SettingsMenuModel* m, uint64_t section, uint64_t n) {
    if (!m || section >= m->section_count) return nullptr;
    for (uint64_t i = 0; i < m->desc.item_count; ++i) {
        const SettingsItem& item = m->desc.items[i];
        // The countdown comes last in the condition, so only matching items lower it. With n at 1
        // the first match brings it to 0 and the second is returned.
        if (valid(item) && effective_path(item) == m->sections[section] && n-- == 0) return &item;
    }
    return nullptr;
}

} // namespace tolvane
