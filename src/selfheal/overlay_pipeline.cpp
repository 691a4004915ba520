// One missed guest function to one loaded native: finder and source, the
// heal cache named by (pc, CRC-32 of the code, state), the compile and the
// commit. Every library of the cache carries a manifest (its digest, the
// digests of its source and of the overlay header, the mark of the code
// generator that made it, and the function's end), so a library that is damaged,
// foreign or made by another code generator or header is never loaded; it
// is deleted and built again. A cached library is loaded by its name and
// manifest alone, without its source made again (and, by name, without the
// search for its span).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <sys/stat.h>
#include <tuple>
#include <thread>
#include <unistd.h>

#include "armv4t/arm_codegen/overlay_source.hpp"
#include "common/crc32.hpp"
#include "common/file_io.hpp"
#include "selfheal/heal_body.hpp"
#include "selfheal/heal_cache.hpp"
#include "selfheal/generator_stamp.hpp"
#include "selfheal/overlay_pipeline.hpp"
#include "selfheal/self_heal.hpp"

namespace fs = std::filesystem;

namespace {

using tolvane::path_exists;

std::string header_digest() {
    static const std::string digest = [] {
        for (const std::string& folder : overlay_include_folders()) {
            const std::string header = folder + "/overlay_runtime_arm.h";
            if (path_exists(header)) return heal_cache_file_digest(header);
        }
        return std::string("none");
    }();
    return digest;
}

// "lib <digest>\nsource <digest>\nheader <digest>\ngenerator <stamp>\nend 0x<end>\n": the
// lines after the library's digest.
std::string manifest_tail(const std::string& source_digest, uint32_t end) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "end 0x%08X\n", end);
    return "\nsource " + source_digest + "\nheader " + header_digest() + "\ngenerator " +
           std::string(HARROWFEN_GENERATOR_STAMP) + "\n" + tail;
}

std::string manifest_text(const std::string& library_digest, const std::string& source_digest, uint32_t end) {
    return "lib " + library_digest + manifest_tail(source_digest, end);
}

// The value of the manifest line "<key> <value>", or "".
std::string manifest_value(const std::string& manifest, const std::string& key) {
    const std::string prefix = key + " ";
    std::string value;
    heal_cache_for_each_line(manifest, [&](const std::string& line) {
        if (line.compare(0, prefix.size(), prefix) != 0) return true;
        value = line.substr(prefix.size());
        return false;
    });
    return value;
}

// Whether `manifest` vouches for the library as one of this code generator
// and header for a function ending at `end`: its source follows from those
// and the bytes the name's CRC covers, so it is not made again to be
// compared. The library is read and digested only when the rest matches.
bool manifest_vouches(const std::string& manifest, const std::string& library, uint32_t end) {
    return manifest_value(manifest, "generator") == std::string(HARROWFEN_GENERATOR_STAMP) &&
           manifest_value(manifest, "header") == header_digest() &&
           uint32_t(std::strtoul(manifest_value(manifest, "end").c_str(), nullptr, 16)) == end &&
           manifest_value(manifest, "lib") == heal_cache_file_digest(library);
}

std::atomic<uint64_t> g_sources_built{0};

void remove_entry(const std::string& library, const std::string& manifest) {
    ::unlink(library.c_str());
    ::unlink(manifest.c_str());
}

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The code a request names (its own copy, else the image) holding its pc.
bool request_code(const HealRequest& request, const uint8_t*& bytes, uint64_t& length, std::string* error) {
    const bool own = !request.own_bytes.empty();
    bytes = own ? request.own_bytes.data() : request.image;
    length = own ? request.own_bytes.size() : request.length;
    if (!bytes || length == 0) return fail(error, "no code image for the overlay function");
    if (request.pc < request.base || uint64_t(request.pc - request.base) >= length)
        return fail(error, "overlay PC is outside the supplied code image");
    return true;
}

// One function on its way to the cache: found, named, and its files. The
// entry is that of the function holding the request's pc.
struct OverlayPlan {
    std::string source;
    uint32_t entry = 0, end = 0, crc = 0;
    std::vector<uint32_t> callees;
    std::string base, library, manifest;
};

