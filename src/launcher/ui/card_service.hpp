#pragma once
// The memory-card manager's view of the host's card service: the service
// table, the two card drafts rebuilt after every operation, and the pending
// action that puts the unsaved-changes question in front of a lost edit.
// The launcher never reads or writes a card image itself.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

enum CardOp : int32_t {
    kCardOpen = 0, kCardDiscard, kCardCopySave, kCardDeleteSave, kCardImportSave, kCardExportSave,
    kCardSave, kCardSaveAs, kCardSetPrimaryBackup, kCardSetSecondaryBackup
};

struct CardServiceRequest {
    int32_t op;
    int32_t card;
    int32_t target_card;
    uint32_t confirmed;
    uint64_t save_index;
    uint64_t expected_generation;
    const char* path;  // never null
};
static_assert(sizeof(CardServiceRequest) == 40);

struct CardSnapshotSave {
    const char* file_name;
    const char* title;
    const char* region;
    const char* game_id;
    const char* raw_title;
    uint64_t size;
    uint32_t blocks;
    uint32_t icon_frames;  // 0 to 3
    uint32_t icons[3][256];  // 16 x 16, red in the low byte, alpha in the high byte
};
static_assert(sizeof(CardSnapshotSave) == 3128);

struct CardSnapshot {
    const char* path;
    const char* unavailable;
    const char* note;
    int32_t loaded, formatted, structure_ok, writable, dirty;
    int32_t free_blocks;
    uint16_t used_mask;
    uint8_t padding[6];
    uint64_t generation;
    uint64_t save_count;
    const CardSnapshotSave* saves;
};
static_assert(sizeof(CardSnapshot) == 80);

struct LauncherCardServiceTable {
    uint32_t version;  // must be 1
    void* (*create)();
    void (*destroy)(void* context);
    const CardSnapshot* (*get_card)(void* context, int32_t card);
    int32_t (*perform)(void* context, const CardServiceRequest* request, char* error, uint64_t error_size);
    const char* (*get_backup_folder)(void* context, int32_t slot);
};

struct CardDraftSave {
    std::string file_name, title, region, game_id, raw_title;
    uint64_t size = 0;
    uint32_t blocks = 0;
    std::vector<std::vector<uint32_t>> icon_frames;
};

struct CardDraft {
    std::filesystem::path path;
    bool read_only = false;
    std::vector<CardDraftSave> saves;
    std::vector<std::string> notes;
    bool block_used[15] = {};
    int32_t free_blocks = 0;
    bool formatted = false, structure_ok = false;
    std::string unavailable;
    int32_t selected = -1;
    uint64_t generation = 0;
    bool loaded = false, dirty = false, writable = false;
};

enum PendingCardKind : int32_t { kPendingNone = 0, kPendingOpenFile, kPendingReread, kPendingCloseManager, kPendingCloseLauncher };

struct PendingCardAction {
    int32_t kind = kPendingNone;
    int32_t card = 0;
    std::filesystem::path path;
    std::function<void()> continuation;
    bool question_opened = false;
};

struct SaveCardConfirmation {
    bool requested = false, opened = false;
    int32_t card = 0;
    uint64_t generation = 0;
    std::filesystem::path save_as_path;
};

struct DeleteSaveConfirmation {
    bool requested = false, opened = false;
    int32_t card = 0;
    uint64_t save_index = 0, generation = 0;
    std::string file_name, title;
};

// The process-wide manager state.
struct CardManager {
    const LauncherCardServiceTable* table = nullptr;
    void* context = nullptr;
    CardDraft drafts[2];
    std::string status;
    bool open = false, details = false, quit_after_close = false;
    int32_t details_card = 0;
    SaveCardConfirmation save_confirmation;
    DeleteSaveConfirmation delete_confirmation;
    PendingCardAction pending;
};
extern CardManager g_card_manager;

constexpr uint64_t kCurrentGeneration = ~uint64_t(0);

// One request, then both drafts refreshed; throws std::runtime_error with the
// service's text on failure ("No card service" without an instance).
void card_service_perform(int32_t op, int32_t card, uint64_t save_index, int32_t target_card,
                          const std::filesystem::path& path, bool confirmed, uint64_t expected_generation);
bool save_card_draft(int32_t card, const std::filesystem::path& save_as_path);
void run_pending_card_action();
void card_manager_reset();
// The SAVES page's "Open Memory Card Manager": creates the service instance
// and opens both slots' cards.
void card_manager_open(LauncherModel* model);

} // namespace tolvane
