// The overlay pipeline with the real outside compilers: the heal cache's
// names and digests, the compiler process, the back-end choice and the
// loader's checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/crc32.hpp"
#include "runtime/fake_machine.hpp"
#include "selfheal/heal_cache.hpp"
#include "selfheal/overlay_pipeline.hpp"
#include "support/test_folder.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/flags.hpp"

namespace {

namespace fs = std::filesystem;

// mov r0, #5 ; add r0, r0, #1 ; bx lr ; then two words that are no part of it.
const std::vector<uint32_t> kFunction = {0xE3A00005, 0xE2800001, 0xE12FFF1E, 0xE1A00000, 0xE1A00000};

// Emits each word low byte first, as the guest stores it: 0xE3A00005 becomes 05 00 A0 E3. Byte 0
// of an image is therefore the immediate of its first mov, which a test below changes to get
// another function.
std::vector<uint8_t> arm_bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// A file that is missing or cannot be opened reads as an empty string, not an error. The loops
// that wait for a marker file to be non-empty rely on this.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the file is written and closed before its mode is set and before a
// test runs it; Linux refuses to execute a file still open for writing.
void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

// Sorted because directory order is unspecified, so tests can compare the whole listing with a
// literal. A missing folder gives an empty list through the error code instead of throwing.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A request for the function at pc of a cartridge image at 0x08000000.
HealRequest request_in(const std::vector<uint8_t>& image, uint32_t pc) {
    // The request holds a bare pointer into the vector's storage, so the image has to outlive it
    // and must not be reallocated while the request is in use.
    HealRequest r;
    r.pc = pc;
    r.image = image.data();
    r.length = image.size();
    r.base = 0x08000000;
    return r;
}

// Fixture for the tests that heal guest code. Each one starts with a fresh folder, a cache path
// inside it that does not exist yet, and a request for kFunction at the image's base. heal() takes
// the single-request path into result and error, and call_native() then runs what result holds.
// Tests that heal groups call the many-request function themselves and set request or result
// afterwards to reuse these helpers.
class OverlayPipeline : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    // The variables are cleared first so that the compilers and back end set in the developer's
    // own shell do not decide what these tests run.
    void SetUp() override {
        unsetenv("TOLVANE_HEAL_CXX");
        unsetenv("TOLVANE_HEAL_TCC");
        unsetenv("TOLVANE_HEAL_BACKEND");
        dir = test_support::fresh_test_folder("pipeline");
        cache = (dir / "cache").string();
        // The natives reach the runtime through this table, so it is filled before a test passes
        // it to a load.
        overlay_callbacks_fill(g_overlay_callbacks);
        image = arm_bytes(kFunction);
        request.pc = 0x08000000;
        // Points into the image member. Tests that change bytes in place keep this request valid;
        // those that assign a new image build new requests from it.
        request.image = image.data();
        request.length = image.size();
        request.base = 0x08000000;
    }
    // Environment variables belong to the whole process, so a value left here would reach tests
    // outside this fixture too.
    void TearDown() override {
        unsetenv("TOLVANE_HEAL_CXX");
        unsetenv("TOLVANE_HEAL_BACKEND");
    }
    // Both outputs are cleared first, so nothing checked after a call can be left over from an
    // earlier one. With allow false the call may only load from the cache; tests use that to prove
    // an entry is complete, or to see a refusal that a rebuild would hide.
    bool heal(int backend, bool allow = true) {
        result = HealedNative{};
        error.clear();
        return overlay_compile_or_load(request, cache, &g_overlay_callbacks, allow, backend, result, &error);
    }
    // Runs the native as a BL from translated code would reach it.
    void call_native() {
        // Zeroed so that the value a test checks must have been computed by the native and not
        // left by the previous run.
        g_cpu.R[0] = 0;
        g_cpu.R[14] = 0x08000400;
        // The return address goes on the runtime's call stack as well as into R14, as a translated
        // call would leave it. The guest's bx lr should match and remove it, which is why a test
        // can expect depth 0 afterwards.
        runtime_call_push_return(0x08000400);
        // Zero means start at the native's own entry; a nonzero value would ask it to resume at
        // that guest address.
        g_runtime_resume_pc = 0;
        result.entry();
    }
    std::string base_name() const {
        char name[32];
        // The 12 is the size of kFunction's three instructions, so the name fits that function
        // alone. The two words after them are left out of the checksum, and tests with other
        // images form their names from the crc in the result.
        std::snprintf(name, sizeof name, "%08X_%08X_a", request.pc, tolvane::crc32(image.data(), 12));
        return name;
    }

    fs::path dir;
    std::string cache;
    // Owns the bytes that request.image points to.
    std::vector<uint8_t> image;
    HealRequest request;
    HealedNative result;
    std::string error;
};