// Found and named; the source waits for plan_source (only a compile and a
// cached library's manifest need it).
bool plan_overlay(const HealRequest& request, const std::string& cache_dir, OverlayPlan& plan, std::string* error) {
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    if (!request_code(request, bytes, length, error)) return false;
    g_sources_built.fetch_add(1, std::memory_order_relaxed);
    HealBody body;
    if (!heal_body_for(request.pc, request.thumb != 0, bytes, length, request.base, !request.own_bytes.empty(), body) || request.pc >= body.end)
        return fail(error, "function finder found no entry at the miss PC");
    const uint32_t pc = plan.entry = body.entry;
    plan.end = body.end;
    plan.callees = std::move(body.callees);
    if (uint64_t(plan.end - request.base) > length)
        return fail(error, "overlay function extends past the supplied code image");
    plan.crc = tolvane::crc32(bytes + (pc - request.base), plan.end - pc);
    char base_name[32];
    std::snprintf(base_name, sizeof base_name, "%08X_%08X_%c", pc, plan.crc, request.thumb ? 't' : 'a');
    plan.base = (fs::path(cache_dir) / base_name).string();
    plan.library = plan.base + ".so";
    plan.manifest = plan.base + ".sum";
    return true;
}

// The plan's source, emitted once.
bool plan_source(const HealRequest& request, OverlayPlan& plan, std::string* error) {
    if (!plan.source.empty()) return true;
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    if (!request_code(request, bytes, length, error)) return false;
    armv4t::FoundFunction found;
    found.entry = plan.entry;
    found.mode = request.thumb;
    found.end = found.walked_end = plan.end;
    plan.source = armv4t::build_overlay_source_of(std::move(found), bytes, length, request.base);
    if (plan.source.empty()) {
        plan.source.clear();
        return fail(error, "function finder found no entry at the miss PC");
    }
    return true;
}

bool load_planned(const HealRequest& request, const OverlayPlan& plan, const GbaOverlayCallbacks* callbacks,
                  HealedNative& result, std::string* why) {
    void* module = nullptr;
    OverlayEntry entry = nullptr;
    if (!overlay_load_dll(plan.library, plan.entry, callbacks, &module, &entry, why)) return false;
    result = {plan.entry, request.thumb, plan.crc, plan.end, module, entry};
    return true;
}

enum class CacheLook { Loaded, Missing, Failed };

// The library the cache holds under the plan's name: loaded when its
// manifest is the plan's, else removed (and Missing when compiling may
// make it again).
CacheLook load_from_cache(const HealRequest& request, OverlayPlan& plan, const std::string& cache_dir,
                          const GbaOverlayCallbacks* callbacks, bool allow_compile, HealedNative& result,
                          std::string* error) {
    if (!path_exists(plan.library)) {
        if (allow_compile) return CacheLook::Missing;
        fail(error, "no cached DLL (load-only)");
        return CacheLook::Failed;
    }
    if (!heal_cache_folder_private(cache_dir)) {
        fail(error, "heal cache folder " + cache_dir + " is not private to this user");
        return CacheLook::Failed;
    }
    std::string why = "stale cached library " + plan.library + " (digest mismatch) removed";
    if (manifest_vouches(heal_cache_read_text(plan.manifest), plan.library, plan.end)) {
        if (load_planned(request, plan, callbacks, result, &why)) return CacheLook::Loaded;
        // A library that no longer loads is built again, once.
    }
    remove_entry(plan.library, plan.manifest);
    if (allow_compile) return CacheLook::Missing;
    fail(error, why);
    return CacheLook::Failed;
}

// The cache folder made and checked, and every plan's source written.
bool prepare_compile(const std::string& cache_dir, const std::vector<const OverlayPlan*>& plans, std::string* error) {
    heal_cache_make_private(cache_dir);
    if (!heal_cache_folder_private(cache_dir))
        return fail(error, "heal cache folder " + cache_dir + " is not private to this user");
    for (const OverlayPlan* plan : plans)
        if (!heal_cache_commit_file(plan->base + ".c", plan->source)) return fail(error, "cannot write " + plan->base + ".c");
    return true;
}

// After the compile of `source_path` into `temp_library`: the library moved
// to the plan's name and its manifest written; `digest` (when given) takes
// the library's digest. A library of that name committed meanwhile by
// another compile of the same function is kept.
// One function of a unit: its files' base path, end and source digest.
struct UnitMember {
    std::string base;
    uint32_t end = 0;
    std::string source_digest;
};

UnitMember unit_member(const OverlayPlan& plan) { return {plan.base, plan.end, heal_cache_text_digest(plan.source)}; }

