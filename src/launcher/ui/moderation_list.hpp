#pragma once
// Players hidden by account: "ignored" hides their chat, "blocked" hides them
// everywhere and asks the matchmaker not to pair them. The list follows the
// lobby server's opaque account id, never the name, and lives in
// "moderation.ini" so it survives restarts. One list per process.
#include <cstddef>

namespace tolvane {

enum ModerationState : int { kModerationNone = 0, kModerationIgnored = 1, kModerationBlocked = 2 };

// Empties the list, remembers "<folder>/moderation.ini" ("." for an empty
// folder) and reads the file when it exists.
void load_moderation_list(const char* folder);
// Rewrites the file: -1 without a known path or when it cannot be opened.
int save_moderation_list();
int moderation_state(const char* account_id);
bool moderation_is_listed(const char* account_id);
bool moderation_is_blocked(const char* account_id);
int moderation_count();
int moderation_entry(int index, char* id, size_t id_size, char* label, size_t label_size, int* state);
// State 0 removes the entry (the last one takes its place); saves after a change.
void moderation_set(const char* account_id, const char* label, int state);
// The blocked ids joined by ";": writes the whole ids that fit, returns the
// length the complete text needs.
size_t moderation_export_blocked(char* buffer, size_t size);

} // namespace tolvane
