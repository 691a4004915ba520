#pragma once
// Self-heal: the dispatcher's miss entry, the interpreter bridge, and the
// session's healed natives with the background worker that compiles them.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace gba { class GbaBiosImage; }
struct NativeEntry;

// The key of every self-heal table: ((pc & ~1) << 1) | thumb.
inline uint64_t self_heal_key(uint32_t pc, uint8_t thumb) { return (uint64_t(pc & ~1u) << 1) | (thumb ? 1u : 0u); }

// Installs the miss path into the execution core (native_entry, the miss
// entry, the bridge and the fatal report).
void self_heal_install_runtime_port();

// The dispatch miss entry and the interpreter bridge; 1 on every returning path.
int runtime_dispatch_miss(uint32_t pc);
int runtime_interp_bridge(uint32_t pc, uint8_t thumb);

// Start-up and shut-down, once per session.
void self_heal_init(const char* cache_base, const char* cache_subfolder, const gba::GbaBiosImage* bios);
void self_heal_shutdown();

bool self_heal_request(uint32_t pc, uint8_t thumb);
// self_heal_request, then the native self_heal_call_native would run for
// (pc, thumb) now, or null: what a caller about to enter it has looked up.
NativeEntry* self_heal_request_native(uint32_t pc, uint8_t thumb);
// self_heal_call_native for the native self_heal_request_native has just
// found for pc, without a second lookup; 1.
int self_heal_call_found(NativeEntry& native, uint32_t pc);
// A bit per 2-byte granule of each 16 MiB region (pc >> 24), ARM's 256
// regions then Thumb's: set where self_heal_request at that pc would change
// nothing (its heal failed, is staged, or is in flight and asked for often
// enough); a null region has no bits.
const uint64_t* const* self_heal_settled_calls();
int self_heal_call_native(uint32_t pc, bool thumb);
// The native self_heal_call_native would run, counted and ready to be called
// (the dispatcher calls it in its tail), or null. With the host stack at its
// budget a function that runs nothing: the dispatch is left to a loop nearer
// the stack's base.
void (*self_heal_native_entry(uint32_t pc, bool thumb))();
// Whether self_heal_call_native would run a native for (pc, thumb).
bool self_heal_has_native(uint32_t pc, bool thumb);
bool self_heal_lookup_native(uint32_t pc, uint8_t thumb, uint64_t* calls);
void self_heal_drain_completions();
// Non-zero while completions wait for self_heal_drain_completions.
const std::atomic<uint32_t>* self_heal_posted_completions();
void self_heal_stats(uint64_t* healed, uint64_t* native_calls, uint64_t* inflight, uint64_t* failed);
bool self_heal_active();
bool self_heal_enabled_this_session();
// Nanoseconds spent compiling and loading (worker and synchronous heals).
uint64_t self_heal_compile_time_ns();
std::string self_heal_cache_dir(int backend);
int self_heal_warm_load(const std::string& dir, int backend, std::vector<uint64_t>& seen);

// Install modes (0 live, 1 staging, 2 frozen) and native sets of replays.
int self_heal_set_install_mode(int mode);
std::vector<uint64_t> self_heal_commit_staged();
std::vector<uint64_t> self_heal_native_keys();
bool self_heal_install_native_set(const std::vector<uint64_t>& keys, std::string* error);