bool commit_library(const std::string& temp_library, const UnitMember& member, std::string* error,
                    std::string* digest = nullptr) {
    const std::string library = member.base + ".so";
    if (std::rename(temp_library.c_str(), library.c_str()) != 0) {
        const int why = errno;
        if (!path_exists(library))
            return fail(error, "rename " + temp_library + " -> " + library + " failed: " + std::strerror(why));
        ::unlink(temp_library.c_str());
        if (digest) *digest = heal_cache_file_digest(library);
        return true;
    }
    const std::string library_digest = heal_cache_file_digest(library);
    heal_cache_commit_file(member.base + ".sum", manifest_text(library_digest, member.source_digest, member.end));
    if (digest) *digest = library_digest;
    return true;
}

// A unit's library `built` committed under its first member's name, every
// other member's name a link to it with its own manifest and a copy of the
// unit's log; each member's error ("" when committed).
std::vector<std::string> commit_unit(const std::string& built, const std::vector<UnitMember>& members,
                                     const std::string& log_path) {
    std::vector<std::string> why(members.size());
    if (members.empty()) return why;
    const UnitMember& first = members.front();
    std::string error;
    // The members' links change the library's status time, not its
    // bytes: it is digested once, here.
    std::string library_digest;
    const bool committed = commit_library(built, first, &error, &library_digest);
    const std::string first_library = first.base + ".so";
    for (size_t i = 0; i < members.size(); ++i) {
        why[i] = error;
        if (!committed || i == 0) continue;
        const UnitMember& member = members[i];
        const std::string library = member.base + ".so";
        heal_cache_commit_file(member.base + ".log", heal_cache_read_text(log_path));
        ::unlink(library.c_str());
        if (::link(first_library.c_str(), library.c_str()) == 0 || heal_cache_commit_file(library, heal_cache_read_text(first_library)))
            heal_cache_commit_file(member.base + ".sum", manifest_text(library_digest, member.source_digest, member.end));
        else
            why[i] = "cannot link " + library + " to " + first_library;
    }
    return why;
}

std::string compile_failure(int backend, int status, const std::string& source_path, const std::string& log_path,
                            const std::string& run_error) {
    // A compiler that did not start leaves its reason in the log and here.
    return std::string(heal_backend_name(backend)) + " exit " + std::to_string(status) + " compiling " + source_path +
           " \xE2\x80\x94 see " + log_path + (status == -1 && !run_error.empty() ? ": " + run_error : std::string());
}

std::vector<std::string> compile_argv(int backend, const std::string& temp_library, const std::string& source_path) {
    return heal_compiler_argv(backend, fs::path(temp_library).generic_string(), fs::path(source_path).generic_string());
}

// A planned function the cache lacks, compiled alone, committed and loaded.
bool compile_planned(const HealRequest& request, OverlayPlan& plan, const std::string& cache_dir,
                     const GbaOverlayCallbacks* callbacks, int backend, HealedNative& result, std::string* error) {
    if (!plan_source(request, plan, error) || !prepare_compile(cache_dir, {&plan}, error)) return false;
    const std::string source_path = plan.base + ".c";
    const std::string temp_library = tolvane::unique_temp_path(plan.library);
    const std::string log_path = plan.base + ".log";
    std::string run_error;
    const int status = run_compiler_process(compile_argv(backend, temp_library, source_path), log_path, &run_error);
    if (status != 0) {
        ::unlink(temp_library.c_str());
        return fail(error, compile_failure(backend, status, source_path, log_path, run_error));
    }
    if (!commit_library(temp_library, unit_member(plan), error)) return false;
    return load_planned(request, plan, callbacks, result, error);
}

// The cache's library of a planned function, else (when compiling is
// allowed) one compiled now.
bool compile_or_load_planned(const HealRequest& request, OverlayPlan& plan, const std::string& cache_dir,
                             const GbaOverlayCallbacks* callbacks, bool allow_compile, int backend,
                             HealedNative& result, std::string* error) {
    const CacheLook look = load_from_cache(request, plan, cache_dir, callbacks, allow_compile, result, error);
    if (look != CacheLook::Missing) return look == CacheLook::Loaded;
    return compile_planned(request, plan, cache_dir, callbacks, backend, result, error);
}

} // namespace

