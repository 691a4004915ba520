// Install modes and native sets, through which replays control exactly which
// healed natives are live, and the synchronous heal on the guest thread.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "common/switches.hpp"
#include "selfheal/heal_state.hpp"
#include "selfheal/self_heal.hpp"

// Makes healed natives live, parks them and reports them by key: the pc shifted left by one, with
// the Thumb state in bit 0, so Thumb code at 0x08001234 has key 0x10002469. A single request can
// be compiled on the spot, natives staged under install mode 1 go live when they are committed,
// and a whole live set can be exchanged for another. These paths meet in install_live, which is
// called with table_lock released, while the staged, failed and parked tables are changed with it
// held.
bool heal_synchronously(const HealRequest& request, uint64_t key) {
    SelfHealState& s = heal_state();
    HealedNative healed;
    std::string error;
    const char* mode = request.thumb ? "thumb" : "arm";
    if (!heal_compile(request, true, healed, &error)) {
        {
            std::lock_guard<std::mutex> lock(s.table_lock);
            s.failed.insert(key);
        }
        std::fprintf(stderr,
                     "self_heal: sync compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                     "session.\n",
                     request.pc, mode, error.c_str());
        return false;
    }
    NativeEntry entry = native_entry_from(healed);
    const bool ram = !request.own_bytes.empty();
    if (ram) {
        // The copy runs from the healed entry, not from request.pc: with base 0x03000000 and a
        // function [0x03000120, 0x03000160), it starts at offset 0x120 and takes 0x40 bytes.
        const uint8_t* code = request.own_bytes.data() + (healed.pc - request.base);
        entry.ram_code.assign(code, code + (healed.end - healed.pc));
    }
    install_live(s, key, std::move(entry));
    if (tolvane::switches().selfheal_verbose())
        std::fprintf(stderr,
                     "self_heal: HEALED %s0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); dispatching "
                     "immediately.\n",
                     ram ? "RAM " : "", healed.pc, mode, heal_backend_name(s.backend), healed.crc, healed.pc,
                     healed.end);
    return true;
}

std::vector<uint64_t> self_heal_commit_staged() {
    SelfHealState& s = heal_state();
    std::vector<uint64_t> keys;
    std::unordered_map<uint64_t, HealedNative> staged;
    {
        std::lock_guard<std::mutex> lock(s.table_lock);
        // The swap empties the shared table in one step, so the installs below run without the
        // lock and a second commit does not meet the same natives again.
        staged.swap(s.staged);
    }
    for (const auto& [key, healed] : staged) {
        install_live(s, key, native_entry_from(healed));
        keys.push_back(key);
    }
    // The hash map yields the keys in no fixed order; sorting makes the returned list the same for
    // the same set.
    std::sort(keys.begin(), keys.end());
    return keys;
}

int self_heal_set_install_mode(int mode) {
    SelfHealState& s = heal_state();
    // Done before the mode changes, so that natives staged so far are live once mode 1 is left.
    // Setting mode 1 again leaves them staged.
    if (s.install_mode == 1 && mode != 1) self_heal_commit_staged();
    s.install_mode = mode;
    // Cached libraries load at their first use from now on.
    if (mode != 0) restore_cached_marks(s);
    s.heal_callees.store(mode == 0, std::memory_order_relaxed);
    return mode;
}

std::vector<uint64_t> self_heal_native_keys() {
    SelfHealState& s = heal_state();
    std::vector<uint64_t> keys;
    std::lock_guard<std::mutex> lock(s.table_lock);
    for (const auto& [key, entry] : s.live) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Works key by key without undoing anything: on false, the keys that could be made are live, those
// not wanted are parked, and only the failures are named in the error.
bool self_heal_install_native_set(const std::vector<uint64_t>& keys, std::string* error) {
    SelfHealState& s = heal_state();
    const std::unordered_set<uint64_t> wanted(keys.begin(), keys.end());
    // Gathered first, so that s.live is not being iterated while take_live works on it.
    std::vector<uint64_t> leaving;
    for (const auto& [key, entry] : s.live)
        if (!wanted.count(key)) leaving.push_back(key);
    for (uint64_t key : leaving) {
        NativeEntry entry = take_live(s, key);
        std::lock_guard<std::mutex> lock(s.table_lock);
        // Kept rather than dropped, so a later set that wants the key gets it back without a load
        // or a compile.
        s.parked[key] = std::move(entry);
    }
    std::string failures;
    for (uint64_t key : keys) {
        if (s.live.count(key)) continue;
        auto parked = s.parked.find(key);
        if (parked != s.parked.end()) {
            // Moved out before the erase, which invalidates the iterator.
            NativeEntry entry = std::move(parked->second);
            {
                std::lock_guard<std::mutex> lock(s.table_lock);
                s.parked.erase(parked);
            }
            install_live(s, key, std::move(entry));
            continue;
        }
        if (s.active && load_cached(s, key)) continue;
        const uint32_t pc = uint32_t(key >> 1);
        const uint8_t thumb = uint8_t(key & 1);
        bool made = false;
        // A key the worker is healing now is left to it: two heals of one
        // function would write the same cache files.
        HealRequest request;
        // With self-heal inactive, only live and parked natives can satisfy a key. One in flight
        // on the worker is skipped and counts as a failure of this call.
        if (s.active && !s.inflight.count(key) && heal_request_for(pc, thumb, true, request)) {
            HealedNative healed;
            if (heal_compile(request, true, healed, nullptr)) {
                NativeEntry entry = native_entry_from(healed);
                if (!request.own_bytes.empty()) {
                    const uint8_t* code = request.own_bytes.data() + (healed.pc - request.base);
                    entry.ram_code.assign(code, code + (healed.end - healed.pc));
                }
                install_live(s, key, std::move(entry));
                made = true;
            }
        }
        if (!made) {
            char item[48];
            std::snprintf(item, sizeof item, "%s0x%08X(%s)", failures.empty() ? "" : " ", pc, thumb ? "thumb" : "arm");
            failures += item;
        }
    }
    if (!failures.empty() && error) {
        *error = "cannot make native here: " + failures;
        if (!s.active) *error += " (self-heal recompile is disabled)";
    }
    return failures.empty();
}
