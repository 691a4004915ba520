// The replay writer's ring and disk thread: free space and size limits, a
// header split at the ring's end, refusal for room, records without their
// files, and the S and H lines the disk thread composes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/xxh64.hpp"
#include "diagnostics/replay_writer.hpp"
#include "fake_replay_host.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane::debug;
using fake_replay::read_bytes;
using fake_replay::read_lines;

// 33554431 is 2^25 - 1, one byte short of 32 MiB. A writer with nothing queued reports exactly
// this much, so the tests use it both as the size limit and as the sign of an empty ring.
constexpr uint64_t kMaxFree = 33554431;

// Waits until the disk thread performed everything queued.
void drain(const ReplayWriter& w) {
    // A record's bytes come back only once the disk thread has performed it, so full free space
    // means the work is done, not just fetched. The 5000 sleeps of at least 1 ms outlast the
    // longest delay set here, 1.5 s.
    for (int i = 0; i < 5000 && w.free_bytes() != kMaxFree; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(w.free_bytes(), kMaxFree);
}

std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

class Writer : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test_support::fresh_test_folder("writer"); }
    // The variable belongs to the whole process; left set, it would slow the writers of later
    // tests.
    void TearDown() override { unsetenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US"); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(Writer, RecordSizesAgainstTheRing) {
    auto w = ReplayWriter::create();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->free_bytes(), kMaxFree);
    // Text needs an open segment, and the drain gives the open record's bytes back, so the limit
    // is tested against an empty ring.
    ASSERT_TRUE(w->queue_open(path("s.replay"), "", {}, {}));
    drain(*w);
    // The largest record there is fills an empty ring.
    EXPECT_TRUE(w->queue_text(std::string(kMaxFree - 136, 'a')));
    // The text has 33554431 - 136 = 33554295 bytes; its 136-byte record header takes the rest.
    EXPECT_EQ(w->status(), 0);
    drain(*w);
    // One byte more can never fit: the writer refuses everything from then on.
    EXPECT_FALSE(w->queue_text(std::string(kMaxFree - 135, 'b')));
    EXPECT_EQ(w->status(), 2);
    EXPECT_EQ(w->status_text(), "invalid or oversized replay write");
    // Status 2 is final: even one byte that would fit easily is refused.
    EXPECT_FALSE(w->queue_text("c"));
    EXPECT_EQ(w->join(), "invalid or oversized replay write");
    EXPECT_EQ(fs::file_size(path("s.replay")), kMaxFree - 136);
}

TEST_F(Writer, FullRingRefusesUntilTheNextAcceptedRecord) {
    setenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US", "1500000", 1);
    auto w = ReplayWriter::create();
    ASSERT_TRUE(w->queue_open(path("s.replay"), "", {}, {}));
    // The open record must be gone first, or its bytes would spoil the exact counts below.
    drain(*w);
    ASSERT_TRUE(w->queue_hashes(1, nullptr, 0));  // holds the disk thread for 1.5 s
    // A record without slots is just its 136-byte header. Its bytes stay taken while the disk
    // thread is held, which keeps the following counts steady.
    EXPECT_EQ(w->free_bytes(), kMaxFree - 136);
    // A record that needs exactly the free space is taken; the ring is then full, not empty.
    EXPECT_TRUE(w->queue_text(std::string(kMaxFree - 136 - 136, 'x')));
    // 33554431 - 272 = 33554159 bytes of text and a 136-byte header need 33554295 bytes, exactly
    // what was free.
    EXPECT_EQ(w->free_bytes(), 0u);
    // Unlike an oversized record, this one would fit an emptier ring, so the refusal gives status
    // 1, which can clear, and not status 2.
    EXPECT_FALSE(w->queue_text("y"));
    EXPECT_EQ(w->status(), 1);
    EXPECT_EQ(w->status_text(), "replay disk writer fell behind; bounded queue full");
    drain(*w);
    EXPECT_EQ(w->status(), 1);  // until a record is accepted
    EXPECT_TRUE(w->queue_text("z"));
    EXPECT_EQ(w->status(), 0);
    EXPECT_FALSE(w->status_text());
    EXPECT_FALSE(w->join());
}