bool overlay_compile_or_load(const HealRequest& request, const std::string& cache_dir,
                             const GbaOverlayCallbacks* callbacks, bool allow_compile, int backend,
                             HealedNative& result, std::string* error) {
    OverlayPlan plan;
    if (!plan_overlay(request, cache_dir, plan, error)) return false;
    return compile_or_load_planned(request, plan, cache_dir, callbacks, allow_compile, backend, result, error);
}

namespace {

size_t body_start(const std::string& source) {
    const size_t at = source.find(armv4t::kOverlayHeadEnd);
    return at == std::string::npos ? std::string::npos : at + sizeof armv4t::kOverlayHeadEnd - 1;
}

// A group of planned functions compiled as one unit. Its compiler renames
// the library to the finished name, and its note in the cache folder names
// the members, so that a unit still compiling when the session ends is
// committed by the next one (overlay_commit_left_units).
struct CompileUnit {
    std::vector<size_t> members;  // indices into the plans
    std::string source_path, temp_library, finished_library, note_path, log_path;
    CompilerProcess process;
    std::string run_error;
};

constexpr char kUnitNote[] = ".unit";
constexpr char kUnitFinished[] = ".done";
constexpr char kUnitOutput[] = ".tmp";
// A unit's own source ends in .c, which tcc needs to read it as C.
constexpr char kUnitSource[] = ".tmp.c";

// "source <file name>\n", "pid <compile's process>\n" once it has started,
// then "<member base name> <end>\n" per member.
std::string unit_note_text(const std::string& source_path, const std::vector<UnitMember>& members, int pid = 0) {
    std::string text = "source " + fs::path(source_path).filename().string() + "\n";
    if (pid > 0) text += "pid " + std::to_string(pid) + "\n";
    for (const UnitMember& m : members) {
        char end[16];
        std::snprintf(end, sizeof end, " %08X\n", m.end);
        text += fs::path(m.base).filename().string() + end;
    }
    return text;
}

} // namespace

unsigned overlay_parallel_compiles() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores / 4, 1u, 4u);
}

