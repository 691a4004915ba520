/*
 * Lets a test drive code that talks to a card service and then check what was asked of it. The
 * constructor fills a function table with captureless lambdas, which reach the fake through the
 * context pointer or the static current. Successful requests sent through perform update the
 * snapshots that get_card returns, and fill puts saves into those same snapshots. The fake must
 * outlive all use of its table.
 */
#pragma once
// A memory-card service for tests: two cards held in memory, each request
// recorded, failures and missing reports switched on by the test.
#include <string>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/ui/card_service.hpp"

namespace launcher_test {

struct FakeCard {
    std::string path;
    std::vector<tolvane::CardSnapshotSave> saves;
    std::vector<std::string> titles;
    tolvane::CardSnapshot snapshot{};
    bool report = true;
};

struct FakeCardService {
    // create takes no context argument, so it finds the fake here. A second live instance would
    // take over the slot, and either destructor clears it, so keep one at a time.
    static inline FakeCardService* current = nullptr;
    FakeCard cards[2];
    std::vector<tolvane::CardServiceRequest> requests;
    std::vector<std::string> request_paths;
    std::string fail_with;  // non-empty: the next requests fail with this text
    int created = 0, destroyed = 0;
    tolvane::LauncherCardServiceTable table{};

    FakeCardService() {
        current = this;
        table.version = 1;
        table.create = []() -> void* { ++current->created; return current; };
        table.destroy = [](void*) { ++current->destroyed; };
        table.get_card = [](void* c, int32_t card) -> const tolvane::CardSnapshot* {
            FakeCard& k = static_cast<FakeCardService*>(c)->cards[card];
            return k.report ? &k.snapshot : nullptr;
        };
        table.perform = [](void* c, const tolvane::CardServiceRequest* r, char* error, uint64_t size) -> int32_t {
            FakeCardService& f = *static_cast<FakeCardService*>(c);
            f.requests.push_back(*r);
            f.request_paths.push_back(r->path);
            // The request is already recorded, so refused ones can be inspected too. The text
            // stays in force until the test empties it, and no card changes meanwhile.
            if (!f.fail_with.empty()) {
                std::snprintf(error, size, "%s", f.fail_with.c_str());
                return 0;
            }
            FakeCard& k = f.cards[r->card];
            if (r->op == tolvane::kCardOpen) {
                k.path = r->path;
                k.snapshot.loaded = k.snapshot.formatted = k.snapshot.structure_ok = k.snapshot.writable = 1;
                k.snapshot.dirty = 0;
            } else if (r->op == tolvane::kCardDeleteSave || r->op == tolvane::kCardImportSave) {
                k.snapshot.dirty = 1;
                ++k.snapshot.generation;
            } else if (r->op == tolvane::kCardCopySave) {
                // A copy alters the target card; the source keeps its dirty flag and generation.
                f.cards[r->target_card].snapshot.dirty = 1;
                ++f.cards[r->target_card].snapshot.generation;
            } else if (r->op == tolvane::kCardSave || r->op == tolvane::kCardDiscard) {
                k.snapshot.dirty = 0;
            }
            k.snapshot.path = k.path.c_str();
            return 1;
        };
    }
    ~FakeCardService() { current = nullptr; }
    FakeCardService(const FakeCardService&) = delete;
    FakeCardService& operator=(const FakeCardService&) = delete;

    // Gives a card n saves titled "Save <i>", each with the given icon frame count.
    void fill(int card, int n, uint32_t frames = 1) {
        FakeCard& k = cards[card];
        k.saves.assign(size_t(n), tolvane::CardSnapshotSave{});
        k.titles.clear();
        // All titles are built before the first c_str() is taken, because a later push_back may
        // reallocate the vector and leave earlier pointers dangling.
        for (int i = 0; i < n; ++i) k.titles.push_back("Save " + std::to_string(i));
        for (int i = 0; i < n; ++i) {
            tolvane::CardSnapshotSave& s = k.saves[size_t(i)];
            s.file_name = "BESLES-00000";
            s.title = k.titles[size_t(i)].c_str();
            s.region = "Europe";
            s.game_id = "SLES-00000";
            s.raw_title = "";
            s.blocks = 1;
            s.icon_frames = frames;
            // Gives each save a different first pixel: save 0 gets 0xff0000ff, save 1 gets
            // 0xff000100.
            s.icons[0][0] = 0xff0000ffu + uint32_t(i);
        }
        k.snapshot.saves = k.saves.data();
        k.snapshot.save_count = uint64_t(n);
    }
};

} // namespace launcher_test