TEST_F(Writer, PendingRefusalIsNotAJoinFailure) {
    setenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US", "300000", 1);
    auto w = ReplayWriter::create();
    ASSERT_TRUE(w->queue_open(path("s.replay"), "", {}, {}));
    drain(*w);
    ASSERT_TRUE(w->queue_hashes(1, nullptr, 0));
    ASSERT_TRUE(w->queue_text(std::string(w->free_bytes() - 136, 'x')));
    EXPECT_FALSE(w->queue_text("y"));
    EXPECT_EQ(w->status(), 1);
    // Status 1 still stands here, yet join() gives no error: being refused for room is reported to
    // the caller at once and is not a failed write.
    EXPECT_FALSE(w->join());
}

TEST_F(Writer, HeaderSplitAtTheRingEndIsReassembled) {
    auto w = ReplayWriter::create();
    const std::string header = "TOLVANE-REPLAY 1\n";
    ASSERT_TRUE(w->queue_open(path("s.replay"), header, {}, {}));
    drain(*w);
    // The open record's size: header, then two strings and two counts.
    const uint64_t open_size = 136 + 4 + path("s.replay").size() + 4 + header.size() + 8;
    // The open record and the filler record together end at kReplayRingSize - 100: open_size + 136
    // + (kReplayRingSize - 100 - open_size - 136).
    const std::string filler(kReplayRingSize - 100 - open_size - 136, 'f');
    ASSERT_TRUE(w->queue_text(filler));
    drain(*w);
    // This record's header starts 100 bytes before the ring's end: 100 + 36.
    ASSERT_TRUE(w->queue_text("the split record\n"));
    // A record after the split one shows that reading goes on at the right place once the ring has
    // wrapped.
    ASSERT_TRUE(w->queue_hashes(7, nullptr, 0));
    ASSERT_TRUE(w->queue_close());
    EXPECT_FALSE(w->join());
    const std::string bytes = read_bytes(path("s.replay"));
    EXPECT_EQ(bytes.size(), header.size() + filler.size() + 17 + 4);
    // The last 21 bytes are the 17 of the text and the 4 of the H line, which without slots holds
    // only the number passed.
    EXPECT_EQ(bytes.substr(bytes.size() - 21), "the split record\nH 7\n");
}