void overlay_compile_or_load_many(std::deque<HealRequest>& requests, const std::string& cache_dir,
                                  const GbaOverlayCallbacks* callbacks, int backend, const OverlayDone& done_asked,
                                  const OverlayMore& more, OverlayCallees* callees, const OverlayHeat& heat) {
    std::deque<OverlayPlan> plans;
    // Pending compiles, asked for and started here, and which requests were
    // started here; the started ones not answered yet, by key.
    std::vector<size_t> pending, pending_callees;
    std::vector<uint8_t> started;
    std::unordered_map<uint64_t, size_t> unanswered;
    std::unordered_set<size_t> waited_for;  // started ones asked for meanwhile
    const auto key_of = [](const HealRequest& r) { return self_heal_key(r.pc, r.thumb); };
    // The plan pending for each function entry (ROM and BIOS code), and the
    // requests of pcs in that function waiting for its answer.
    std::unordered_map<uint64_t, size_t> planned_entries;
    std::unordered_map<size_t, std::vector<size_t>> followers;
    const auto answer = [&](size_t i, bool ok, const HealedNative& result, const std::string& error) {
        if (started[i]) {
            unanswered.erase(key_of(requests[i]));
            // A callee no one asked for that cannot be healed is left to the
            // bridge, unreported.
            if (!waited_for.erase(i) && !ok) return;
        }
        done_asked(i, ok, result, error);
    };
    const auto done = [&](size_t i, bool ok, const HealedNative& result, const std::string& error) {
        const auto planned = planned_entries.find(self_heal_key(plans[i].entry, requests[i].thumb));
        if (planned != planned_entries.end() && planned->second == i) planned_entries.erase(planned);
        std::vector<size_t> waiting;
        if (const auto at = followers.find(i); at != followers.end()) {
            waiting.swap(at->second);
            followers.erase(at);
        }
        answer(i, ok, result, error);
        for (const size_t k : waiting) answer(k, ok, result, error);
    };
    // The found body's callees in its image, new ones appended as requests.
    const auto start_callees = [&](size_t i) {
        const HealRequest& r = requests[i];
        if (!callees || !r.own_bytes.empty() || !r.image) return;
        for (const uint32_t pc : plans[i].callees) {
            if (pc < r.base || uint64_t(pc - r.base) >= r.length) continue;
            HealRequest callee;
            callee.pc = pc;
            callee.thumb = r.thumb;
            if (!callees->insert(key_of(callee)).second) continue;
            callee.image = r.image;
            callee.length = r.length;
            callee.base = r.base;
            unanswered[key_of(callee)] = requests.size();
            requests.push_back(std::move(callee));
        }
    };
    // Finds, names and looks up one request: answered here when the cache
    // holds it or it cannot be healed, else pending (with those asked for
    // when `first`).
    std::vector<size_t> unplanned;  // callees started here, found once needed
    const auto plan_one = [&](size_t i, bool first) {
        std::string error;
        HealedNative result;
        if (!plan_overlay(requests[i], cache_dir, plans[i], &error)) {
            done(i, false, result, error);
            return;
        }
        // Another pc of a function planned already: its answer is this one's.
        if (requests[i].own_bytes.empty()) {
            const auto [at, first_plan] = planned_entries.emplace(self_heal_key(plans[i].entry, requests[i].thumb), i);
            if (!first_plan && at->second != i) {
                followers[at->second].push_back(i);
                return;
            }
        }
        start_callees(i);
        const CacheLook look = load_from_cache(requests[i], plans[i], cache_dir, callbacks, true, result, &error);
        if (look == CacheLook::Missing) {
            // A callee's source counts towards the unit's worth found now.
            if (first || plan_source(requests[i], plans[i], &error)) {
                (first ? pending : pending_callees).push_back(i);
                return;
            }
        }
        done(i, look == CacheLook::Loaded, result, error);
    };
    // Every request not seen yet, but the callees started here.
    const auto plan_new = [&] {
        for (size_t i = plans.size(); i < requests.size(); i = plans.size()) {
            // Shut-down waits for nothing but the finder run in progress.
            if (heal_compiles_cancelled()) return;
            plans.emplace_back();
            const uint64_t key = key_of(requests[i]);
            const auto unanswered_at = unanswered.find(key);
            const bool callee = unanswered_at != unanswered.end() && unanswered_at->second == i;
            started.push_back(callee ? 1 : 0);
            if (callee) {
                unplanned.push_back(i);
                continue;
            }
            if (callees) {
                // Asked for while started here and not answered yet: that one
                // answers it, ahead of the other callees.
                if (unanswered_at != unanswered.end() && requests[i].own_bytes.empty()) {
                    const size_t first = unanswered_at->second;
                    waited_for.insert(first);
                    const auto at = std::find(pending_callees.begin(), pending_callees.end(), first);
                    const auto not_found = std::find(unplanned.begin(), unplanned.end(), first);
                    if (at != pending_callees.end()) {
                        pending.push_back(first);
                        pending_callees.erase(at);
                    } else if (not_found != unplanned.end()) {
                        unplanned.erase(not_found);
                        plan_one(first, true);
                    }
                    continue;
                }
                callees->insert(key);
            }
            plan_one(i, true);
        }
    };
    // Callees found until a unit's worth of source is pending.
    const auto plan_callees = [&] {
        size_t bytes = 0;
        for (size_t i : pending_callees) bytes += plans[i].source.size();
        while (!unplanned.empty() && bytes < kHealUnitSourceBytes && !heal_compiles_cancelled()) {
            const size_t i = unplanned.front();
            unplanned.erase(unplanned.begin());
            const size_t before = pending_callees.size();
            plan_one(i, false);
            if (pending_callees.size() != before) bytes += plans[i].source.size();
            plan_new();
        }
    };
    plan_new();
    std::deque<CompileUnit> units;
    // Set while the units left to finish after shut-down are made.
    bool leaving = false;
    // The next unit from the pending requests, those asked for first (new
    // ones taken first, all of them when heat orders the units), hottest
    // first, then smallest first: the units that finish soonest go live
    // first and a run that ends while a large one compiles keeps the small
    // ones. Only a unit's members have their sources emitted.
    const auto next_unit = [&]() -> CompileUnit* {
        if ((pending.empty() || heat) && more && !heal_compiles_cancelled() && more(requests)) plan_new();
        while (true) {
            if (pending.empty()) plan_callees();
            std::vector<size_t>& from = pending.empty() ? pending_callees : pending;
            if (from.empty() || (heal_compiles_cancelled() && !leaving)) return nullptr;
            std::unordered_map<size_t, uint64_t> heats;
            if (heat)
                for (size_t i : from) heats[i] = heat(plans[i].entry, requests[i].thumb, plans[i].end);
            std::stable_sort(from.begin(), from.end(), [&](size_t a, size_t b) {
                if (heat && heats[a] != heats[b]) return heats[a] > heats[b];
                return plans[a].end - plans[a].entry < plans[b].end - plans[b].entry;
            });
            // Taken in that order, each member's callees started here right
            // after it (theirs in turn): a function goes live with what it
            // calls, and its native does not cross into bridged code there.
            std::vector<size_t> order;
            order.swap(from);
            CompileUnit unit;
            std::vector<std::pair<size_t, std::string>> unbuilt;
            std::unordered_set<size_t> in_unit;
            std::deque<size_t> calls;
            std::vector<size_t> passed;
            size_t unit_bytes = 0, taken = 0;
            const auto add = [&](size_t i) {
                in_unit.insert(i);
                std::string error;
                if (!plan_source(requests[i], plans[i], &error)) {
                    unbuilt.emplace_back(i, error);
                    return;
                }
                unit.members.push_back(i);
                unit_bytes += plans[i].source.size();
                for (const uint32_t pc : plans[i].callees) {
                    const auto at = unanswered.find(self_heal_key(pc, requests[i].thumb));
                    if (at != unanswered.end()) calls.push_back(at->second);
                }
            };
            // A callee pending here, found first when it has not been yet.
            const auto pending_callee = [&](size_t c) {
                if (in_unit.count(c)) return false;
                const auto not_found = std::find(unplanned.begin(), unplanned.end(), c);
                if (not_found != unplanned.end()) {
                    unplanned.erase(not_found);
                    plan_one(c, false);
                    plan_new();
                }
                const auto at = std::find(pending_callees.begin(), pending_callees.end(), c);
                if (at != pending_callees.end()) {
                    pending_callees.erase(at);
                    return true;
                }
                return std::find(order.begin() + std::ptrdiff_t(taken), order.end(), c) != order.end();
            };
            while (unit_bytes < kHealUnitSourceBytes && (!heal_compiles_cancelled() || leaving)) {
                if (!calls.empty()) {
                    const size_t c = calls.front();
                    calls.pop_front();
                    if (pending_callee(c)) add(c);
                    continue;
                }
                if (taken == order.size()) break;
                const size_t i = order[taken++];
                if (in_unit.count(i)) continue;
                // A large function does not hold back the smaller ones
                // before it: it starts a unit of its own.
                std::string error;
                if (!unit.members.empty() && plan_source(requests[i], plans[i], &error) &&
                    unit_bytes + plans[i].source.size() > 2 * kHealUnitSourceBytes) {
                    passed.push_back(i);
                    continue;
                }
                add(i);
            }
            // The rest keep their order, ahead of those found meanwhile.
            std::vector<size_t> rest = passed;
            for (size_t k = taken; k < order.size(); ++k)
                if (!in_unit.count(order[k])) rest.push_back(order[k]);
            rest.insert(rest.end(), from.begin(), from.end());
            from.swap(rest);
            for (const auto& [i, error] : unbuilt) done(i, false, HealedNative{}, error);
            if (!unit.members.empty()) return &units.emplace_back(std::move(unit));
        }
    };
    const auto one_by_one = [&](const CompileUnit& unit) {
        for (size_t i : unit.members) {
            std::string error;
            HealedNative result;
            const bool ok =
                compile_or_load_planned(requests[i], plans[i], cache_dir, callbacks, true, backend, result, &error);
            if (!ok && heal_compiles_cancelled()) return;
            done(i, ok, result, error);
        }
    };
    const auto start = [&](CompileUnit& unit) {
        const OverlayPlan& first = plans[unit.members.front()];
        // One function alone is compiled from its own source.
        const bool alone = unit.members.size() == 1;
        std::vector<const OverlayPlan*> members;
        std::string text = first.source.substr(0, body_start(first.source));
        for (size_t i : unit.members) {
            members.push_back(&plans[i]);
            text += plans[i].source.substr(body_start(plans[i].source));
        }
        std::string error;
        unit.source_path = alone ? first.base + ".c" : tolvane::unique_temp_path(first.base) + ".c";
        std::string stem = tolvane::unique_temp_path(first.library);
        stem.resize(stem.size() - (sizeof kUnitOutput - 1));
        unit.temp_library = stem + kUnitOutput;
        unit.finished_library = stem + kUnitFinished;
        unit.note_path = stem + kUnitNote;
        unit.log_path = first.base + ".log";
        std::vector<UnitMember> noted;
        for (const OverlayPlan* plan : members) noted.push_back(unit_member(*plan));
        if (!prepare_compile(cache_dir, members, &error) || (!alone && !heal_cache_commit_file(unit.source_path, text)) ||
            !heal_cache_commit_file(unit.note_path, unit_note_text(unit.source_path, noted)) ||
            !start_compiler_process(compile_argv(backend, unit.temp_library, unit.source_path), unit.log_path,
                                    &unit.run_error, kHealCompileTimeoutSeconds, unit.process, unit.temp_library,
                                    unit.finished_library)) {
            if (!alone) ::unlink(unit.source_path.c_str());
            ::unlink(unit.note_path.c_str());
            one_by_one(unit);
            return false;
        }
        // A later session tells a compile that failed from one still running.
        heal_cache_commit_file(unit.note_path, unit_note_text(unit.source_path, noted, unit.process.pid));
        return true;
    };
    const auto finish = [&](CompileUnit& unit, int status) {
        const bool alone = unit.members.size() == 1;
        // Left compiling at shut-down: the next session commits it.
        if (status != 0 && heal_compiles_cancelled() && unit.process.finishes_alone) return;
        if (!alone) ::unlink(unit.source_path.c_str());
        ::unlink(unit.note_path.c_str());
        if (status != 0) {
            ::unlink(unit.temp_library.c_str());
            ::unlink(unit.finished_library.c_str());
            if (heal_compiles_cancelled()) return;
            // One function the compiler refuses fails alone, with its own log.
            if (!alone) one_by_one(unit);
            else done(unit.members.front(), false, HealedNative{},
                      compile_failure(backend, status, unit.source_path, unit.log_path, unit.run_error));
            return;
        }
        // Every member's name is a link to the one library.
        std::vector<UnitMember> members;
        for (size_t i : unit.members) members.push_back(unit_member(plans[i]));
        const std::vector<std::string> errors = commit_unit(unit.finished_library, members, unit.log_path);
        for (size_t k = 0; k < unit.members.size(); ++k) {
            const size_t i = unit.members[k];
            std::string why = errors[k];
            HealedNative result;
            const bool ok = why.empty() && load_planned(requests[i], plans[i], callbacks, result, &why);
            done(i, ok, result, why);
        }
    };
    // A compile slot is refilled as soon as its unit ends.
    std::vector<CompileUnit*> running;
    bool left_more = false;
    while (true) {
        // At shut-down a slot's worth more units of what is pending start;
        // the units compiling are waited for up to kHealExitWait, committed
        // and answered as they end, and those still compiling then are left
        // to finish: the next session commits them.
        if (heal_compiles_cancelled() && !left_more) {
            left_more = leaving = true;
            for (unsigned n = 0; n < overlay_parallel_compiles(); ++n) {
                CompileUnit* unit = next_unit();
                if (!unit) break;
                if (start(*unit)) running.push_back(unit);
            }
            leaving = false;
            const auto left_after = std::chrono::steady_clock::now() + kHealExitWait;
            for (CompileUnit* unit : running) unit->process.left_after = left_after;
        }
        while (running.size() < overlay_parallel_compiles()) {
            CompileUnit* unit = next_unit();
            if (!unit) break;
            if (start(*unit)) running.push_back(unit);
        }
        if (running.empty()) return;
        for (size_t k = 0; k < running.size();) {
            int status = 0;
            if (!poll_compiler_process(running[k]->process, &status, &running[k]->run_error)) {
                ++k;
                continue;
            }
            finish(*running[k], status);
            // Answered: the group may run for the whole session.
            for (size_t i : running[k]->members) plans[i] = OverlayPlan{};
            running.erase(running.begin() + std::ptrdiff_t(k));
        }
        if (running.empty()) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool overlay_load_cached(const HealRequest& request, const std::string& cache_dir, uint32_t crc,
                         const GbaOverlayCallbacks* callbacks, HealedNative& result, std::string* error) {
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    if (!request_code(request, bytes, length, error)) return false;
    const uint32_t pc = request.pc;
    char base_name[32];
    std::snprintf(base_name, sizeof base_name, "%08X_%08X_%c", pc, crc, request.thumb ? 't' : 'a');
    const std::string base = (fs::path(cache_dir) / base_name).string();
    const std::string library = base + ".so";
    const std::string manifest_path = base + ".sum";
    if (!path_exists(library)) return fail(error, "no cached DLL (load-only)");
    if (!heal_cache_folder_private(cache_dir))
        return fail(error, "heal cache folder " + cache_dir + " is not private to this user");
    const std::string manifest = heal_cache_read_text(manifest_path);
    const uint32_t end = uint32_t(std::strtoul(manifest_value(manifest, "end").c_str(), nullptr, 16));
    if (end <= pc || !manifest_vouches(manifest, library, end)) {
        remove_entry(library, manifest_path);
        return fail(error, "stale cached library " + library + " (digest mismatch) removed");
    }
    // The name is the key: a library of other code at this pc is left alone.
    if (uint64_t(end - request.base) > length || tolvane::crc32(bytes + (pc - request.base), end - pc) != crc)
        return fail(error, "cached library " + library + " is for other code");
    void* module = nullptr;
    OverlayEntry entry = nullptr;
    if (!overlay_load_dll(library, pc, callbacks, &module, &entry, error)) return false;
    result = {pc, request.thumb, crc, end, module, entry};
    return true;
}

uint64_t overlay_sources_built() { return g_sources_built.load(std::memory_order_relaxed); }

void overlay_commit_left_units(const std::string& cache_dir, const OverlayCommitted& committed,
                               const OverlayCommitted& compiling) {
    std::error_code ec;
    if (!heal_cache_folder_private(cache_dir)) return;
    std::vector<fs::path> notes;
    for (fs::directory_iterator it(cache_dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == kUnitNote) notes.push_back(it->path());
    std::sort(notes.begin(), notes.end());
    const fs::path folder(cache_dir);
    for (const fs::path& note : notes) {
        std::string stem = note.string();
        stem.resize(stem.size() - (sizeof kUnitNote - 1));
        const std::string finished = stem + kUnitFinished;
        const std::string text = heal_cache_read_text(note.string());
        // The members, each known by its name and with its source beside it.
        std::string source;
        std::vector<UnitMember> members;
        std::vector<std::tuple<uint32_t, uint8_t, uint32_t>> keys;
        int pid = 0;
        heal_cache_for_each_line(text, [&](const std::string& line) {
            if (line.rfind("source ", 0) == 0) {
                source = line.substr(7);
                return true;
            }
            if (line.rfind("pid ", 0) == 0) {
                pid = std::atoi(line.c_str() + 4);
                return true;
            }
            unsigned pc = 0, crc = 0, end = 0;
            char mode = 0;
            char tail = 0;
            if (line.size() != 28 || std::sscanf(line.c_str(), "%8X_%8X_%c %8X%c", &pc, &crc, &mode, &end, &tail) != 4 ||
                (mode != 'a' && mode != 't'))
                return true;
            const std::string base = (folder / line.substr(0, 19)).string();
            if (!path_exists(base + ".c")) return true;
            members.push_back({base, end, heal_cache_file_digest(base + ".c")});
            keys.emplace_back(pc, mode == 't' ? 1 : 0, crc);
            return true;
        });
        // Its process looked at before its library: one that has ended
        // has renamed the library if it ever will.
        const bool ended = pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
        const bool built = tolvane::regular_file_exists(finished);
        struct stat st {};
        const bool stale = ended || (::stat(note.c_str(), &st) == 0 &&
                                     heal_cache_wall_ns() - (int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) >
                                         int64_t(2 * kHealCompileTimeoutSeconds) * 1000000000);
        if (!built && !stale) {
            if (compiling)
                for (const auto& [pc, thumb, crc] : keys) compiling(pc, thumb, crc);
            continue;
        }
        if (built && !members.empty()) {
            const std::vector<std::string> errors =
                commit_unit(finished, members, (fs::path(members.front().base).string() + ".log"));
            for (size_t k = 0; k < members.size(); ++k)
                if (errors[k].empty() && committed)
                    committed(std::get<0>(keys[k]), std::get<1>(keys[k]), std::get<2>(keys[k]));
        }
        ::unlink(finished.c_str());
        ::unlink((stem + kUnitOutput).c_str());
        // A unit's own source, not a member's.
        if (source.ends_with(kUnitSource)) ::unlink((folder / source).c_str());
        ::unlink(note.c_str());
    }
}