TEST_F(OverlayPipeline, ImagesThatCannotHoldTheFunctionAreRefusedBeforeAnyFile) {
    // The image is five words, 20 bytes, so 0x08000014 is the first address past its end and
    // 0x07FFFFFC is one word below its base. The last case is a valid request, which shows that
    // the earlier refusals come from the range checks and not from the empty cache.
    struct Case {
        uint64_t length;
        uint32_t pc;
        const char* error;
    } cases[] = {
        {0, 0x08000000, "no code image for the overlay function"},
        {20, 0x08000014, "overlay PC is outside the supplied code image"},
        {20, 0x07FFFFFC, "overlay PC is outside the supplied code image"},
        {20, 0x08000000, "no cached DLL (load-only)"},  // in the image, nothing cached
    };
    for (const Case& c : cases) {
        // Only the stated length changes; the pointer still leads to real bytes, so a length of
        // zero has to be refused by itself.
        request.length = c.length;
        request.pc = c.pc;
        EXPECT_FALSE(heal(kHealBackendGcc, false)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(fs::exists(cache));  // load-only made no folder
}

TEST_F(OverlayPipeline, GccAndTccNativesComputeWhatTheGuestCodeDoes) {
    for (int backend : {kHealBackendGcc, kHealBackendTcc}) {
        // A folder for each back end. The entry name does not include the back end, so with a
        // shared folder the second round could load the first one's library and test nothing.
        cache = (dir / heal_backend_name(backend)).string();
        ASSERT_TRUE(heal(backend)) << error << "\n" << read_text(cache + "/" + base_name() + ".log");
        // The end is exclusive: three instructions of four bytes from 0x08000000 end at
        // 0x0800000C, and the two words behind them do not belong to the function.
        EXPECT_EQ(result.end, 0x0800000Cu);
        EXPECT_EQ(result.crc, tolvane::crc32(image.data(), 12));
        // The cache holds the library, its source, the compiler's log and the digests.
        const std::string b = base_name();
        // The complete listing is compared, so a temporary file left behind by the compile would
        // fail here too.
        EXPECT_EQ(names_in(cache), (std::vector<std::string>{b + ".c", b + ".log", b + ".so", b + ".sum"}));
        call_native();
        // 5 from the mov plus 1 from the add. The bx lr then leaves the return address in R15.
        EXPECT_EQ(g_cpu.R[0], 6u) << heal_backend_name(backend);
        EXPECT_EQ(g_cpu.R[15], 0x08000400u);
        EXPECT_EQ(runtime_call_stack_depth(), 0u);
    }
}

TEST_F(OverlayPipeline, TheNameFollowsTheFunctionsBytesOnly) {
    // The first heal fills the cache that the next step has to load from.
    ASSERT_TRUE(heal(kHealBackendTcc)) << error;
    const std::string first = base_name();
    // A byte after the function's end: the same library is loaded, nothing compiled.
    image[16] ^= 0xFF;
    // With a compiler path that does not exist, success can only come from the cached library.
    // Byte 16 lies beyond the 12 bytes that the name's checksum covers.
    setenv("TOLVANE_HEAL_TCC", "/nonexistent/tcc", 1);
    ASSERT_TRUE(heal(kHealBackendTcc)) << error;
    EXPECT_EQ(base_name(), first);
    // A byte inside it (mov r0, #7): a new name and a fresh compile.
    unsetenv("TOLVANE_HEAL_TCC");
    // Replaces the mov's immediate, so the result becomes 7 + 1 = 8. A stale library would still
    // give 6.
    image[0] = 0x07;
    ASSERT_TRUE(heal(kHealBackendTcc)) << error;
    EXPECT_NE(base_name(), first);
    call_native();
    EXPECT_EQ(g_cpu.R[0], 8u);
}

TEST_F(OverlayPipeline, ADamagedCachedLibraryIsDeletedAndBuiltAgain) {
    ASSERT_TRUE(heal(kHealBackendTcc)) << error;
    const fs::path library = fs::path(cache) / (base_name() + ".so");
    // Kept whole so that the rebuilt library can be compared with it byte for byte.
    const std::string good = read_text(library);
    // A new file in its place (the loaded one stays mapped as it was).
    fs::remove(library);
    // Half of the real file: it still begins like a library, so the damage has to be found by its
    // digest.
    std::ofstream(library, std::ios::binary) << good.substr(0, good.size() / 2);
    // Load-only, so the mismatch is reported instead of being covered by an immediate rebuild. The
    // damaged file is deleted even in this mode, which leaves the name free for the compile that
    // follows.
    EXPECT_FALSE(heal(kHealBackendTcc, false));
    EXPECT_NE(error.find("digest mismatch"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(library));
    ASSERT_TRUE(heal(kHealBackendTcc)) << error;
    // Equal bytes also show that the same source gives the same library each time with this
    // compiler.
    EXPECT_EQ(read_text(library), good);
    call_native();
    EXPECT_EQ(g_cpu.R[0], 6u);
}

// A digest kept for the next session vouches for the file as it was: the
// library rewritten in place afterwards (same size) is still found damaged.
TEST_F(OverlayPipeline, AKeptDigestDoesNotVouchForALibraryChangedSince) {
    ASSERT_TRUE(heal(kHealBackendTcc)) << error;
    const fs::path library = fs::path(cache) / (base_name() + ".so");
    struct stat st {};
    ASSERT_EQ(::stat(library.c_str(), &st), 0);
    // The start of the line a kept digest has in the digests file: device and inode number, each
    // followed by a space. Searching for it tells whether this library's digest was saved.
    const std::string entry = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " ";
    // Kept once its digest was taken well after the file last changed.
    bool kept = false;
    // A digest taken too soon after the file changed is not kept, since a second change within the
    // same clock step could go unseen. Each round loads again, saves, and looks for the line; 100
    // rounds of 10 ms give it at least a second.
    for (int i = 0; i < 100 && !kept; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(heal(kHealBackendTcc, false)) << error;
        heal_cache_save_digests(cache);
        kept = read_text(fs::path(cache) / "digests").find(entry) != std::string::npos;
    }
    ASSERT_TRUE(kept);
    std::string damaged = read_text(library);
    // One byte in the middle is flipped and the size stays the same, so a check of size alone
    // would miss it.
    damaged[damaged.size() / 2] ^= 0x55;
    {
        // Opening for both reading and writing keeps the existing file without emptying it. Its
        // inode stays the one in the saved line, so the entry still matches by device and inode
        // and must be ruled out by something else.
        std::ofstream out(library, std::ios::binary | std::ios::in | std::ios::out);
        out.write(damaged.data(), std::streamsize(damaged.size()));
    }
    // Reads the saved digests back as the start of another session would; without this the test
    // would not exercise the kept ones.
    heal_cache_load_digests(cache);
    EXPECT_FALSE(heal(kHealBackendTcc, false));
    EXPECT_NE(error.find("digest mismatch"), std::string::npos) << error;
}

TEST_F(OverlayPipeline, ACacheFolderOthersCanWriteIsNotUsed) {
    ASSERT_TRUE(heal(kHealBackendTcc)) << error;
    // The pipeline makes the folder itself, with access for the owner and nobody else.
    EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::permissions(cache, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
    // The entry inside is complete and loaded a moment ago, so the refusal comes from the folder's
    // mode alone.
    EXPECT_FALSE(heal(kHealBackendTcc, false));
    EXPECT_EQ(error, "heal cache folder " + cache + " is not private to this user");
}

TEST_F(OverlayPipeline, AFailingCompilerNamesSourceAndLogAndLeavesNoTemporary) {
    const fs::path script = dir / "fails.sh";
    // The message goes to stderr and nothing to stdout, so finding it in the log below shows that
    // stderr is captured there.
    write_script(script, "echo 'overlay.c:1: error: no' >&2\nexit 1\n");
    setenv("TOLVANE_HEAL_CXX", script.c_str(), 1);
    EXPECT_FALSE(heal(kHealBackendGcc));
    const std::string b = (fs::path(cache) / base_name()).string();
    EXPECT_EQ(error, "gcc exit 1 compiling " + b + ".c \xE2\x80\x94 see " + b + ".log");
    // Source and log stay for whoever looks into the failure. There is no library, no digest file
    // and no temporary, so a later request cannot take this for a finished entry.
    EXPECT_EQ(names_in(cache), (std::vector<std::string>{base_name() + ".c", base_name() + ".log"}));
    EXPECT_EQ(read_text(b + ".log"), "overlay.c:1: error: no\n");
}

// Three functions: r0 = 6, r0 = 7, r0 = 11, each ending in bx lr.
const std::vector<uint32_t> kThreeFunctions = {0xE3A00005, 0xE2800001, 0xE12FFF1E, 0xE3A00007, 0xE12FFF1E,
                                               0xE3A00009, 0xE2800002, 0xE12FFF1E};

// Three requests go in as one group. The first half shows that they cost one compiler run and end
// as separate cache entries over one library; the second half makes the compiler refuse that joint
// unit and follows the fallback to single functions.
TEST_F(OverlayPipeline, RequestsHealedTogetherShareOneCompileAndOneLibrary) {
    image = arm_bytes(kThreeFunctions);
    std::deque<HealRequest> requests(3);
    // The functions are 3, 2 and 3 words long, so they start at offsets 0, 0x0C and 0x14, and the
    // image ends at 0x20.
    const uint32_t pcs[] = {0x08000000, 0x0800000C, 0x08000014};
    for (size_t i = 0; i < 3; ++i) {
        requests[i].pc = pcs[i];
        requests[i].image = image.data();
        requests[i].length = image.size();
        requests[i].base = 0x08000000;
    }
    const fs::path runs = dir / "compiler-runs";
    const auto heal_all = [&](const char* refused) {
        // g++ behind a script that counts its runs and refuses sources holding `refused`.
        const fs::path script = dir / "cxx.sh";
        // The run is recorded before the refusal check, so refused runs are counted too. The for
        // loop leaves the last argument in $last, which is the source file, because the command
        // line ends with it.
        write_script(script, "echo run >> '" + runs.string() + "'\nfor a; do last=$a; done\n" +
                                 (refused ? "grep -q " + std::string(refused) + " \"$last\" && exit 1\n" : "") +
                                 "exec g++ \"$@\"\n");
        setenv("TOLVANE_HEAL_CXX", script.c_str(), 1);
        std::vector<std::pair<bool, HealedNative>> out(3);
        std::vector<std::string> errors(3);
        size_t answers = 0;
        // Answers arrive through the callback by request index and not by return value. The at()
        // calls throw on an index outside the three requests instead of writing past the vectors.
        overlay_compile_or_load_many(requests, cache, &g_overlay_callbacks, kHealBackendGcc,
                                     [&](size_t i, bool ok, const HealedNative& r, const std::string& e) {
                                         out.at(i) = {ok, r};
                                         errors.at(i) = e;
                                         ++answers;
                                     });
        EXPECT_EQ(answers, 3u);
        return std::make_pair(out, errors);
    };
    // The script appends one line per run and the file is never cleared between the two halves, so
    // the count is a running total.
    const auto runs_so_far = [&] {
        const std::string text = read_text(runs);
        return size_t(std::count(text.begin(), text.end(), '\n'));
    };
    const auto [healed, errors] = heal_all(nullptr);
    EXPECT_EQ(runs_so_far(), 1u);
    // What each function leaves in r0: 5 + 1, 7, and 9 + 2.
    const uint32_t values[] = {6, 7, 11};
    struct stat first {};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(healed[i].first) << errors[i];
        result = healed[i].second;
        call_native();
        EXPECT_EQ(g_cpu.R[0], values[i]);
        // Each name is a cache entry of its own, all of them the one library.
        char name[32];
        // The crc from the result is used because the functions differ in length and base_name()
        // only covers kFunction.
        std::snprintf(name, sizeof name, "%08X_%08X_a", pcs[i], result.crc);
        struct stat st {};
        ASSERT_EQ(::stat((fs::path(cache) / (std::string(name) + ".so")).c_str(), &st), 0);
        if (i == 0) first = st;
        // The same inode behind the three names means one file on disk and not three equal copies.
        EXPECT_EQ(st.st_ino, first.st_ino);
        for (const char* ext : {".c", ".log", ".sum"}) EXPECT_TRUE(fs::exists(fs::path(cache) / (name + std::string(ext))));
        // The loaded module is shared as well, so the three entries are addresses within one
        // library.
        EXPECT_EQ(result.module, healed[0].second.module);
        // The single path finds each entry whole.
        request = requests[i];
        // Load-only, so each name must have what a single request needs without relying on the
        // group that made it. The run count checked after the loop confirms that no compiler was
        // started.
        EXPECT_TRUE(heal(kHealBackendGcc, false)) << error;
    }
    EXPECT_EQ(runs_so_far(), 1u);

    // A unit the compiler refuses is built again one function at a time:
    // the one it refuses alone fails, with its own source and log named.
    fs::remove_all(cache);
    // The joint source holds this name, so the whole unit is refused. Compiled alone, only the
    // source of the second function holds it, so the other two succeed.
    const auto [second, second_errors] = heal_all("func_0800000C");
    // One run from the first half, one for the refused unit, and three for the functions compiled
    // singly.
    EXPECT_EQ(runs_so_far(), 1u + 1u + 3u);
    EXPECT_TRUE(second[0].first) << second_errors[0];
    EXPECT_FALSE(second[1].first);
    EXPECT_NE(second_errors[1].find("gcc exit 1 compiling "), std::string::npos) << second_errors[1];
    EXPECT_NE(second_errors[1].find("0800000C_"), std::string::npos) << second_errors[1];
    EXPECT_TRUE(second[2].first) << second_errors[2];
    for (const std::string& name : names_in(cache)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// mov r0, #0; L: add r0, r0, #3; cmp r0, #9; bne L; bx lr
const std::vector<uint32_t> kLoop = {0xE3A00000, 0xE2800003, 0xE3500009, 0x1AFFFFFC, 0xE12FFF1E};

// Misses at two pcs of one loop: one native of the loop's whole span,
// compiled once, answers both and runs from either.
TEST_F(OverlayPipeline, PcsOfOneFunctionShareTheNativeOfItsSpan) {
    image = arm_bytes(kLoop);
    // The requests name the bne and the cmp. Neither is the start of the loop, so the pipeline has
    // to find the span around them.
    std::deque<HealRequest> requests = {request_in(image, 0x0800000C), request_in(image, 0x08000008)};
    const fs::path runs = dir / "compiler-runs";
    const fs::path script = dir / "cxx.sh";
    write_script(script, "echo run >> '" + runs.string() + "'\nexec g++ \"$@\"\n");
    setenv("TOLVANE_HEAL_CXX", script.c_str(), 1);
    std::vector<HealedNative> out(2);
    size_t answers = 0;
    overlay_compile_or_load_many(requests, cache, &g_overlay_callbacks, kHealBackendGcc,
                                 [&](size_t i, bool ok, const HealedNative& r, const std::string& e) {
                                     EXPECT_TRUE(ok) << e;
                                     out.at(i) = r;
                                     ++answers;
                                 });
    ASSERT_EQ(answers, 2u);
    const std::string text = read_text(runs);
    // Both requests lead to the same span, so the second must not cost another compile.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    for (const HealedNative& native : out) {
        // The native starts at the loop's head, the add at 0x08000004, although nobody asked for
        // that address. The mov before it is outside the loop, and the end is the address after bx
        // lr.
        EXPECT_EQ(native.pc, 0x08000004u);
        EXPECT_EQ(native.end, 0x08000014u);
        EXPECT_EQ(native.module, out[0].module);
    }
    // Resumed at the compare with r0 = 6 (one more round), and entered at
    // the loop's head with r0 = 3 (two more).
    result = out[0];
    // Resuming at the compare with 6: it is not 9, so the loop adds 3 and leaves with 9. Starting
    // at the head with 3: the add gives 6, then 9. A native that ignored the resume address would
    // also reach 9 in the first case, so the two cases check that both ways in work.
    for (const auto& [resume, r0] : {std::pair<uint32_t, uint32_t>{0x08000008, 6}, {0, 3}}) {
        // Set up by hand and not through call_native(), which would clear both r0 and the resume
        // address.
        g_cpu.R[14] = 0x08000400;
        runtime_call_push_return(0x08000400);
        g_cpu.R[0] = r0;
        g_runtime_resume_pc = resume;
        result.entry();
        EXPECT_EQ(g_cpu.R[0], 9u) << std::hex << resume;
        // Bit 0 is masked off, so the check is about the address returned to and not about that
        // bit.
        EXPECT_EQ(g_cpu.R[15] & ~1u, 0x08000400u);
    }
}

// Requests that arrive while a group compiles are taken as a compile slot
// frees, within the same call, and answered like the first.
TEST_F(OverlayPipeline, RequestsTakenWhileAGroupCompilesAreHealedInIt) {
    image = arm_bytes(kThreeFunctions);
    const uint32_t pcs[] = {0x08000000, 0x0800000C, 0x08000014};
    const auto request_at = [&](uint32_t pc) { return request_in(image, pc); };
    // A deque keeps references to its elements valid when more are pushed at the end, which
    // matters here because the list grows while its first request is being compiled.
    std::deque<HealRequest> requests{request_at(pcs[0])};
    std::vector<uint32_t> answered_pcs;
    std::vector<uint32_t> values;
    int asked = 0;
    // The second callback adds to the list and returns whether it did. The answers for the added
    // requests use indexes that continue in the same list, so requests.at(i) finds them.
    overlay_compile_or_load_many(
        requests, cache, &g_overlay_callbacks, kHealBackendGcc,
        [&](size_t i, bool ok, const HealedNative& r, const std::string& e) {
            // An ASSERT inside a lambda leaves only the lambda, so the group still runs to its end
            // and the checks after it must cope with short lists.
            ASSERT_TRUE(ok) << e;
            answered_pcs.push_back(requests.at(i).pc);
            result = r;
            call_native();
            values.push_back(g_cpu.R[0]);
        },
        [&](std::deque<HealRequest>& more) {
            // Two more the first time, then none.
            if (asked++ != 0) return false;
            more.push_back(request_at(pcs[1]));
            more.push_back(request_at(pcs[2]));
            return true;
        });
    // The first question brought two requests. It has to be asked again afterwards to learn that
    // there are no more.
    EXPECT_GE(asked, 2);
    EXPECT_EQ(answered_pcs.size(), 3u);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    // The loop is bounded by both lists because they can differ in length if a check inside the
    // callback failed.
    for (size_t i = 0; i < answered_pcs.size() && i < values.size(); ++i) got.emplace_back(answered_pcs[i], values[i]);
    // Units may finish in any order, so the pairs are sorted by pc before comparing. Pairing each
    // value with its pc shows that no answer was given for the wrong function.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{pcs[0], 6}, {pcs[1], 7}, {pcs[2], 11}}));
}

// With heat given, a unit takes its members hottest first (answered in that
// order), each asked with its found extent; without, smallest first.
TEST_F(OverlayPipeline, HeatOrdersTheMembersOfAUnit) {
    image = arm_bytes(kThreeFunctions);
    const uint32_t pcs[] = {0x08000000, 0x0800000C, 0x08000014};
    // For each pc its exclusive end and its heat. The sizes are 12, 8 and 12 bytes, and the heats
    // 1, 0 and 5.
    const std::map<uint32_t, std::pair<uint32_t, uint64_t>> extent_heat = {
        {pcs[0], {0x0800000C, 1}}, {pcs[1], {0x08000014, 0}}, {pcs[2], {0x08000020, 5}}};
    for (const bool with_heat : {true, false}) {
        SCOPED_TRACE(with_heat);
        // The first round leaves all three functions cached; without this the second would find
        // them there and form no unit.
        fs::remove_all(cache);
        std::deque<HealRequest> requests;
        for (uint32_t pc : pcs) requests.push_back(request_in(image, pc));
        std::vector<uint32_t> answered;
        overlay_compile_or_load_many(
            requests, cache, &g_overlay_callbacks, kHealBackendGcc,
            [&](size_t i, bool ok, const HealedNative&, const std::string& e) {
                EXPECT_TRUE(ok) << e;
                answered.push_back(requests.at(i).pc);
            },
            {}, nullptr,
            with_heat ? OverlayHeat([&](uint32_t pc, uint8_t thumb, uint32_t end) {
                EXPECT_EQ(thumb, 0);
                // The at() lookup throws for a pc that is none of the three, so a question about
                // an unexpected address cannot pass unnoticed.
                EXPECT_EQ(end, extent_heat.at(pc).first);
                return extent_heat.at(pc).second;
            })
                      : OverlayHeat{});
        // By heat the order is 5, 1, 0: third, first, second. By size the 8-byte function comes
        // first, and the two of 12 bytes follow in the order of their addresses.
        const std::vector<uint32_t> hottest_first = {pcs[2], pcs[0], pcs[1]};
        const std::vector<uint32_t> smallest_first = {pcs[1], pcs[0], pcs[2]};
        EXPECT_EQ(answered, with_heat ? hottest_first : smallest_first);
    }
}

// A unit still compiling at shut-down is left to finish: no answer now,
// its note in the cache folder, and once its compiler is done the next
// session's commit makes every member a cache entry that loads without a
// compiler. A note whose compile failed stays while it may still be running
// and goes with its files once older than twice the time limit.
TEST_F(OverlayPipeline, AUnitLeftCompilingAtShutDownIsCommittedLater) {
    image = arm_bytes(kThreeFunctions);
    const uint32_t pcs[] = {0x08000000, 0x0800000C, 0x08000014};
    const fs::path go = dir / "go", marker = dir / "started";
    const fs::path script = dir / "cxx.sh";
    // The compiler reports that it has started, then waits for the go file before running g++. The
    // test can thus hold a compile open for as long as it needs to.
    write_script(script, "echo started > '" + marker.string() + "'\nwhile [ ! -e '" + go.string() +
                             "' ]; do sleep 0.02; done\nexec g++ \"$@\"\n");
    setenv("TOLVANE_HEAL_CXX", script.c_str(), 1);
    // Counts by the last extension only, so a name such as x.so.1.1.unit counts as .unit.
    const auto notes = [&](const char* ext) {
        size_t n = 0;
        for (const std::string& name : names_in(cache)) n += fs::path(name).extension() == ext;
        return n;
    };
    std::deque<HealRequest> requests;
    for (uint32_t pc : pcs) requests.push_back(request_in(image, pc));
    size_t answers = 0;
    // The group call does not return while its compiler waits for the go file, so it runs on
    // another thread and this one can start the shut-down.
    std::thread group([&] {
        overlay_compile_or_load_many(requests, cache, &g_overlay_callbacks, kHealBackendGcc,
                                     [&](size_t, bool, const HealedNative&, const std::string&) { ++answers; });
    });
    // The shut-down must find the compiler running, so the test waits for the marker first, for
    // about ten seconds at most. The callback's counter is read only after the join.
    for (int i = 0; i < 5000 && read_text(marker).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    heal_cancel_compiles(true);
    group.join();
    // The cancelled state stays set until cleared, and the later compiles in this process need it
    // off.
    heal_cancel_compiles(false);
    EXPECT_EQ(answers, 0u);
    ASSERT_EQ(notes(".unit"), 1u);
    // Not finished yet: the note stays, nothing is committed.
    std::vector<uint32_t> committed;
    const auto commit = [&] {
        // The callback runs once for each function that became a cache entry. Its list is shared
        // by the later commit calls, so the final size check also shows that nothing was committed
        // twice.
        overlay_commit_left_units(cache, [&](uint32_t pc, uint8_t thumb, uint32_t crc) {
            EXPECT_EQ(thumb, 0);
            EXPECT_NE(crc, 0u);
            committed.push_back(pc);
        });
    };
    commit();
    EXPECT_TRUE(committed.empty());
    EXPECT_EQ(notes(".unit"), 1u);

    // Lets the waiting script go on to the real compile, which now finishes although the group
    // that started it has returned.
    std::ofstream(go) << "go\n";
    // The .done file shows that the compiler has finished. Committing earlier would find the unit
    // still running and leave it as it is, as the check above did.
    for (int i = 0; i < 3000 && notes(".done") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(notes(".done"), 1u);
    commit();
    std::sort(committed.begin(), committed.end());
    EXPECT_EQ(committed, std::vector<uint32_t>(std::begin(pcs), std::end(pcs)));
    const uint32_t values[] = {6, 7, 11};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        request = request_in(image, pcs[i]);
        // Load-only: the committed entries have to work with no compile at all.
        ASSERT_TRUE(heal(kHealBackendGcc, false)) << error;
        call_native();
        EXPECT_EQ(g_cpu.R[0], values[i]);
    }
    for (const std::string& name : names_in(cache)) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        EXPECT_EQ(name.find(".done"), std::string::npos) << name;
        EXPECT_EQ(name.find(".unit"), std::string::npos) << name;
    }

    // A compile that failed after the session: kept while it may run, then dropped.
    fs::remove_all(cache);
    fs::create_directories(cache);
    // The folder is made by hand here, so it needs the owner-only mode that the cache insists on.
    fs::permissions(cache, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path note = fs::path(cache) / "08000000_00000000_a.so.1.1.unit";
    // A note written by hand for a unit with no library and no running compiler. It names its
    // source file, which is how the cleanup knows what to delete with it.
    std::ofstream(note) << "source 08000000_00000000_a.1.0.tmp.c\n";
    std::ofstream(fs::path(cache) / "08000000_00000000_a.1.0.tmp.c") << "x";
    commit();
    EXPECT_TRUE(fs::exists(note));
    // Moves the note's time back past twice the compile limit, with 5 seconds to spare. By then
    // its compiler cannot still be running.
    fs::last_write_time(note, fs::file_time_type::clock::now() - std::chrono::seconds(2 * kHealCompileTimeoutSeconds + 5));
    commit();
    // The source named in the note is gone as well as the note itself. The list of committed
    // functions still has the three from before, so nothing was made of the failed unit.
    EXPECT_TRUE(names_in(cache).empty());
    EXPECT_EQ(committed.size(), 3u);
}

// Shut-down waits a while for the units compiling. One whose compiler ends
// within the wait is committed and answered in this session; one whose
// compiler fails after it leaves a note that the next look drops at once,
// since its process has ended with no library.
TEST_F(OverlayPipeline, ShutDownWaitsForUnitsEndingSoonAndDropsThoseThatFailLater) {
    image = arm_bytes(kThreeFunctions);
    const uint32_t pcs[] = {0x08000000, 0x0800000C, 0x08000014};
    const fs::path go = dir / "go", marker = dir / "started";
    const auto notes = [&] {
        std::vector<fs::path> out;
        for (const std::string& name : names_in(cache))
            if (fs::path(name).extension() == ".unit") out.push_back(fs::path(cache) / name);
        return out;
    };
    // The unit's library built beforehand: the first case's compiler only
    // copies it, so it ends within the wait however loaded the machine is.
    const auto group_of = [&](const std::string& folder, size_t& answered) {
        // Heals the three functions into the given folder with tcc. It serves once to build the
        // library and then as the group that is shut down.
        std::deque<HealRequest> requests;
        for (uint32_t pc : pcs) requests.push_back(request_in(image, pc));
        overlay_compile_or_load_many(requests, folder, &g_overlay_callbacks, kHealBackendTcc,
                                     [&](size_t, bool ok, const HealedNative&, const std::string& e) {
                                         EXPECT_TRUE(ok) << e;
                                         ++answered;
                                     });
    };
    const fs::path built = dir / "built";
    size_t building = 0;
    unsetenv("TOLVANE_HEAL_TCC");
    group_of(built.string(), building);
    ASSERT_EQ(building, 3u);
    fs::path library;
    for (const std::string& name : names_in(built))
        if (fs::path(name).extension() == ".so") library = built / name;
    struct Case {
        const char* name;
        std::string script;
        // Whether the go file is written right after the shut-down begins, while it still waits.
        // If not, the compiler stays blocked until the wait is over.
        bool released_at_shut_down;
        size_t answered;
    };
    const std::string wait_for_go = "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\n";
    // The loop in the first script finds the output path: $p holds the previous argument, so when
    // it is -o the current one is the path, and the prepared library is copied there. The second
    // script ends with an error and writes no library.
    const Case cases[] = {
        {"ends within the wait",
         wait_for_go + "for a; do [ \"$p\" = -o ] && o=$a; p=$a; done\nexec cp '" + library.string() + "' \"$o\"\n", true,
         3},
        {"fails after the wait", wait_for_go + "exit 1\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache);
        // A go file left from the case before would release the script at once and end the compile
        // before the shut-down.
        fs::remove(go);
        fs::remove(marker);
        write_script(dir / "cc.sh", "echo started > '" + marker.string() + "'\n" + c.script);
        setenv("TOLVANE_HEAL_TCC", (dir / "cc.sh").c_str(), 1);
        size_t answered = 0;
        std::thread group([&] { group_of(cache, answered); });
        for (int i = 0; i < 5000 && read_text(marker).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The order matters: the shut-down begins first and the compiler is released afterwards,
        // so the unit ends inside the wait and not before it.
        heal_cancel_compiles(true);
        if (c.released_at_shut_down) std::ofstream(go) << "go\n";
        group.join();
        heal_cancel_compiles(false);
        EXPECT_EQ(answered, c.answered);
        if (c.answered != 0) {
            EXPECT_TRUE(notes().empty());
            for (uint32_t pc : pcs) {
                request = request_in(image, pc);
                // The unit was committed within the session, so each function loads without a
                // compiler and no note is left.
                EXPECT_TRUE(heal(kHealBackendTcc, false)) << error;
            }
            continue;
        }
        const std::vector<fs::path> left = notes();
        ASSERT_EQ(left.size(), 1u);
        const std::string text = read_text(left.front());
        const size_t at = text.find("\npid ");
        ASSERT_NE(at, std::string::npos) << text;
        // The note has a line with the compiler's process id. The search text is five characters
        // long, so the number starts five past the match.
        const pid_t pid = std::atoi(text.c_str() + at + 5);
        std::ofstream(go) << "go\n";
        int status = 0;
        // The compiler is a child of this process and was not waited for, so the test can collect
        // it here. After this the process id no longer exists, and the commit can tell at once
        // that the compile is over.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);  // left unreaped at shut-down
        // Neither callback may run: the unit has no library to commit, and its process is not
        // compiling any more.
        overlay_commit_left_units(
            cache, [&](uint32_t, uint8_t, uint32_t) { ADD_FAILURE() << "committed"; },
            [&](uint32_t, uint8_t, uint32_t) { ADD_FAILURE() << "still compiling"; });
        EXPECT_TRUE(notes().empty());
    }
    unsetenv("TOLVANE_HEAL_TCC");
}

// Shut-down leaves a slot's worth more units of what is pending compiling
// beside those it finds compiling, so the next session commits more; the
// notes of those still compiling name their members to a later commit.
TEST_F(OverlayPipeline, ShutDownLeavesMorePendingUnitsCompiling) {
    // Functions of 48 instructions, a few to a unit, more than twice the
    // slots' worth.
    constexpr uint32_t kFunctions = 30, kWords = 48;
    std::vector<uint32_t> words;
    for (uint32_t f = 0; f < kFunctions; ++f) {
        // 47 adds and one bx lr make 48 words, so each function takes 192 bytes and the next
        // starts 0xC0 further on.
        for (uint32_t i = 0; i + 1 < kWords; ++i) words.push_back(0xE2800001);  // add r0, r0, #1
        words.push_back(0xE12FFF1E);                                         // bx lr
    }
    image = arm_bytes(words);
    const fs::path go = dir / "go", marker = dir / "started";
    // Each compiler adds a line to the marker and then waits, so the number of lines is the number
    // of compilers started so far.
    write_script(dir / "cxx.sh", "echo started >> '" + marker.string() + "'\nwhile [ ! -e '" + go.string() +
                                     "' ]; do sleep 0.02; done\nexit 1\n");
    setenv("TOLVANE_HEAL_CXX", (dir / "cxx.sh").c_str(), 1);
    const auto count = [&](const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); };
    const auto notes = [&] {
        size_t n = 0;
        for (const std::string& name : names_in(cache)) n += fs::path(name).extension() == ".unit";
        return n;
    };
    std::deque<HealRequest> requests;
    // The factor 4 turns words into bytes: the second function is at 0x080000C0, the third at
    // 0x08000180.
    for (uint32_t f = 0; f < kFunctions; ++f) requests.push_back(request_in(image, 0x08000000 + 4 * kWords * f));
    std::thread group([&] {
        overlay_compile_or_load_many(requests, cache, &g_overlay_callbacks, kHealBackendGcc,
                                     [&](size_t, bool, const HealedNative&, const std::string&) {});
    });
    const size_t slots = overlay_parallel_compiles();
    for (int i = 0; i < 5000 && count(read_text(marker)) < slots; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Exactly as many compilers as slots. The scripts are all still waiting, so one line more
    // would mean that the limit on parallel compiles was exceeded.
    ASSERT_EQ(count(read_text(marker)), slots);
    heal_cancel_compiles(true);
    group.join();
    heal_cancel_compiles(false);
    // One slot's worth was running when the shut-down began, and as many again were started by it.
    // Each has a note of its own.
    EXPECT_EQ(notes(), 2 * slots);
    std::set<uint32_t> compiling;
    overlay_commit_left_units(
        cache, [&](uint32_t, uint8_t, uint32_t) { ADD_FAILURE() << "committed"; },
        [&](uint32_t pc, uint8_t, uint32_t) { compiling.insert(pc); });
    // Each noted unit has at least one function, which gives the lower bound. Fewer than all 30
    // must be named, since some requests are still pending and were given to no compiler.
    EXPECT_GE(compiling.size(), 2 * slots);
    EXPECT_LT(compiling.size(), kFunctions);
    // Releases the waiting scripts so that they end and do not outlive the test.
    std::ofstream(go) << "go\n";
}

// The callees of a healed body are healed in the same group once asked
// for (`callees` given) and only once: not by a later group, and a request
// asked for meanwhile of one still pending is answered by it.
TEST_F(OverlayPipeline, TheCalleesOfAHealedBodyAreHealedOnce) {
    // 0x08000000: mov r4, lr ; bl 0x0800000C ; bx r4 ; 0x0800000C: mov r0, #7 ; bx lr
    image = arm_bytes({0xE1A0400E, 0xEB000000, 0xE12FFF14, 0xE3A00007, 0xE12FFF1E});
    const uint32_t a = 0x08000000, b = 0x0800000C;
    const auto request_at = [&](uint32_t pc) { return request_in(image, pc); };
    struct Case {
        const char* name;
        bool with_callees;
        bool b_asked_meanwhile;
        std::vector<uint32_t> answered;
    };
    const Case cases[] = {
        {"without", false, false, {a}},
        {"with", true, false, {a, b}},
        {"with, the callee asked for meanwhile", true, true, {a, b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache);
        // Filled by the group with the functions it has started. Passing the same object to a
        // later group is what keeps them from being started again.
        OverlayCallees keys;
        std::deque<HealRequest> requests{request_at(a)};
        std::vector<uint32_t> answered;
        uint32_t b_value = 0;
        int asked = 0;
        // Callees found on the way are added to the request list, so their answers have indexes
        // there as well. The callee's native is run on the spot to show that it is the right code.
        const auto done = [&](size_t i, bool ok, const HealedNative& r, const std::string& e) {
            ASSERT_TRUE(ok) << e;
            answered.push_back(requests.at(i).pc);
            if (r.pc == b) {
                result = r;
                call_native();
                b_value = g_cpu.R[0];
            }
        };
        overlay_compile_or_load_many(
            requests, cache, &g_overlay_callbacks, kHealBackendGcc, done,
            [&](std::deque<HealRequest>& more) {
                // The first test comes before the counter, so cases that do not ask for the callee
                // never change it.
                if (!c.b_asked_meanwhile || asked++ != 0) return false;
                more.push_back(request_at(b));
                return true;
            },
            c.with_callees ? &keys : nullptr);
        std::sort(answered.begin(), answered.end());
        // Where the callee is both found and asked for, it still appears once: the pending one
        // answers for both.
        EXPECT_EQ(answered, c.answered);
        if (!c.with_callees) continue;
        EXPECT_EQ(b_value, 7u);
        // A key is the function's address shifted left by one, here with bit 0 clear: 0x0800000C
        // becomes 0x10000018.
        EXPECT_EQ(keys, (OverlayCallees{uint64_t(a) << 1, uint64_t(b) << 1}));
        // A later group starts none of them again.
        answered.clear();
        std::deque<HealRequest> again{request_at(a)};
        // The first run added the callee to this list, so it is reset to one request. The same
        // object is reused because the done callback looks the indexes up in it.
        requests = again;
        overlay_compile_or_load_many(requests, cache, &g_overlay_callbacks, kHealBackendGcc, done, {}, &keys);
        // The callee is in the keys by now, so only the function asked for is answered.
        EXPECT_EQ(answered, (std::vector<uint32_t>{a}));
    }
}

// A callee started by a body goes into its caller's unit, ahead of what
// else is pending: the two go live together, from one library.
TEST_F(OverlayPipeline, ACalleeIsCompiledInItsCallersUnit) {
    // 0x08000000: mov r4, lr ; bl 0x0800000C ; bx r4 ; 0x0800000C: mov r0, #7 ; bx lr ;
    // 0x08000014: mov r0, #9 ; bx lr
    image = arm_bytes({0xE1A0400E, 0xEB000000, 0xE12FFF14, 0xE3A00007, 0xE12FFF1E, 0xE3A00009, 0xE12FFF1E});
    const uint32_t a = 0x08000000, b = 0x0800000C, c = 0x08000014;
    OverlayCallees keys;
    // The unrelated function at 0x08000014 is pending from the start, while the callee becomes
    // known only once its caller's body has been made.
    std::deque<HealRequest> requests{request_in(image, a), request_in(image, c)};
    std::map<uint32_t, void*> modules;
    overlay_compile_or_load_many(
        requests, cache, &g_overlay_callbacks, kHealBackendGcc,
        [&](size_t, bool ok, const HealedNative& r, const std::string& e) {
            ASSERT_TRUE(ok) << e;
            modules[r.pc] = r.module;
        },
        {}, &keys);
    ASSERT_EQ(modules.size(), 3u);
    // Equal module handles mean that caller and callee were loaded from one library. The third
    // function fits into the same unit behind them.
    EXPECT_EQ(modules[b], modules[a]);
    EXPECT_EQ(modules[c], modules[a]);
}

// The overlay header's own condition test and flag setters give what the
// runtime's give, through both compilers, on operands at every carry and
// overflow edge and from every flag state.
TEST_F(OverlayPipeline, TheHeadersFlagRulesAreTheRuntimes) {
    // Values on both sides of the signed and unsigned limits, so that sums and differences cross
    // them: 0x7FFFFFFF + 1 overflows as signed, 0xFFFFFFFF + 1 carries and gives zero.
    const uint32_t values[] = {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x12345678u};
    // The top four bits are N, Z, C and V: none set, all set, only C, and N with V. The low bits
    // differ too, and whole cpsr values are compared, so a setter that disturbed them differently
    // from the runtime would show.
    const uint32_t starts[] = {0x0000001Fu, 0xF000001Fu, 0x20000010u, 0x90000013u};
    std::vector<uint32_t> in;
    for (uint32_t a : values)
        for (uint32_t b : values)
            for (uint32_t start : starts) in.insert(in.end(), {a, b, start});
    // Three words for each case: 9 × 9 operand pairs with 4 start states make 324 cases.
    const uint32_t n = uint32_t(in.size() / 3);
    constexpr uint32_t kPerCase = 8;
    // The runtime's answers.
    std::vector<uint32_t> expected(n * kPerCase);
    for (uint32_t i = 0; i < n; ++i) {
        // Bit 29 of cpsr is the carry. It is taken from the start state because adc and sbc use it
        // as an input.
        const uint32_t a = in[3 * i], b = in[3 * i + 1], start = in[3 * i + 2], c = (start >> 29) & 1u;
        uint32_t* e = &expected[i * kPerCase];
        // cpsr is set back before each rule, so that flags left by one cannot hide what the next
        // one fails to write.
        g_cpu.cpsr = start; arm_set_nzcv_add(a, b, a + b); e[0] = g_cpu.cpsr;
        g_cpu.cpsr = start; arm_set_nzcv_adc(a, b, c, a + b + c); e[1] = g_cpu.cpsr;
        g_cpu.cpsr = start; arm_set_nzcv_sub(a, b, a - b); e[2] = g_cpu.cpsr;
        // ARM's subtract with carry takes away one more when the carry is clear, hence the 1 - c.
        g_cpu.cpsr = start; arm_set_nzcv_sbc(a, b, c, a - b - (1u - c)); e[3] = g_cpu.cpsr;
        g_cpu.cpsr = start; arm_set_nz(a); e[4] = g_cpu.cpsr;
        g_cpu.cpsr = start; arm_set_nzc_logic(a, (b & 1u) != 0); e[5] = g_cpu.cpsr;
        g_cpu.cpsr = start;
        e[6] = 0;
        // Packs the answers for all 16 condition codes into one word, bit n for condition n. The
        // second such word, below, tests them on flags that a comparison has just set.
        for (uint32_t cond = 0; cond < 16; ++cond) e[6] |= (arm_cond_passes(cond) ? 1u : 0u) << cond;
        g_cpu.cpsr = start;
        arm_set_nzcv_sub(a, b, a - b);
        e[7] = 0;
        for (uint32_t cond = 0; cond < 16; ++cond) e[7] |= (arm_cond_passes(cond) ? 1u : 0u) << cond;
    }
    const fs::path source = dir / "flag_rules.c";
    // The same eight rules in the same order as the loop above, but using the overlay header's
    // functions; the two must be changed together. The extern "C" is needed because the gcc back
    // end compiles this as C++, and dlsym would not find the mangled name.
    std::ofstream(source) << R"(#include "overlay_runtime_arm.h"
#ifdef __cplusplus
extern "C"
#endif
__attribute__((visibility("default"))) void flag_rules(const GbaOverlayCallbacks* table, const uint32_t* in,
                                                       uint32_t* out, uint32_t n) {
    overlay_bind(table);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = in[3 * i], b = in[3 * i + 1], start = in[3 * i + 2], c = (start >> 29) & 1u;
        uint32_t* e = out + i * 8u;
        uint32_t cond;
        g_cpu.cpsr = start; arm_set_nzcv_add(a, b, a + b); e[0] = g_cpu.cpsr;
        g_cpu.cpsr = start; arm_set_nzcv_adc(a, b, c, a + b + c); e[1] = g_cpu.cpsr;
        g_cpu.cpsr = start; arm_set_nzcv_sub(a, b, a - b); e[2] = g_cpu.cpsr;
        g_cpu.cpsr = start; arm_set_nzcv_sbc(a, b, c, a - b - (1u - c)); e[3] = g_cpu.cpsr;
        g_cpu.cpsr = start; arm_set_nz(a); e[4] = g_cpu.cpsr;
        g_cpu.cpsr = start; arm_set_nzc_logic(a, (b & 1u) != 0u); e[5] = g_cpu.cpsr;
        g_cpu.cpsr = start;
        e[6] = 0u;
        for (cond = 0; cond < 16u; ++cond) e[6] |= (arm_cond_passes(cond) ? 1u : 0u) << cond;
        g_cpu.cpsr = start;
        arm_set_nzcv_sub(a, b, a - b);
        e[7] = 0u;
        for (cond = 0; cond < 16u; ++cond) e[7] |= (arm_cond_passes(cond) ? 1u : 0u) << cond;
    }
}
)";
    using FlagRules = void (*)(const GbaOverlayCallbacks*, const uint32_t*, uint32_t*, uint32_t);
    for (int backend : {kHealBackendGcc, kHealBackendTcc}) {
        SCOPED_TRACE(heal_backend_name(backend));
        const fs::path library = dir / (std::string("flag_rules_") + heal_backend_name(backend) + ".so");
        std::string run_error;
        ASSERT_EQ(run_compiler_process(heal_compiler_argv(backend, library.string(), source.string()),
                                       (dir / "flag_rules.log").string(), &run_error),
                  0)
            << run_error << read_text(dir / "flag_rules.log");
        void* module = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << ::dlerror();
        const auto rules = reinterpret_cast<FlagRules>(::dlsym(module, "flag_rules"));
        ASSERT_NE(rules, nullptr);
        // Filled with a recognisable pattern, so that an answer the library never wrote stands out
        // in the failure message.
        std::vector<uint32_t> seen(expected.size(), 0xDEADBEEFu);
        rules(&g_overlay_callbacks, in.data(), seen.data(), n);
        // The index splits into case and rule: 17 is case 2, rule 1. The operands in the message
        // come from the same case.
        for (uint32_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(seen[i], expected[i]) << "case " << i / kPerCase << " rule " << i % kPerCase << std::hex
                                            << " a=" << in[3 * (i / kPerCase)] << " b=" << in[3 * (i / kPerCase) + 1]
                                            << " cpsr=" << in[3 * (i / kPerCase) + 2];
        ::dlclose(module);
    }
}

TEST_F(OverlayPipeline, LoaderRefusesForeignAbisAndMissingExports) {
    // A library built for 0x08000000 has no entry for another pc; it stays.
    ASSERT_TRUE(heal(kHealBackendTcc)) << error;
    const std::string library = (fs::path(cache) / (base_name() + ".so")).string();
    void* module = nullptr;
    OverlayEntry entry = nullptr;
    std::string why;
    // The library is sound but was built for another pc, and the exported name carries the pc in
    // eight hex digits. Nothing is wrong with the file itself, so it must not be deleted.
    EXPECT_FALSE(overlay_load_dll(library, 0x08000104, &g_overlay_callbacks, &module, &entry, &why));
    EXPECT_EQ(why, "no func_08000104 export in " + library);
    EXPECT_TRUE(fs::exists(library));

    // Another ABI number, or none: rejected before overlay_init, and deleted.
    struct Case {
        const char* body;
        const char* version;
    } cases[] = {{"unsigned overlay_abi(void) { return 6; }\nvoid overlay_init(const void* t) { *(int*)0 = 0; }\n", "6"},
                 {"void overlay_init(const void* t) { *(int*)0 = 0; }\n", "0"}};
    // Both bodies write through a null pointer in overlay_init, so calling it before the ABI check
    // would crash the test. A library without overlay_abi is reported as version 0.
    for (const Case& c : cases) {
        const fs::path source = dir / "foreign.c";
        const fs::path foreign = dir / "foreign.so";
        std::ofstream(source) << c.body;
        std::string run_error;
        ASSERT_EQ(run_compiler_process(heal_compiler_argv(kHealBackendTcc, foreign.string(), source.string()),
                                       (dir / "foreign.log").string(), &run_error),
                  0)
            << run_error;
        EXPECT_FALSE(overlay_load_dll(foreign.string(), 0x08000000, &g_overlay_callbacks, &module, &entry, &why));
        EXPECT_EQ(why, "ABI mismatch in " + foreign.string() + " (dll=" + c.version +
                           " runtime=" + std::to_string(armv4t::kOverlayAbi) + ") \xE2\x80\x94 rejecting + deleting stale cache entry");
        EXPECT_FALSE(fs::exists(foreign));
    }
    EXPECT_FALSE(overlay_load_dll((dir / "absent.so").string(), 0, &g_overlay_callbacks, &module, &entry, &why));
    // Only the start is compared, since the rest of the text comes from the system's dynamic
    // loader.
    EXPECT_EQ(why.rfind("dlopen(" + (dir / "absent.so").string() + ") failed: ", 0), 0u) << why;
}

// A compiler that cannot start gives -1, with the reason in the error and in
// its log; a bare name is found in the absolute folders of PATH, never in
// the working folder.
TEST(CompilerProcess, ACompilerThatCannotStartSaysWhyAndBareNamesComeFromThePath) {
    const fs::path dir = test_support::fresh_test_folder("process");
    const std::string log = (dir / "c.log").string();
    std::string error;
    EXPECT_EQ(run_compiler_process({"/nonexistent/g++", "-v"}, log, &error), -1);
    EXPECT_EQ(error.rfind("posix_spawn(compiler) failed: ", 0), 0u) << error;
    // The reason is also in the log, so someone who opens only that file still learns why there is
    // no compiler output.
    EXPECT_EQ(read_text(log), error + "\n");

    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    // Prints the path it was started by, so the log shows which folder the bare name was found in.
    write_script(bin / "heal-cc", "echo ran \"$0\"\n");
    write_script(dir / "here-cc", "echo ran\n");
    const char* old_path = std::getenv("PATH");
    // Copied into a string because setenv may make the pointer from getenv invalid.
    const std::string saved = old_path ? old_path : "";
    // Two relative entries come first. The working folder is then set to the one holding here-cc,
    // so a search that honoured "." would find it.
    setenv("PATH", (".:relative/bin:" + bin.string() + ":" + saved).c_str(), 1);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    EXPECT_EQ(run_compiler_process({"heal-cc"}, log, &error), 0) << error;
    EXPECT_EQ(read_text(log), "ran " + (bin / "heal-cc").string() + "\n");
    EXPECT_EQ(run_compiler_process({"here-cc"}, log, &error), -1);
    EXPECT_EQ(error, "posix_spawn(compiler) failed: here-cc is not on the search path");
    EXPECT_EQ(read_text(log), error + "\n");
    // A name with a slash is not searched for, and being relative it is refused even though the
    // file is there.
    EXPECT_EQ(run_compiler_process({"./here-cc"}, log, &error), -1);
    EXPECT_EQ(error, "posix_spawn(compiler) failed: ./here-cc is not an absolute path");
    // The working folder and PATH belong to the whole process, so both are put back for the tests
    // that follow.
    fs::current_path(cwd);
    setenv("PATH", saved.c_str(), 1);
}

// A compile still running when self-heal shuts down is stopped at once.
TEST(CompilerProcess, ACancelledCompileIsAbandoned) {
    const fs::path dir = test_support::fresh_test_folder("process");
    const fs::path marker = dir / "marker";
    const fs::path slow = dir / "slow.sh";
    // The second line would appear in the marker only if the script lived through its 30 seconds
    // of sleep.
    write_script(slow, "echo started > '" + marker.string() + "'\nsleep 30\necho finished >> '" + marker.string() +
                           "'\n");
    std::string error;
    int status = 0;
    std::thread compile([&] { status = run_compiler_process({slow.string()}, (dir / "slow.log").string(), &error); });
    // Cancelling before the script has started would test a different path, so the marker must be
    // there first.
    for (int i = 0; i < 5000 && read_text(marker).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    heal_cancel_compiles(true);
    compile.join();
    // The state outlasts the compile it stopped; it has to be cleared by hand before anything else
    // can compile.
    EXPECT_TRUE(heal_compiles_cancelled());
    heal_cancel_compiles(false);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(error, "compile abandoned at shut-down");
    EXPECT_EQ(read_text(marker), "started\n");
}

// A compile left to finish after shut-down still ends at its time limit,
// its whole process group with it, and leaves no finished library.
TEST(CompilerProcess, ACompileLeftToFinishKeepsItsTimeLimit) {
    const fs::path dir = test_support::fresh_test_folder("process");
    const fs::path hang = dir / "hang.sh", output = dir / "out.so", finished = dir / "out.so.done";
    // The script writes an output file before it hangs, so the file's presence alone must not
    // count as success. With exec the sleep takes over the shell's process id, the one the test
    // waits for.
    write_script(hang, "echo x > '" + output.string() + "'\nexec sleep 30\n");
    CompilerProcess process;
    std::string error;
    ASSERT_TRUE(start_compiler_process({hang.string()}, (dir / "hang.log").string(), &error, 1, process,
                                       output.string(), finished.string()))
        << error;
    const pid_t child = process.pid;
    heal_cancel_compiles(true);
    int status = 0;
    // While cancelled, the poll reports the process as dealt with, but the compiler keeps running
    // with its limit of 1 second.
    EXPECT_TRUE(poll_compiler_process(process, &status, &error));
    heal_cancel_compiles(false);
    EXPECT_EQ(error, "compile left to finish after shut-down");
    pid_t reaped = 0;
    // Waits about ten seconds at most. The sleep lasts 30, so a process that ends within this time
    // was ended by its limit.
    for (int i = 0; i < 1000 && reaped == 0; ++i) {
        reaped = ::waitpid(child, &status, WNOHANG);
        if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Clears up a group that outlived its limit, so that a failing test leaves no process behind.
    if (reaped == 0) ::kill(-child, SIGKILL);
    ASSERT_EQ(reaped, child);
    EXPECT_TRUE(WIFSIGNALED(status));
    bool group_gone = false;
    for (int i = 0; i < 500 && !group_gone; ++i) {
        // Signal 0 delivers nothing and only asks whether the group exists; the call fails once no
        // process is left in it.
        group_gone = ::kill(-child, 0) != 0;
        if (!group_gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(group_gone);
    EXPECT_FALSE(fs::exists(finished));
}

// A background compile runs 10 above the program's main thread, started
// from a thread at the program's priority or from one behind it already.
TEST(CompilerProcess, ABackgroundCompileRunsTenBehindTheProgram) {
    const fs::path dir = test_support::fresh_test_folder("process");
    const fs::path script = dir / "nice.sh", output = dir / "out.so", finished = dir / "out.so.done";
    // Field 19 of the stat file is the nice value. Splitting at spaces works because the script's
    // name, which is one of the fields before it, has none.
    write_script(script, "cut -d' ' -f19 /proc/$$/stat\necho x > '" + output.string() + "'\n");
    // The reference is the main thread's nice value, which need not be 0 when the tests themselves
    // run at low priority.
    const int program = ::getpriority(PRIO_PROCESS, ::getpid());
    for (const int behind : {0, 10}) {
        SCOPED_TRACE(behind);
        fs::remove(finished);
        const std::string log = (dir / ("nice" + std::to_string(behind) + ".log")).string();
        // On Linux the nice value belongs to a thread, so a separate one is slowed down here. The
        // main thread stays as it was, and an ordinary user could not raise it again.
        std::thread starter([&] {
            ::setpriority(PRIO_PROCESS, ::gettid(), program + behind);
            CompilerProcess process;
            std::string error;
            ASSERT_TRUE(start_compiler_process({script.string()}, log, &error, 30, process, output.string(),
                                               finished.string()))
                << error;
            int status = -1;
            while (!poll_compiler_process(process, &status, &error)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_EQ(status, 0) << error;
        });
        starter.join();
        // From a thread already 10 behind, the result is still 10 and not 20. The value is capped
        // at 19, the highest that Linux has.
        EXPECT_EQ(read_text(log), std::to_string(std::min(program + 10, 19)) + "\n");
        EXPECT_TRUE(fs::exists(finished));
    }
}

TEST(CompilerProcess, TheChildGetsOnePathTheStandardStreamsOnlyAndATimeLimit) {
    const fs::path dir = test_support::fresh_test_folder("process");
    const int stray = ::open((dir / "stray").c_str(), O_CREAT | O_WRONLY, 0600);  // inheritable
    ASSERT_GE(stray, 0);
    const fs::path script = dir / "env.sh";
    // Counts the PATH entries, prints PATH, and then reports only if something is wrong: if the
    // stray descriptor is open in the child, or if a line can be read from its standard input.
    write_script(script, "env | grep -c '^PATH='\necho \"$PATH\"\n[ -e /proc/$$/fd/" + std::to_string(stray) +
                             " ] && echo stray-open\nread line && echo stdin-had-data\necho warning >&2\nexit 0\n");
    const std::string log = (dir / "env.log").string();
    std::string error;
    EXPECT_EQ(run_compiler_process({script.string()}, log, &error), 0) << error;
    const char* path = std::getenv("PATH");
    // One PATH, with the compiler's own folder put in front of the inherited one. Neither of the
    // two complaints is there, and the line from stderr is in the same log as stdout.
    EXPECT_EQ(read_text(log), "1\n" + dir.string() + ":" + (path ? path : "") + "\nwarning\n");
    ::close(stray);

    const fs::path hang = dir / "hang.sh";
    write_script(hang, "exec sleep 30\n");
    // The last argument is the limit in seconds. Running into it gives -1, as a compiler that
    // cannot start does, and the error text tells them apart.
    EXPECT_EQ(run_compiler_process({hang.string()}, log, &error, 1), -1);
    EXPECT_EQ(error, "compiler timed out after 1 s");
}

TEST(CompilerBackends, CommandLinesInOrder) {
    setenv("TOLVANE_HEAL_CXX", "/opt/x/g++", 1);
    setenv("TOLVANE_HEAL_TCC", "/opt/y/tcc", 1);
    const std::vector<std::string> include = overlay_include_folders();
    ASSERT_EQ(include.size(), 1u);
    EXPECT_EQ(overlay_include_flags(), " -I\"" + include[0] + "\"");
    EXPECT_TRUE(fs::exists(include[0] + "/overlay_runtime_arm.h"));
    // The whole list is compared because order matters: -x c++ applies to the inputs after it, so
    // it stands before the source. The source comes last, which the script in the shared-compile
    // test above relies on.
    EXPECT_EQ(heal_compiler_argv(kHealBackendGcc, "/c/out.so.tmp", "/c/in.c"),
              (std::vector<std::string>{"/opt/x/g++", "-O1", "-foptimize-sibling-calls", "-std=gnu++17",
                                        "-fno-exceptions", "-fno-rtti", "-fPIC", "-shared", "-I" + include[0], "-o",
                                        "/c/out.so.tmp", "-x", "c++", "/c/in.c"}));
    EXPECT_EQ(heal_compiler_argv(kHealBackendTcc, "/c/out.so.tmp", "/c/in.c"),
              (std::vector<std::string>{"/opt/y/tcc", "-shared", "-I" + include[0], "-o", "/c/out.so.tmp", "/c/in.c"}));
    unsetenv("TOLVANE_HEAL_CXX");
    unsetenv("TOLVANE_HEAL_TCC");
    // The default compiler is the g++ of PATH, named absolutely.
    const std::string cxx = heal_compiler_path(kHealBackendGcc);
    EXPECT_EQ(cxx.front(), '/');
    EXPECT_EQ(fs::path(cxx).filename(), "g++");
}

TEST(CompilerBackends, ChoiceTable) {
    struct Case {
        const char* value;
        int backend;
    } cases[] = {{"gcc", kHealBackendGcc}, {"tcc", kHealBackendTcc}, {"auto-no-gcc", kHealBackendTcc},
                 // anything else is automatic: no tcc beside this program, g++ on PATH
                 {"GCC", kHealBackendGcc}, {"auto", kHealBackendGcc}, {"", kHealBackendGcc}};
    // Matching is exact, so the upper-case GCC is not the gcc choice but falls to the automatic
    // one, which gives the same answer here.
    for (const Case& c : cases) {
        setenv("TOLVANE_HEAL_BACKEND", c.value, 1);
        EXPECT_EQ(heal_choose_backend(), c.backend) << c.value;
    }
    unsetenv("TOLVANE_HEAL_BACKEND");
    EXPECT_EQ(heal_backend_name(kHealBackendTcc), std::string("tcc"));
    // A number that is no known back end is named gcc.
    EXPECT_EQ(heal_backend_name(5), std::string("gcc"));
}

TEST(CompilerBackends, PathProbeTakesEntriesUpTo479Characters) {
    const fs::path dir = test_support::fresh_test_folder("probe");
    // Builds a path of exactly the given length. A slash goes in at positions 200 and 400, because
    // file systems commonly limit a single name to 255 bytes and one long name could not be
    // created.
    auto folder_of_length = [&](size_t length) {
        std::string path = dir.string();
        while (path.size() < length) path += path.size() % 200 == 0 ? '/' : 'p';
        if (path.back() == '/') path.back() = 'p';
        return path;
    };
    const std::string fits = folder_of_length(479), too_long = folder_of_length(480);
    for (const std::string& f : {fits, too_long}) {
        fs::create_directories(f);
        // An empty file without execute permission is enough: the probe looks for the name and
        // does not run it.
        std::ofstream(f + "/clang") << "";
    }
    EXPECT_TRUE(heal_path_has_compiler(("/nowhere:" + fits).c_str()));
    // The folder and its clang both exist, so this entry is passed over for its length of 480
    // alone. The next check shows that the entries after it are still looked at.
    EXPECT_FALSE(heal_path_has_compiler(too_long.c_str()));
    EXPECT_TRUE(heal_path_has_compiler((too_long + ":" + fits).c_str()));
    // Here the folder that has the compiler is only the parent of an entry, which does not count.
    EXPECT_FALSE(heal_path_has_compiler((fits + "/x:/nowhere").c_str()));
    EXPECT_FALSE(heal_path_has_compiler(""));
    EXPECT_FALSE(heal_path_has_compiler(nullptr));
}

}  // namespace
