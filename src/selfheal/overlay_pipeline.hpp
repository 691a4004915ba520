#pragma once
// From a missed guest function to a loaded native entry: the heal cache, the
// outside compilers that build overlay libraries, and their loader.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "selfheal/overlay_callbacks.hpp"

using OverlayEntry = void (*)();

// One heal: the function at pc in a guest code image (shared and unchanging,
// or the request's own copy of a RAM region).
struct HealRequest {
    uint32_t pc = 0;
    uint8_t thumb = 0;
    const uint8_t* image = nullptr;
    uint64_t length = 0;
    uint32_t base = 0;
    std::vector<uint8_t> own_bytes;
};

struct HealedNative {
    uint32_t pc = 0;
    uint8_t thumb = 0;
    uint32_t crc = 0;
    uint32_t end = 0;
    void* module = nullptr;
    OverlayEntry entry = nullptr;
};

constexpr int kHealBackendGcc = 0;
constexpr int kHealBackendTcc = 1;
constexpr int kHealCompileTimeoutSeconds = 120;
// How long shut-down waits for the units compiling before it leaves them
// to finish alone.
constexpr std::chrono::milliseconds kHealExitWait{2000};

// Finds the span of the function that holds pc (heal_body_for), names it
// "%08X_%08X_%c" (its entry, CRC-32 of [entry, end), a/t) in the cache
// folder, loads the cached library of that name or (when compiling is
// allowed) writes the source, compiles and commits it first. The native's
// pc is the entry; it is entered at any instruction of the span.
bool overlay_compile_or_load(const HealRequest& request, const std::string& cache_dir,
                             const GbaOverlayCallbacks* callbacks, bool allow_compile, int backend,
                             HealedNative& result, std::string* error);

// Requests in a group: each found, named and looked up in the cache as
// overlay_compile_or_load does (the requests of pcs in a function planned
// already answered with its native); those the cache lacks are compiled together,
// smallest first, a few units of about kHealUnitSourceBytes of
// source at once, each unit one library that every member's name links to
// (a unit the compiler refuses is compiled again one function at a time).
// `done` hears each request's outcome (its index, success, the native, the
// error) as soon as it is known; after shut-down's cancel only the members
// of units that end within kHealExitWait get one. Whenever a compile slot is free and nothing is left
// pending, `more` (when given) may append requests without waiting (true
// when it did): the group's answers end when it has none and every compile
// has ended.
//
// With `callees` given, the group also heals what no one asked for yet: the
// functions that a found body of cartridge or BIOS code calls or branches to
// in its code image, and theirs in turn, each appended to `requests` and
// answered through `done` like the rest. They compile only while nothing
// asked for is pending; a request asked for meanwhile of one that is still
// pending is answered by it. `callees` holds the keys (pc << 1 | thumb) of
// every function asked for or started so far, which no later group starts
// again.
//
// With `heat` given, a unit takes the pending functions hottest first (the
// heat of a found function [entry, end) in its state), the smallest first
// among equals; a function whose source would take the unit past twice its
// size starts a unit of its own.
// Compiler processes a group runs at once: the rest of the machine keeps
// its cores.
unsigned overlay_parallel_compiles();
using OverlayDone = std::function<void(size_t index, bool ok, const HealedNative& result, const std::string& error)>;
using OverlayMore = std::function<bool(std::deque<HealRequest>& requests)>;
using OverlayCallees = std::unordered_set<uint64_t>;
using OverlayHeat = std::function<uint64_t(uint32_t pc, uint8_t thumb, uint32_t end)>;
constexpr size_t kHealUnitSourceBytes = 48 * 1024;
void overlay_compile_or_load_many(std::deque<HealRequest>& requests, const std::string& cache_dir,
                                  const GbaOverlayCallbacks* callbacks, int backend, const OverlayDone& done,
                                  const OverlayMore& more = {}, OverlayCallees* callees = nullptr,
                                  const OverlayHeat& heat = {});

// The units an earlier session left compiling at its end (each noted in the
// cache folder beside its compile): those whose compile has finished are
// committed as a unit's compile is (every member's name linked to the one
// library, each with its manifest), and `committed` hears each member's
// (pc, thumb, CRC); notes of compiles that failed (their process ended
// with no library) or ran past twice the time limit go with their files, those still running stay for a later session
// (`compiling`, when given, hears each of their members).
using OverlayCommitted = std::function<void(uint32_t pc, uint8_t thumb, uint32_t crc)>;
void overlay_commit_left_units(const std::string& cache_dir, const OverlayCommitted& committed,
                               const OverlayCommitted& compiling = {});

// Loads the cached library of (pc, CRC, state) by its name and manifest,
// without the finder: the manifest names the function's end, whose bytes
// must still have that CRC. A library of another code generator, header or
// digest is removed.
bool overlay_load_cached(const HealRequest& request, const std::string& cache_dir, uint32_t crc,
                         const GbaOverlayCallbacks* callbacks, HealedNative& result, std::string* error);
// How many overlay sources (finder runs) the pipeline has made.
uint64_t overlay_sources_built();

// Back ends and the compiler process.
const char* heal_backend_name(int backend);
std::string overlay_exe_directory();
std::string locate_overlay_tcc();
bool overlay_tcc_available();
int heal_choose_backend();
// Whether one PATH-style list holds g++, gcc, cc or clang in one of its folders.
bool heal_path_has_compiler(const char* path_list);
// Folders holding overlay_runtime_arm.h, each as one " -I\"folder\"".
std::string overlay_include_flags();
std::vector<std::string> overlay_include_folders();
// The compiler path of a back end: TOLVANE_HEAL_CXX / TOLVANE_HEAL_TCC or the default.
std::string heal_compiler_path(int backend);
std::vector<std::string> heal_compiler_argv(int backend, const std::string& output, const std::string& input);
// Runs argv[0] with argv (no shell), standard input /dev/null, standard output
// and error into the log; the exit status, or -1 when it cannot be started
// (also when it ran past the time limit and was killed).
int run_compiler_process(const std::vector<std::string>& argv, const std::string& log_path, std::string* error,
                         int timeout_seconds = kHealCompileTimeoutSeconds);
// A compiler process started by start_compiler_process and not yet seen
// to end.
struct CompilerProcess {
    int pid = -1;
    std::chrono::steady_clock::time_point deadline{};
    int timeout_seconds = 0;
    bool finishes_alone = false;
    // Shut-down leaves a compile that finishes alone only from this time
    // on: until then it is waited for like any other.
    std::chrono::steady_clock::time_point left_after{};
};
// run_compiler_process in two halves: the start (false when the compiler
// cannot be started, the reason in the log and `error`), and a poll that is
// true once the process has ended (stopped past its time limit or at
// shut-down), with its exit status (-1 when stopped).
//
// With `finished` given, the compiler runs under /bin/sh, which renames its
// `output` to `finished` once it has exited with 0, and shut-down leaves it
// running ("compile left to finish after shut-down"): its library is there
// for the next session even when this one has ended.
bool start_compiler_process(const std::vector<std::string>& argv, const std::string& log_path, std::string* error,
                            int timeout_seconds, CompilerProcess& process, const std::string& output = {},
                            const std::string& finished = {});
bool poll_compiler_process(CompilerProcess& process, int* status, std::string* error);
// While set, a running compile is stopped and reports -1 ("compile
// abandoned at shut-down"), and so is any compile started then.
void heal_cancel_compiles(bool cancel);
bool heal_compiles_cancelled();

bool overlay_load_dll(const std::string& path, uint32_t pc, const GbaOverlayCallbacks* callbacks, void** module,
                      OverlayEntry* entry, std::string* error);