// The queue calls themselves succeed, since a missing segment comes out only on the disk thread;
// it shows later as status 3. Each case gets its own writer because a failed one refuses further
// records.
TEST_F(Writer, RecordsThatNeedAnOpenSegmentFailTheWriter) {
    const uint8_t blob[4] = {1, 2, 3, 4};
    const ReplayHashSlot slot{blob, 4, false};
    const struct {
        const char* name;
        std::function<bool(ReplayWriter&)> queue;
    } cases[] = {
        {"checkpoint", [&](ReplayWriter& w) { return w.queue_checkpoint(blob, 4, 'C'); }},
        {"text", [](ReplayWriter& w) { return w.queue_text("I 1\n"); }},
        {"hashes", [&](ReplayWriter& w) { return w.queue_hashes(1, &slot, 1); }},
    };
    for (const auto& c : cases) {
        auto w = ReplayWriter::create();
        EXPECT_TRUE(c.queue(*w)) << c.name;
        for (int i = 0; i < 2000 && w->status() != 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(w->status(), 3) << c.name;
        EXPECT_FALSE(w->queue_close()) << c.name;
        EXPECT_EQ(w->join(), "replay file write failed") << c.name;
        // A second join() must repeat the error, not lose it.
        EXPECT_EQ(w->join(), "replay file write failed") << c.name;
    }
}

TEST_F(Writer, InvalidRecordsAndJoinedWriters) {
    ReplayHashSlot slots[13] = {};
    {
        auto w = ReplayWriter::create();
        EXPECT_FALSE(w->queue_hashes(1, slots, 13));
        EXPECT_EQ(w->status(), 2);
    }
    {
        auto w = ReplayWriter::create();
        EXPECT_FALSE(w->queue_checkpoint(nullptr, 5, 'C'));  // bytes without data
        EXPECT_EQ(w->status(), 2);
        EXPECT_EQ(w->free_bytes(), kMaxFree);  // nothing of it was published
    }
    auto w = ReplayWriter::create();
    // join() on a writer that never got a record finds no failure. Afterwards records are refused
    // but status stays 0: a joined writer is not a failed one.
    EXPECT_FALSE(w->join());
    EXPECT_FALSE(w->queue_text("x"));
    EXPECT_FALSE(w->queue_open(path("late.replay"), "", {}, {}));
    EXPECT_EQ(w->status(), 0);
    EXPECT_FALSE(fs::exists(path("late.replay")));
    // Thirteen slots are invalid even after the join.
    EXPECT_FALSE(w->queue_hashes(1, slots, 13));
    EXPECT_EQ(w->status(), 2);
}

TEST_F(Writer, CheckpointAndFingerprintLines) {
    const std::string blob10(10, 'a'), blob20(20, 'b');
    const std::string ram = "some RAM", save = "the save";
    std::ofstream(path("config.ini")) << "[Diagnostics]\n";
    auto w = ReplayWriter::create();
    // Each pair in the first list is a source and its target; a source that does not exist is
    // skipped without failing the segment. The second list pairs a text with the file it goes to.
    ASSERT_TRUE(w->queue_open(path("1.replay"), "HEADER\n",
                              {{path("config.ini"), path("1.replay.config.ini")}, {path("absent"), path("1.replay.sav")}},
                              {{"--window\n", path("1.replay.args.txt")}}));
    // Null data is accepted because the length is 0; null with 5 bytes is refused. An empty
    // checkpoint still gets its S line.
    ASSERT_TRUE(w->queue_checkpoint(nullptr, 0, 'C'));
    // An S line gives the offset in the state file, then the length. The empty checkpoint leaves
    // the offset at 0, these 10 bytes start at 0 and the next 20 start at 10.
    ASSERT_TRUE(w->queue_checkpoint(reinterpret_cast<const uint8_t*>(blob10.data()), 10, 'C'));
    ASSERT_TRUE(w->queue_checkpoint(reinterpret_cast<const uint8_t*>(blob20.data()), 20, 'R'));
    // An unchanged slot brings no bytes; the writer repeats the hash it remembers for that slot.
    // Nothing was hashed yet in this segment, so record 3 shows zeros.
    const ReplayHashSlot unchanged[2] = {{nullptr, 0, true}, {nullptr, 0, true}};
    ASSERT_TRUE(w->queue_hashes(3, unchanged, 2));
    const ReplayHashSlot changed[2] = {{reinterpret_cast<const uint8_t*>(ram.data()), ram.size(), false},
                                       {reinterpret_cast<const uint8_t*>(save.data()), save.size(), false}};
    ASSERT_TRUE(w->queue_hashes(4, changed, 2));
    // Slots are remembered one by one: slot 0 is hashed anew, slot 1 repeats its hash from record
    // 4.
    const ReplayHashSlot save_unchanged[2] = {changed[0], {nullptr, 0, true}};
    ASSERT_TRUE(w->queue_hashes(5, save_unchanged, 2));
    ASSERT_TRUE(w->queue_remove(path("never-there")));
    // The first segment gets no queue_close(); opening the second one ends it.
    ASSERT_TRUE(w->queue_open(path("2.replay"), "", {}, {}));
    ASSERT_TRUE(w->queue_checkpoint(reinterpret_cast<const uint8_t*>(blob10.data()), 10, 'C'));
    ASSERT_TRUE(w->queue_hashes(6, unchanged, 2));
    ASSERT_TRUE(w->queue_close());
    // The files are complete only after join(); until then records may still wait in the ring.
    ASSERT_FALSE(w->join());

    const std::string h_ram = hex(tolvane::xxh64_bytes(ram.data(), ram.size()));
    const std::string h_save = hex(tolvane::xxh64_bytes(save.data(), save.size()));
    const std::vector<std::string> one = read_lines(path("1.replay"));
    const std::vector<std::string> expected = {
        "HEADER",
        "S 0 0 b8cb396de59eab6a C",
        "S 0 10 " + hex(tolvane::xxh64_bytes(blob10.data(), 10)) + " C",
        "S 10 20 " + hex(tolvane::xxh64_bytes(blob20.data(), 20)) + " R",
        "H 3 0000000000000000 0000000000000000",
        "H 4 " + h_ram + " " + h_save,
        "H 5 " + h_ram + " " + h_save,
    };
    EXPECT_EQ(one, expected);
    EXPECT_EQ(read_bytes(path("1.replay.state")), blob10 + blob20);
    EXPECT_EQ(read_bytes(path("1.replay.config.ini")), "[Diagnostics]\n");
    EXPECT_EQ(read_bytes(path("1.replay.args.txt")), "--window\n");
    EXPECT_FALSE(fs::exists(path("1.replay.sav")));
    // A new segment starts its offsets and remembered hashes again.
    EXPECT_EQ(read_lines(path("2.replay")),
              (std::vector<std::string>{"S 0 10 " + hex(tolvane::xxh64_bytes(blob10.data(), 10)) + " C",
                                        "H 6 0000000000000000 0000000000000000"}));
}

TEST_F(Writer, AFullDiskLeavesNoIncompleteSegment) {
    // The second segment's file is a link to /dev/full: every write to it
    // fails for want of space. That segment's files go; the first stays whole.
    const std::string blob(64, 'c');
    std::ofstream(path("config.ini")) << "[Diagnostics]\n";
    fs::create_symlink("/dev/full", path("2.replay"));
    auto w = ReplayWriter::create();
    ASSERT_TRUE(w->queue_open(path("1.replay"), "HEADER 1\n", {}, {}));
    ASSERT_TRUE(w->queue_text("I 1\n"));
    ASSERT_TRUE(w->queue_open(path("2.replay"), "HEADER 2\n", {{path("config.ini"), path("2.replay.config.ini")}},
                              {{"--window\n", path("2.replay.args.txt")}}));
    ASSERT_TRUE(w->queue_checkpoint(reinterpret_cast<const uint8_t*>(blob.data()), blob.size(), 'C'));
    ASSERT_TRUE(w->queue_text("I 2\n"));
    EXPECT_EQ(w->join(), "replay file write failed");
    EXPECT_EQ(read_lines(path("1.replay")), (std::vector<std::string>{"HEADER 1", "I 1"}));
    // symlink_status looks at the link itself, so a link left behind is found whatever it points
    // to.
    for (const char* gone : {"2.replay", "2.replay.state", "2.replay.config.ini", "2.replay.args.txt"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(path(gone)))) << gone;
}

TEST_F(Writer, RemoveDeletesAFile) {
    std::ofstream(path("old.replay")) << "x";
    auto w = ReplayWriter::create();
    ASSERT_TRUE(w->queue_remove(path("old.replay")));
    // join() lets the disk thread finish what is queued, so the file is gone when it returns.
    // Removing needs no open segment.
    EXPECT_FALSE(w->join());
    EXPECT_FALSE(fs::exists(path("old.replay")));
}

TEST_F(Writer, TestDelaySlowsOnlyFingerprints) {
    setenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US", "50000", 1);
    auto w = ReplayWriter::create();
    ASSERT_TRUE(w->queue_open(path("s.replay"), "", {}, {}));
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t f = 0; f < 4; ++f) ASSERT_TRUE(w->queue_hashes(f, nullptr, 0));
    EXPECT_FALSE(w->join());
    // Four records at 50 ms each make 200 ms. Only a lower bound is checked, so a busy machine
    // cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST(CopyFileChunks, CopiesWholeFilesAndSkipsMissingOnes) {
    const fs::path dir = test_support::fresh_test_folder("copy_chunks");
    std::string content(20000, '\0');
    // The cast keeps the low 8 bits: i = 20 gives 260, stored as 4. Since 13 is odd, each of the
    // 256 byte values occurs, null and newline among them.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 13);
    std::ofstream(dir / "src", std::ios::binary) << content;
    EXPECT_TRUE(copy_file_chunks((dir / "src").string(), (dir / "dst").string()));
    EXPECT_EQ(read_bytes(dir / "dst"), content);
    EXPECT_TRUE(copy_file_chunks((dir / "missing").string(), (dir / "dst2").string()));
    EXPECT_FALSE(fs::exists(dir / "dst2"));
    EXPECT_FALSE(copy_file_chunks((dir / "src").string(), (dir / "no-folder" / "dst").string()));
    EXPECT_FALSE(copy_file_chunks(dir.string(), (dir / "dst3").string()));  // a folder reads with an error

    std::vector<uint8_t> buffer;
    append_length_prefixed(buffer, "abc");
    // The length comes first as four bytes, low byte first, and no terminating null follows the
    // text.
    EXPECT_EQ(buffer, (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));
}

} // namespace
