// The program's loopback debug server, driven by a small python3 client
// (debug_client.py) as a test tool would drive it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/json.hpp"
#include "mods/mod_service_table.hpp"
#include "mods/mod_state_file.hpp"
#include "support/free_port.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"
#include "support/text_lines.hpp"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;
using tolvane::JsonValue;

// A file that cannot be opened gives an empty string instead of an error, which lets start() poll
// out.txt before the program has created it.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using test_support::free_port;

// A syntax error is recorded as a test failure with the parser's message and the first 200
// characters, but the caller still gets a value back. EXPECT is needed here because gtest's ASSERT
// macros return without a value and so work only in void functions.
JsonValue parse(const std::string& text) {
    tolvane::JsonParser parser(text);
    JsonValue value;
    EXPECT_TRUE(parser.parse_value(value, 0)) << parser.error << " in " << text.substr(0, 200);
    return value;
}

// The string member of one reply line.
std::string member(const std::string& reply, const char* key) {
    // Scalars come back as text so that tests can compare them with string literals: true becomes
    // "true" and 5 becomes "5". A missing member or one of another kind yields a bracketed marker,
    // so a comparison fails with a readable message rather than on a null pointer.
    const JsonValue v = parse(reply);
    const JsonValue* m = v.find(key);
    if (!m) return "<none>";
    if (m->kind == tolvane::kJsonString) return m->string;
    if (m->kind == tolvane::kJsonBool) return m->boolean ? "true" : "false";
    // The cast drops any fraction and suits whole, non-negative numbers, which keeps
    // std::to_string from adding decimals.
    if (m->kind == tolvane::kJsonNumber) return std::to_string(uint64_t(m->number));
    return "<other>";
}

// The fields are pasted in as ready-made JSON without escaping, so string values need their own
// quotes. request("run_frames", "\"n\":5") gives {"cmd":"run_frames","n":5}.
std::string request(const std::string& cmd, const std::string& fields = "") {
    return "{\"cmd\":\"" + cmd + "\"" + (fields.empty() ? "" : "," + fields) + "}";
}

// One element of the script array that client() writes for debug_client.py, held as finished JSON
// text.
struct Step {
    std::string json;
};
// The protocol line is itself often JSON, so it is escaped to become a string inside the script:
// the line {"cmd":"step"} is stored with a backslash before each of its quotes.
Step send(const std::string& line) {
    std::string s = "{\"send\":\"";
    tolvane::json_append_escaped(s, line);
    return {s + "\"}"};
}
// For steps the helpers do not cover, such as pipeline or flood. The text goes into the script as
// it stands and must already be one valid JSON value.
Step raw(const std::string& json) { return {json}; }
// A running worker that makes no progress parks itself after a while; how
// long depends on the machine's load, so the client asks until it has.
Step parked() {
    std::string s = "{\"until\":\"";
    tolvane::json_append_escaped(s, request("run_status"));
    // After the C++ and JSON escapes are undone, the two texts looked for are "run":"paused" and
    // "parked":true, with their quotes. They depend on the server writing its replies without
    // spaces.
    return {s + "\",\"has\":[\"\\\"run\\\":\\\"paused\\\"\",\"\\\"parked\\\":true\"],\"within\":60}"};
}
// Takes the same protocol line as send(), under another script key; the tests look at no reply for
// such a step.
Step abandon(const std::string& line) {
    std::string s = "{\"abandon\":\"";
    tolvane::json_append_escaped(s, line);
    return {s + "\"}"};
}

// Each test gets its own folder, program copy and port from SetUp. A test calls start(), talks
// through client() or replies(), and ends with wait_exit(), usually after a quit request. The
// methods share pid_: it is positive while a child is still to be reaped and -1 otherwise, which
// is how TearDown knows whether anything is left to kill.
class DebugServerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("debugserver");
        program_ = test_support::private_program_copy(HARROWFEN_PROGRAM, dir_);
        bios_ = test_support::guest_bios_path();
        // Skipping in SetUp also keeps the test body from running, so args() never dereferences an
        // empty bios_. TearDown still runs, and finds pid_ at -1.
        if (!bios_) GTEST_SKIP() << "guest BIOS not built";
        port_ = free_port();
        // A test runner may ignore SIGPIPE, and the program would inherit
        // that: it must survive a vanished client on its own.
        ::signal(SIGPIPE, SIG_DFL);
    }
    void TearDown() override {
        // Reached with a live child when a test stopped early or a wait timed out. start() and
        // wait_exit() set pid_ to -1 once they have reaped the child, so a process id that may
        // since have been reused is not signalled.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    fs::path image(const char* stem) { return test_support::copy_guest_image(stem, dir_); }

    // The checksum is computed from the file at the time of the call, so a test that builds or
    // alters an image must finish writing it before calling this.
    std::vector<std::string> args(const fs::path& rom, std::vector<std::string> extra = {}) const {
        std::vector<std::string> a = {"--tcp", std::to_string(port_), "--bios", bios_->string(), "--bios-hle",
                                      "--rom", rom.string(), "--rom-sha1", test_support::file_sha1(rom)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    // Starts the program and waits for its listening line.
    bool start(const std::vector<std::string>& a, const Env& env = {}) {
        pid_ = test_support::start_program(program_.string(), a, env, dir_, (dir_ / "out.txt").string(),
                                           (dir_ / "err.txt").string());
        // The newline is part of the text searched for: without it port 4000 would also match a
        // line for port 40001, and a half-written line could match too.
        const std::string line = "native: tcp_debug_server listening on 127.0.0.1:" + std::to_string(port_) + "\n";
        // 600 polls 50 ms apart, so about 30 seconds.
        for (int i = 0; i < 600; ++i) {
            if (slurp(dir_ / "out.txt").find(line) != std::string::npos) return true;
            // A child that ended before listening is reaped here. Its status stays in status_,
            // where a later wait_exit() finds it.
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Timed out with the child still running: pid_ is kept so that TearDown can kill it.
        return false;
    }

    // The program's exit code, or -1 when it has not ended within the time.
    int wait_exit(int seconds = 60) {
        // Twenty polls of 50 ms make a second, so the default of 60 allows 1,200 polls.
        for (int i = 0; i < seconds * 20; ++i) {
            // start() has already reaped the child, and waiting for it again would fail, so the
            // answer comes from the saved status.
            if (pid_ < 0) return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                // Death by a signal is reported as 128 plus its number, as shells do: SIGKILL, 9,
                // gives 137. A test expecting 0 therefore also rules out a crash.
                return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // Runs the client over the steps; one result per step.
    std::vector<JsonValue> client(const std::vector<Step>& steps) {
        std::string script = "[";
        for (size_t i = 0; i < steps.size(); ++i) script += (i ? "," : "") + steps[i].json;
        script += "]";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the client process opens it.
        std::ofstream(dir_ / "script.json") << script;
        const test_support::ProgramResult r =
            test_support::run_program("/usr/bin/python3", {HARROWFEN_DEBUG_CLIENT, std::to_string(port_),
                                                           (dir_ / "script.json").string()});
        // These checks do not stop the test. If the client failed, the list returned may be short,
        // which is why callers that index far into it assert its size first.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const JsonValue all = parse(r.out);
        EXPECT_EQ(all.items.size(), steps.size()) << r.out.substr(0, 400);
        return all.items;
    }
    std::vector<std::string> replies(const std::vector<std::string>& lines) {
        std::vector<Step> steps;
        for (const std::string& l : lines) steps.push_back(send(l));
        std::vector<std::string> out;
        for (const JsonValue& v : client(steps)) out.push_back(v.kind == tolvane::kJsonString ? v.string : "<none>");
        return out;
    }
    // Both logs are read afresh at each call, so they show what the program has written up to that
    // moment.
    std::string err() const { return slurp(dir_ / "err.txt"); }
    std::string out() const { return slurp(dir_ / "out.txt"); }

    fs::path dir_;
    fs::path program_;
    // Empty when the guest BIOS has not been built.
    std::optional<fs::path> bios_;
    // Read by args(), start() and client(), so a test that wants another port sets it before
    // calling any of them.
    int port_ = 0;
    int pid_ = -1;
    // The raw wait status of the last child reaped, meaningful once pid_ has gone back to -1 after
    // a start.
    int status_ = 0;
};

// "0100007F:PORT" in /proc/net/tcp with state 0A (listening), and no other
// local address on that port.
bool listens_on_loopback_only(int port) {
    std::ifstream in("/proc/net/tcp");
    char hex[8];
    // The kernel's table shows ports as four upper-case hex digits: 8080 appears as 1F90.
    std::snprintf(hex, sizeof hex, "%04X", unsigned(port));
    bool loopback = false, other = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // An address field is eight hex digits, a colon and four more, 13 characters, so the port
        // begins at index 9. The table's heading line drops out here too, because its fourth word
        // is not 0A.
        if (state != "0A" || local.size() < 13 || local.substr(9) != hex) continue;
        (local.substr(0, 8) == "0100007F" ? loopback : other) = true;
    }
    // No listener at all also gives false, so this proves both that the port is open and where.
    return loopback && !other;
}

// One connection carries the bare word form, the JSON form and several lines in one send. The save
// file is examined only after the exit, since flushing it on quit is part of what is tested.
TEST_F(DebugServerProgram, ListensOnLoopbackAnswersEachLineFormAndQuitsWithTheSaveFlushed) {
    const fs::path rom = image("save_sram");
    ASSERT_TRUE(start(args(rom))) << err();
    EXPECT_TRUE(listens_on_loopback_only(port_));
    const std::string pong = "{\"ok\":true,\"who\":\"tolvane_native\"}";
    const std::string unknown = "{\"ok\":false,\"error\":\"unknown command\"}";
    // A trailing carriage return is accepted, while a trailing space makes the word unknown and an
    // empty line is answered like an unknown command. The last step sends quit and ping together
    // to see where the server stops answering.
    const std::vector<JsonValue> r = client({
        send("ping"),
        send("{\"cmd\":\"ping\"}\r"),
        send("ping "),
        send(""),
        raw("{\"pipeline\":[\"{\\\"cmd\\\":\\\"ping\\\"}\",\"{\\\"cmd\\\":\\\"frame\\\"}\",\"{\\\"cmd\\\":\\\"nope\\\"}\"]}"),
        send(request("run_frames", "\"n\":5")),
        raw("{\"until_closed\":\"{\\\"cmd\\\":\\\"quit\\\"}\\n{\\\"cmd\\\":\\\"ping\\\"}\\n\"}"),
    });
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0].string, pong);
    EXPECT_EQ(r[1].string, pong);
    EXPECT_EQ(r[2].string, unknown);
    EXPECT_EQ(r[3].string, unknown);
    // Three lines sent together get three replies in the same order. The frame is still 0 because
    // the guest does not run until asked.
    ASSERT_EQ(r[4].items.size(), 3u);
    EXPECT_EQ(r[4].items[0].string, pong);
    EXPECT_EQ(r[4].items[1].string, "{\"ok\":true,\"frame\":0}");
    EXPECT_EQ(r[4].items[2].string, unknown);
    EXPECT_EQ(member(r[5].string, "frames"), "5");
    // quit is answered; the ping behind it in the same send is not.
    ASSERT_EQ(r[6].items.size(), 1u);
    EXPECT_EQ(r[6].items[0].string, "{\"ok\":true,\"bye\":true}");
    EXPECT_EQ(wait_exit(), 0) << err();
    const std::string save = slurp(fs::path(rom).replace_extension(".sav"));
    // 32 KiB, so 0x7FFF below is the last byte, and checking it shows the file was written to its
    // end.
    ASSERT_EQ(save.size(), 32768u);
    EXPECT_EQ(uint8_t(save[1]), 10);
    EXPECT_EQ(uint8_t(save[0x7FFF]), 0x5A);
}

// SIGTERM ends a --tcp session as "quit" does, while a client is connected
// and idle: the server stops, and the battery save is flushed.
TEST_F(DebugServerProgram, AStopSignalEndsTheSessionWithTheSaveFlushed) {
    const fs::path rom = image("save_sram");
    ASSERT_TRUE(start(args(rom))) << err();
    // A plain socket is used instead of the python client because the connection has to stay open
    // and idle while the signal is sent.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The server works on lines, so the newline is what completes the request.
    const std::string line = request("run_frames", "\"n\":5") + "\n";
    ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    // Reading one byte at a time up to the newline leaves nothing of the reply in the socket. The
    // recv after the signal can then return 0 only for a closed connection.
    std::string reply;
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
    EXPECT_EQ(member(reply, "frames"), "5");
    ::kill(pid_, SIGTERM);
    // Exit code 0 shows that the program handled SIGTERM: had the signal killed it, wait_exit()
    // would return 128 + 15 = 143.
    EXPECT_EQ(wait_exit(10), 0) << err();
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0) << "the server closed the connection";
    ::close(fd);
    const std::string save = slurp(fs::path(rom).replace_extension(".sav"));
    ASSERT_EQ(save.size(), 32768u);
    EXPECT_EQ(uint8_t(save[0x7FFF]), 0x5A);
}

// The test itself occupies the port first, on the same loopback address, so the program's bind
// must fail.
TEST_F(DebugServerProgram, APortInUseEndsWithExitOne) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    const fs::path rom = image("vblank_wait");
    // start() returns false as soon as it sees the child exit, and reaps it. The wait_exit() below
    // then reads the stored status.
    EXPECT_FALSE(start(args(rom)));
    ::close(fd);
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_NE(err().find("tcp_debug_server: bind 127.0.0.1:" + std::to_string(port_) + " failed\n"),
              std::string::npos)
        << err();
}

// Checks in one session that an overlong line costs a client just its connection, and that clients
// leaving in the middle of a large reply do not bring the server down. The pings in between show
// it still serving.
TEST_F(DebugServerProgram, LongLinesHugeRepliesAndAbandonedClientsLeaveTheServerServing) {
    // A 4 MiB image: its read_rom reply is 8 MiB of hex digits.
    const fs::path small = image("vblank_wait");
    std::string bytes = slurp(small);
    // Zero padding up to 4,194,304 bytes leaves the small image's own code in place at the start.
    // args() is called after the write, so the checksum passed is that of the padded file.
    bytes.resize(4u << 20, '\0');
    const fs::path rom = dir_ / "big.gba";
    std::ofstream(rom, std::ios::binary) << bytes;
    ASSERT_TRUE(start(args(rom))) << err();
    const std::string whole = request("read_rom", "\"addr\":0,\"len\":4194304");
    // The flood ends with its connection closed, so a reconnect has to come before the next send.
    // The same large read is first received whole and then abandoned twice, with a ping
    // afterwards.
    const std::vector<JsonValue> r = client({
        raw("{\"flood\":300000}"),
        raw("{\"reconnect\":true}"),
        send("ping"),
        send(whole),
        abandon(whole),
        abandon(whole),
        send("ping"),
        send(request("quit")),
    });
    ASSERT_EQ(r.size(), 8u);
    const JsonValue* flood_reply = r[0].find("reply");
    ASSERT_NE(flood_reply, nullptr);
    EXPECT_EQ(flood_reply->string, "{\"ok\":false,\"error\":\"line too long\"}");
    EXPECT_TRUE(r[0].find("closed")->boolean);
    EXPECT_EQ(member(r[2].string, "who"), "tolvane_native");
    const std::string data = member(r[3].string, "data");
    // Two hex digits a byte: 4 MiB of ROM become 8,388,608 characters.
    ASSERT_EQ(data.size(), size_t(8u << 20));
    std::string expected_head;
    // Comparing the first eight bytes, as 16 lower-case digits, is enough to show that the data
    // starts at ROM address 0 and that the digits are in order.
    for (int i = 0; i < 8; ++i) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", unsigned(uint8_t(bytes[size_t(i)])));
        expected_head += h;
    }
    EXPECT_EQ(data.substr(0, 16), expected_head);
    EXPECT_EQ(member(r[6].string, "who"), "tolvane_native");
    EXPECT_EQ(wait_exit(), 0) << err();
}

// Covers the session's run states: parked at the start, stepped, running, paused, and held at a
// break pc. It then saves and loads a state in the same session.
TEST_F(DebugServerProgram, RunControlParksStepsAndResumes) {
    const fs::path rom = image("save_sram");
    ASSERT_TRUE(start(args(rom))) << err();
    std::vector<std::string> r = replies({
        request("run_status"),
        request("step"),
        request("run_status"),
        request("continue"),
        request("pause"),
        request("run_frames", "\"n\":3"),
        request("registers"),
    });
    // Before any command the worker is already parked at the cartridge entry point, 0x08000000, so
    // a client can inspect the guest before its first instruction.
    EXPECT_EQ(member(r[0], "run"), "paused");
    EXPECT_EQ(member(r[0], "parked"), "true");
    EXPECT_EQ(member(r[0], "pc"), "0x08000000");
    EXPECT_EQ(member(r[1], "ok"), "true");
    EXPECT_EQ(member(r[2], "run"), "paused");
    // One step ends after one VBlank start.
    EXPECT_EQ(member(r[2], "vblank_starts"), "1");
    EXPECT_EQ(r[3], "{\"ok\":true,\"run\":\"running\"}");
    EXPECT_EQ(member(r[4], "run"), "paused");
    // The reply to pause already reports the worker as parked, so a client may send run_frames
    // next without polling.
    EXPECT_EQ(member(r[4], "parked"), "true");
    EXPECT_EQ(member(r[5], "ok"), "true");

    // Held at the spin loop's pc the guest makes no progress: a step spends
    // its budget, and a running worker parks itself.
    const std::string spin_pc = member(r[6], "r15");
    // The order matters: the break pc has to be cleared before the step and frames that are
    // expected to advance. The state is saved before the four extra frames, so that the load has
    // something to undo.
    const std::vector<JsonValue> held = client({
        send(request("set_break_pc", "\"value\":" + spin_pc)),
        send(request("step")),
        send(request("continue")),
        parked(),
        send(request("run_status")),
        send(request("set_break_pc", "\"value\":0")),
        send(request("step")),
        send(request("savestate_save", "\"path\":\"a.state\"")),
        send(request("run_frames", "\"n\":4")),
        send(request("state_hash")),
        send(request("savestate_load", "\"path\":\"a.state\"")),
        send(request("state_hash")),
        send(request("savestate_save", "\"path\":\"../outside.state\"")),
        send(request("quit")),
    });
    ASSERT_EQ(held.size(), 14u);
    // The expected text borrows the reply's own frame number, so the check fixes ok as false and
    // the exact shape of the reply without depending on which frame it was.
    EXPECT_EQ(held[1].string, "{\"ok\":false,\"frame\":" + member(held[1].string, "frame") + "}");
    EXPECT_EQ(member(held[4].string, "run"), "paused");
    EXPECT_EQ(member(held[4].string, "parked"), "true");
    EXPECT_EQ(member(held[6].string, "ok"), "true");
    EXPECT_EQ(held[7].string, "{\"ok\":true,\"saved\":\"a.state\"}");
    EXPECT_TRUE(fs::exists(dir_ / "a.state"));
    EXPECT_NE(member(held[9].string, "cycles"), "0");
    EXPECT_EQ(member(held[10].string, "ok"), "true");
    // Straight after a load the cycle count reads 0, although the state was saved after frames had
    // already run.
    EXPECT_EQ(member(held[11].string, "cycles"), "0");
    EXPECT_EQ(member(held[12].string, "error"), "path must name a file inside the state folder");
    // The refused name would have landed one level above the test's folder, so that is where the
    // check looks.
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "outside.state"));
    EXPECT_EQ(wait_exit(), 0) << err();
}

// A frame limit on the command line does not make the worker run to it: a
// guest that never halts still moves one frame a step. The counters count the
// guest's SWIs and the VBlank interrupts it was sent.
TEST_F(DebugServerProgram, AFrameLimitLeavesSteppingToTheClientAndCountersCount) {
    const fs::path spin = image("hello_loop");
    // The limit of 100 is far above the two steps taken. A worker that ran on to it would show a
    // much higher count than 1 after the first step.
    ASSERT_TRUE(start(args(spin, {"--frames", "100"}))) << err();
    std::vector<std::string> r = replies({request("step"), request("run_status"), request("step"),
                                          request("run_status"), request("quit")});
    EXPECT_EQ(member(r[0], "ok"), "true");
    EXPECT_EQ(member(r[1], "vblank_starts"), "1") << r[1];
    EXPECT_EQ(member(r[2], "ok"), "true");
    EXPECT_EQ(member(r[3], "vblank_starts"), "2") << r[3];
    EXPECT_EQ(wait_exit(), 0) << err();
    EXPECT_EQ(err().find("headless present-in-place ON"), std::string::npos) << err();

    // The guest waits in VBlankIntrWait once a frame with the VBlank
    // interrupt on from the start: three frames, three interrupts and about
    // as many waits.
    port_ = free_port();
    // A second program is started in the same test: the first has been reaped by wait_exit(), and
    // the new port is set before args() reads it.
    const fs::path waits = image("vblank_wait");
    ASSERT_TRUE(start(args(waits))) << err();
    r = replies({request("step"), request("step"), request("step"), request("counters"), request("quit")});
    EXPECT_EQ(member(r[3], "vblank_irqs_raised"), "3") << r[3];
    const uint64_t swis = std::stoull(member(r[3], "swi_entries"));
    EXPECT_GE(swis, 3u) << r[3];
    EXPECT_LE(swis, 4u) << r[3];
    EXPECT_EQ(wait_exit(), 0) << err();
}

// Names of the state folder (here the ROM's) that would write outside it
// through a symbolic link, name the folder itself, or read a FIFO are
// refused with the reason, and the server goes on serving.
TEST_F(DebugServerProgram, StateNamesMustResolveToRegularFilesInsideTheFolder) {
    const fs::path rom = image("save_sram");
    const fs::path outside = test_support::fresh_test_folder("debugserver_outside");
    // Neither target exists, so a save that followed one of these links would create a file in the
    // outside folder, which the test later expects to be empty. The third link leads to the folder
    // itself, to try a path that leaves through a directory.
    fs::create_symlink(outside / "escaped.state", dir_ / "escape.state");
    fs::create_symlink(outside / "escaped.ring", dir_ / "escape.ring");
    fs::create_symlink(outside, dir_ / "elsewhere");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a load
    // that simply opened it would hang.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.state").c_str(), 0600), 0);
    // With the trace on, the fp_save near the end has instructions to write; its count is expected
    // not to be 0.
    ASSERT_TRUE(start(args(rom), {{"TOLVANE_INSN_TRACE", "1"}})) << err();
    const std::vector<std::string> r = replies({
        request("run_frames", "\"n\":2"),
        request("savestate_save", "\"path\":\"escape.state\""),
        request("savestate_save", "\"path\":\"elsewhere/x.state\""),
        request("savestate_save", "\"path\":\".\""),
        request("savestate_load", "\"path\":\"pipe.state\""),
        request("fp_save", "\"path\":\"escape.ring\""),
        request("fp_save", "\"path\":\"../x.ring\""),
        request("fp_save", "\"path\":\"own.ring\""),
        request("quit"),
    });
    ASSERT_EQ(r.size(), 9u);
    const std::string outside_text = "path must name a regular file inside the state folder";
    const std::string name_text = "path must name a file inside the state folder";
    // Two reasons are told apart. These four names look fine as text but lead through a link or to
    // a FIFO, so refusing them takes a look at the file system. The two below, "." and
    // "../x.ring", are refused for the name itself.
    for (size_t i : {1u, 2u, 4u, 5u}) EXPECT_EQ(r[i], "{\"ok\":false,\"error\":\"" + outside_text + "\"}") << i;
    for (size_t i : {3u, 6u}) EXPECT_EQ(r[i], "{\"ok\":false,\"error\":\"" + name_text + "\"}") << i;
    EXPECT_EQ(member(r[7], "ok"), "true");
    EXPECT_NE(member(r[7], "count"), "0");
    // A plain name in the same folder still works, so the refusals are not a blanket one.
    EXPECT_TRUE(fs::is_regular_file(dir_ / "own.ring"));
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing written through the links";
    // "..tmp" is the requested name "." with ".tmp" added, so this checks that the refused save
    // left no temporary file of that name behind.
    EXPECT_FALSE(fs::exists(dir_ / "..tmp"));
    EXPECT_EQ(wait_exit(), 0) << err();
}

// The worker is held inside a frame for 7 seconds by a test setting, so the server has to answer
// while the guest cannot be stopped between frames.
TEST_F(DebugServerProgram, AWorkerThatCannotParkRefusesStatesAndSingleSteps) {
    const fs::path rom = image("vblank_wait");
    ASSERT_TRUE(start(args(rom), {{"TOLVANE_TEST_WORKER_HOLD_MS", "7000"}})) << err();
    // The escaped bytes are the UTF-8 form of a long dash; the reply is compared byte for byte.
    const std::string not_parked = "core not parked (running/wedged) \xE2\x80\x94 pause first";
    ASSERT_EQ(member(replies({request("continue")})[0], "ok"), "true");
    // The requests below must meet the worker inside its held frame, not
    // still parked from before the continue.
    for (int tries = 0; tries < 200; ++tries) {
        // Each try is a new client run and so a new connection; the worker's state carries over
        // from one to the next.
        if (member(replies({request("run_status")})[0], "parked") == "false") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // All five go in one client run, so that they arrive within the 7 seconds of the hold.
    const std::vector<std::string> r = replies({
        request("run_status"),
        request("savestate_save", "\"path\":\"b.state\""),
        request("step_inst"),
        request("savestate_load", "\"path\":\"b.state\""),
        request("quit"),
    });
    EXPECT_EQ(member(r[0], "parked"), "false");
    EXPECT_EQ(member(r[1], "error"), not_parked);
    EXPECT_EQ(member(r[2], "error"), not_parked);
    // No b.state exists, since the save was refused, and yet the load names the worker as the
    // reason: the parked check comes before any complaint about the file.
    EXPECT_EQ(member(r[3], "error"), not_parked);
    EXPECT_FALSE(fs::exists(dir_ / "b.state"));
    EXPECT_EQ(wait_exit(), 0) << err();
}

// A break pc on the guest's spin loop keeps frames from completing. The quit follows the continue
// at once, without waiting for the worker to park, and must still end the program with code 0.
TEST_F(DebugServerProgram, QuitWhileFramesNeverEndStillExits) {
    const fs::path rom = image("save_sram");
    ASSERT_TRUE(start(args(rom))) << err();
    // Two frames take the guest into its spin loop, and r15 then gives an address it keeps coming
    // back to.
    const std::vector<std::string> first = replies({request("run_frames", "\"n\":2"), request("registers")});
    const std::vector<std::string> r = replies({
        request("set_break_pc", "\"value\":" + member(first[1], "r15")),
        request("continue"),
        request("quit"),
    });
    EXPECT_EQ(r[2], "{\"ok\":true,\"bye\":true}");
    EXPECT_EQ(wait_exit(), 0) << err();
}

// The instruction ring in its file form: "GFP1", the record size, the count.
struct RingFile {
    std::string magic;
    uint32_t record_size = 0;
    uint64_t count = 0;
    // Length of the whole file, header included, to be checked against the record count.
    uint64_t size = 0;
};
RingFile ring_file(const fs::path& path) {
    const std::string bytes = slurp(path);
    RingFile r;
    r.size = bytes.size();
    // The header takes 16 bytes: magic at 0, record size at 4, count at 8. A shorter file keeps
    // the empty magic and zero counts, so the caller's magic check fails instead of reading past
    // the end.
    if (bytes.size() < 16) return r;
    r.magic = bytes.substr(0, 4);
    std::memcpy(&r.record_size, bytes.data() + 4, 4);
    std::memcpy(&r.count, bytes.data() + 8, 8);
    return r;
}

// Setting the break pc arms one dump, the first hold uses it up, and later holds stay silent until
// it is set again. The test follows this through both the log lines and the presence of the ring
// file.
TEST_F(DebugServerProgram, AHeldBreakPcDumpsTheInstructionRingOncePerArming) {
    const fs::path rom = image("save_sram");
    const fs::path ring = dir_ / "break.gfp";
    ASSERT_TRUE(start(args(rom), {{"TOLVANE_INSN_TRACE", "1"}, {"TOLVANE_BREAK_FP", ring.string()}})) << err();
    const std::vector<std::string> first = replies({request("run_frames", "\"n\":2"), request("registers")});
    const std::string pc = member(first[1], "r15");
    char hex[16];
    // The log prints the address as 0x and eight upper-case digits, while the registers reply gave
    // it in decimal, so it is converted before building the expected line.
    std::snprintf(hex, sizeof hex, "0x%08X", unsigned(std::stoul(pc)));
    // Stops at the opening bracket, before the record count, so it matches a dump of any length
    // when dumps are counted.
    const std::string dumped = std::string("runtime_break: pc=") + hex + " \xE2\x80\x94 instruction ring dumped to " +
                               ring.string() + " (";

    // A step held at the break pc returns there two million times.
    std::vector<std::string> r = replies({request("set_break_pc", "\"value\":" + pc), request("step")});
    EXPECT_EQ(member(r[1], "ok"), "false");
    EXPECT_EQ(test_support::count_text(err(), dumped), 1u) << err();
    const RingFile dump = ring_file(ring);
    EXPECT_EQ(dump.magic, "GFP1");
    EXPECT_EQ(dump.record_size, 80u);
    EXPECT_GT(dump.count, 0u);
    // The 16-byte header and 80 bytes a record must account for the whole file: a count of 3 would
    // mean 256 bytes.
    EXPECT_EQ(dump.size, 16 + 80 * dump.count);
    EXPECT_EQ(test_support::count_text(err(), dumped + std::to_string(dump.count) + " records)\n"), 1u) << err();

    // Held on by a running worker and another step: nothing is written again.
    fs::remove(ring);
    const std::vector<JsonValue> held =
        client({send(request("continue")), parked(), send(request("run_status")), send(request("step"))});
    ASSERT_EQ(held.size(), 4u);
    EXPECT_EQ(member(held[2].string, "parked"), "true");
    EXPECT_EQ(member(held[3].string, "ok"), "false");
    EXPECT_FALSE(fs::exists(ring));
    EXPECT_EQ(test_support::count_text(err(), dumped), 1u) << err();

    // Storing the break pc again arms one more dump; clearing it lets the
    // guest run on.
    r = replies({request("set_break_pc", "\"value\":" + pc), request("step"), request("step"),
                 request("set_break_pc", "\"value\":0"), request("step"), request("quit")});
    EXPECT_EQ(member(r[1], "ok"), "false");
    EXPECT_EQ(member(r[4], "ok"), "true");
    EXPECT_TRUE(fs::exists(ring));
    EXPECT_EQ(test_support::count_text(err(), dumped), 2u) << err();
    EXPECT_EQ(wait_exit(), 0) << err();
}

// Hex digits back to bytes.
std::vector<uint8_t> unhex(const std::string& hex) {
    // Either letter case is accepted: "a1" and "A1" both give 161. The size is halved rounding
    // down, so a single digit left at the end would be ignored.
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

// The picture is checked by two routes, the screenshot reply and the PNG written through
// --dump-png, which must hold the same pixels.
TEST_F(DebugServerProgram, HashesPicturesAndMemoryRoundTrips) {
    const fs::path rom = image("demo_bars");
    ASSERT_TRUE(start(args(rom, {"--dump-png", (dir_ / "final.png").string()}))) << err();
    // Address 33554448 is 0x02000010, 16 bytes into EWRAM, so the read at offset 16 returns what
    // was just written. The hex is sent in mixed case and comes back in lower case.
    const std::vector<std::string> r = replies({
        request("state_hash"),
        request("run_frames", "\"n\":20"),
        request("screenshot"),
        request("write_mem", "\"addr\":33554448,\"hex\":\"00a1B2ff\""),
        request("read_ewram", "\"addr\":16,\"len\":4"),
        request("mod_cheats"),
        request("quit"),
    });
    // Nothing has run: every memory holds zeros and the clock stands at 0.
    EXPECT_EQ(member(r[0], "cycles"), "0");
    EXPECT_EQ(member(r[0], "ewram"), "2469b722f7cd0383");
    EXPECT_EQ(member(r[0], "hash"), "9b95b1ea3136e144");
    EXPECT_EQ(member(r[2], "w"), "240");
    EXPECT_EQ(member(r[2], "h"), "160");
    const std::string picture = member(r[2], "data");
    // 240 x 160 pixels of three bytes are 115,200 bytes, or 230,400 hex digits.
    ASSERT_EQ(picture.size(), 230400u);
    EXPECT_EQ(r[3], "{\"ok\":true,\"addr\":33554448,\"len\":4}");
    EXPECT_EQ(member(r[4], "data"), "00a1b2ff");
    EXPECT_EQ(member(r[4], "base"), "33554448");
    EXPECT_EQ(r[5], "{\"ok\":true,\"active\":false,\"frames_applied\":0,\"cheats\":[]}");
    EXPECT_EQ(wait_exit(), 0) << err();

    int w = 0, h = 0, channels = 0;
    // Asking for three channels makes the decoded layout match the reply's three bytes a pixel,
    // whatever the PNG itself stores.
    uint8_t* png = stbi_load((dir_ / "final.png").string().c_str(), &w, &h, &channels, 3);
    ASSERT_NE(png, nullptr);
    // Copied and released before the checks, so stb's buffer does not leak if one of them ends the
    // test.
    const std::vector<uint8_t> dumped(png, png + size_t(w) * h * 3);
    stbi_image_free(png);
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);
    // No frame runs between the screenshot and quit, so the two pictures must be equal. Comparing
    // inside EXPECT_TRUE keeps a failure from printing both byte lists.
    EXPECT_TRUE(unhex(picture) == dumped);
    // Two black pictures would also be equal; counting the non-zero bytes makes sure something was
    // drawn.
    size_t lit = 0;
    for (uint8_t b : dumped) lit += b != 0;
    EXPECT_GT(lit, 1000u);
}

// Here the window drives the guest and the server only observes: stepping is refused, while
// savestates are queued and carried out by the running frames. The argument list is written out
// because args() would add --tcp.
TEST_F(DebugServerProgram, TheWindowedObserveServerReadsAndQueuesStatesButNeverSteps) {
    const fs::path rom = image("demo_bars");
    const std::vector<std::string> a = {"--bios", bios_->string(), "--bios-hle", "--rom", rom.string(), "--rom-sha1",
                                        test_support::file_sha1(rom), "--window", "--frames", "300",
                                        "--tcp-observe", std::to_string(port_)};
    // SDL's dummy drivers let the windowed program run on a machine without a display or a sound
    // device.
    const Env dummy = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"TOLVANE_WINDOW_HIDDEN", "1"}};
    ASSERT_TRUE(start(a, dummy)) << err();
    std::vector<Step> steps = {
        send(request("step")),
        send(request("step_inst")),
        send(request("counters")),
        send(request("run_status")),
        send(request("pause")),
        send(request("continue")),
        send(request("fp_save", "\"path\":\"x.ring\"")),
        send(request("savestate_save", "\"path\":\"obs.state\"")),
        send(request("savestate_load", "\"path\":\"obs.state\"")),
        send(request("savestate_save", "\"path\":\"/tmp/obs.state\"")),
        send(request("mod_cheats")),
    };
    // Requests kept in flight until the window ends: each is served by a
    // frame, or answered "shutting down" when the window goes first.
    for (int i = 0; i < 400; ++i) steps.push_back(send(request("savestate_save", "\"path\":\"late.state\"")));
    // The window ends itself after 300 frames, probably while the client is still sending, so
    // later results may not be strings. The size check shows that each step still has an entry.
    const std::vector<JsonValue> r = client(steps);
    ASSERT_EQ(r.size(), steps.size());
    EXPECT_EQ(member(r[0].string, "error"), "step callback not wired");
    EXPECT_EQ(member(r[1].string, "error"), "step_inst callback not wired");
    // The counters command answers here as well, with zeros throughout.
    EXPECT_EQ(r[2].string,
              "{\"ok\":true,\"steps\":0,\"irq_entries\":0,\"swi_entries\":0,\"halt_steps\":0,\"vblank_irqs_raised\":0,"
              "\"cycles_elapsed\":0,\"last_step_cycles\":0,\"sync_frames\":0}");
    EXPECT_EQ(member(r[3].string, "run"), "windowed");
    EXPECT_EQ(member(r[3].string, "parked"), "false");
    EXPECT_EQ(member(r[4].string, "run"), "windowed");
    EXPECT_EQ(r[5].string, "{\"ok\":true,\"run\":\"running\"}");
    EXPECT_EQ(member(r[6].string, "error"), "fp_save callback not wired (insn fingerprinting unavailable)");
    EXPECT_EQ(r[7].string, "{\"ok\":true,\"saved\":\"obs.state\"}");
    EXPECT_EQ(member(r[8].string, "ok"), "true");
    EXPECT_EQ(member(r[9].string, "error"), "path must name a file inside the state folder");
    EXPECT_EQ(r[10].string, "{\"ok\":true,\"active\":false,\"frames_applied\":0,\"cheats\":[]}");
    // The late saves start at index 11, behind the eleven fixed steps. Each is sorted as served,
    // refused with "shutting down", or left without a reply because the connection had gone; any
    // other error fails the test.
    size_t served = 0, shutting_down = 0, closed = 0;
    for (size_t i = 11; i < r.size(); ++i) {
        if (r[i].kind != tolvane::kJsonString) {
            ++closed;
        } else if (member(r[i].string, "ok") == "true") {
            ++served;
        } else {
            EXPECT_EQ(member(r[i].string, "error"), "shutting down");
            ++shutting_down;
        }
    }
    // Together these two show that the end of the window fell among the requests: some were served
    // before it and some were not.
    EXPECT_GT(served, 0u);
    EXPECT_GT(closed + shutting_down, 0u);
    EXPECT_EQ(wait_exit(), 0) << err();
    EXPECT_NE(err().find("[tolvane:runtime] windowed observe TCP on 127.0.0.1:" + std::to_string(port_) +
                         " (reads, touch_*, game commands, queued savestates; no step)\n"),
              std::string::npos)
        << err();
    // The relative name was resolved against the ROM's folder, and the log gives the full path.
    const std::string saved_path = (fs::path(rom).parent_path() / "obs.state").string();
    EXPECT_NE(out().find("observer_savestate_saved path=\"" + saved_path + "\" ok=1\n"), std::string::npos) << out();
    EXPECT_NE(out().find("observer_savestate_loaded path=\"" + saved_path + "\" ok=1\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(saved_path));
}

// The sound-driver fixture's literal pool: where the driver search finds it.
size_t driver_pool_offset(const std::string& rom) {
    const uint32_t words[5] = {0x03007FF0, 0x68736D53, 0, 0x04000006, 0x350};
    for (size_t off = 0; off + 20 <= rom.size(); off += 4) {
        uint32_t w[5];
        std::memcpy(w, rom.data() + off, sizeof w);
        if (w[0] == words[0] && w[1] == words[1] && w[3] == words[3] && w[4] == words[4]) return off;
    }
    return std::string::npos;
}

TEST_F(DebugServerProgram, TheSoundCommandsFindTheDriverAndReadItsChannels) {
    const fs::path rom = image("mp2k_fixture");
    const std::string bytes = slurp(rom);
    const size_t pool = driver_pool_offset(bytes);
    ASSERT_NE(pool, std::string::npos);
    uint32_t routine = 0;
    std::memcpy(&routine, bytes.data() + pool + 8, 4);
    // The top byte 3 places the address in IWRAM, at 0x03000000, and the set lowest bit marks
    // Thumb code.
    ASSERT_EQ(routine >> 24, 3u);
    ASSERT_EQ(routine & 1, 1u);
    ASSERT_TRUE(start(args(rom))) << err();
    const std::vector<std::string> r = replies({
        request("m4a_detect"),
        request("run_frames", "\"n\":60"),
        request("m4a_dump"),
        request("audio_samples", "\"max\":20000"),
        request("audio_samples"),
        request("run_frames", "\"n\":1"),
        request("audio_samples", "\"max\":20000"),
        request("audio_trace"),
        request("quit"),
    });
    // The routine's IWRAM address, Thumb.
    EXPECT_EQ(r[0], "{\"ok\":true,\"sigs\":[{\"sound_main_off\":" + std::to_string(pool) +
                        ",\"sound_main_ram\":" + std::to_string(routine) + "}]}");
    const JsonValue dump = parse(r[2]);
    EXPECT_EQ(uint32_t(dump.find("sound_info")->number) >> 24, 3u);
    EXPECT_EQ(dump.find("max_chans")->number, 4);
    EXPECT_EQ(dump.find("master_vol")->number, 15);
    EXPECT_EQ(dump.find("pcm_freq")->number, 13379);
    EXPECT_EQ(dump.find("spv")->number, 224);
    EXPECT_FALSE(dump.find("any_corrupt")->boolean);
    const std::vector<JsonValue>& ch = dump.find("channels")->items;
    ASSERT_EQ(ch.size(), 12u);
    // The looped 32-sample tone and the compressed 4,096-sample pluck.
    EXPECT_EQ(ch[0].find("type")->number, 0);
    EXPECT_EQ(ch[0].find("wav_size")->number, 32);
    EXPECT_TRUE(ch[0].find("loop")->boolean);
    EXPECT_EQ(ch[1].find("type")->number, 0x28);
    EXPECT_EQ(ch[1].find("wav_size")->number, 4096);
    EXPECT_FALSE(ch[1].find("loop")->boolean);
    // A channel that points at no sample has no header to check, so a wav of 0 is accepted.
    for (const JsonValue& c : ch) EXPECT_TRUE(c.find("wav_hdr_ok")->boolean || c.find("wav")->number == 0);
    // Sixty frames make more than the ring holds: the newest 16,383, then
    // nothing until a frame more has run: 274 or 275 blocks of 4 samples.
    EXPECT_EQ(member(r[3], "count"), "16383");
    EXPECT_EQ(member(r[3], "rate"), "65536");
    EXPECT_EQ(member(r[4], "count"), "0");
    EXPECT_EQ(member(r[4], "data"), "");
    // A frame is 280,896 cycles and a sample at 65,536 Hz takes 256 of them, which makes 1,097.25
    // samples a frame. In whole blocks of 4 that is 274 or 275 blocks, hence 1,096 or 1,100.
    const int one_frame = std::stoi(member(r[6], "count"));
    EXPECT_TRUE(one_frame == 1096 || one_frame == 1100) << one_frame;
    // The running total must grow by exactly the number returned, so no sample of that frame was
    // dropped or given twice.
    EXPECT_EQ(std::stoull(member(r[6], "samples_generated")) - std::stoull(member(r[3], "samples_generated")),
              uint64_t(one_frame));
    EXPECT_EQ(r[7], "{\"ok\":true,\"enabled\":false,\"entries\":[]}");
    EXPECT_EQ(wait_exit(), 0) << err();
}

// With the re-mix switched off the output is the hardware mix sample for
// sample: that of the same image with its driver hidden from the search.
TEST_F(DebugServerProgram, TheReMixSwitchedOffPlaysExactlyTheHardwareMix) {
    // Turns the re-mix on for this folder, so the run meant to be without it needs the environment
    // variable to override the file.
    std::ofstream(dir_ / "game.toml") << "[audio]\nshadow = true\n";
    const fs::path rom = image("mp2k_fixture");
    std::string hidden = slurp(rom);
    const size_t pool = driver_pool_offset(hidden);
    ASSERT_NE(pool, std::string::npos);
    // Changes the low byte of the fifth word from 0x50 to 0x51. The pool no longer matches, while
    // the rest of the image stays as it was.
    hidden[pool + 16] = 0x51;
    const fs::path undetected = dir_ / "undetected.gba";
    std::ofstream(undetected, std::ios::binary) << hidden;
    // Runs one program from start to quit and returns its mixed output as text. Waiting for the
    // exit matters because the next run uses the same port.
    const auto output = [&](const fs::path& image, const Env& env) {
        if (!start(args(image), env)) return std::string("<no start>");
        const std::vector<std::string> r = replies(
            {request("run_frames", "\"n\":240"), request("audio_cap", "\"count\":262144"), request("quit")});
        EXPECT_EQ(wait_exit(), 0) << err();
        // Every sample since the start: fewer than the event ring holds.
        EXPECT_EQ(member(r[1], "first"), "0");
        return member(r[1], "mixed");
    };
    const std::string hardware = output(undetected, {});
    const std::string off = output(rom, {{"TOLVANE_AUDIO_SHADOW", "0"}});
    const std::string on = output(rom, {});
    EXPECT_NE(err().find("[audio] MP2K shadow mixer ARMED"), std::string::npos) << "the preference arms it";
    // Four characters hold one sample, so this asks for more than 200,000 samples; without it two
    // empty outputs would pass as equal.
    ASSERT_GT(hardware.size(), 200000u * 4);
    EXPECT_TRUE(off == hardware);
    // Equal lengths keep the loop below inside both strings.
    ASSERT_EQ(on.size(), hardware.size());
    // Armed, it plays the hardware mix until the monitor's first verdict
    // (a second of re-mixed sound), and its own mix from then on.
    size_t first_difference = 0;
    while (first_difference < on.size() && on[first_difference] == hardware[first_difference]) ++first_difference;
    // Dividing by 4 turns a position in the text into a sample number; 65,536 samples are one
    // second at the output rate.
    EXPECT_GT(first_difference / 4, 65536u);
    EXPECT_LT(first_difference / 4, 65536u + 30000u) << "the guest's set-up runs at the lower rate";
    // The outputs have to differ somewhere, or the re-mix never took over and the comparison with
    // it switched off would prove nothing.
    EXPECT_LT(first_difference, on.size());
}

// A package whose cheat feature the launcher enabled: the cheat is applied
// at every frame start, and the debug server reports it.
TEST_F(DebugServerProgram, EnabledModCheatsRunEveryFrameAndAreReported) {
    const fs::path rom = image("hello_loop");
    const std::string sha1 = test_support::file_sha1(rom);
    const fs::path staging = dir_ / "src-pkg";
    fs::create_directories(staging);
    // The target carries the image's own checksum, so the package fits this ROM. The feature is
    // off by default and has to be enabled below.
    std::ofstream(staging / "manifest.toml", std::ios::binary)
        << "format_version = 1\nid = \"pkg\"\nversion = \"1.0\"\nname = \"Package\"\n\n[[target]]\n"
           "game_id = \"quelmarch-us\"\nrom_sha1 = \"" + sha1 +
               "\"\n\n[[feature]]\nid = \"feat\"\nname = \"Feature\"\ndefault_enabled = false\n\n[[cheat]]\n"
               "feature = \"feat\"\nformat = \"codebreaker\"\ncodes = [\"32000100 0063\"]\n";
    const fs::path archive = dir_ / "pkg.gbamod";
    // Changing into the staging folder first puts manifest.toml at the top of the archive, without
    // a folder in front of its name.
    ASSERT_EQ(std::system(("cd '" + staging.string() + "' && zip -q -X '" + archive.string() + "' manifest.toml").c_str()), 0);
    // The state has to be loaded into dir_ / "mods" before the service table is used, so that the
    // install and the enabled feature are kept there for the program to find.
    ASSERT_TRUE(tolvane::mods_load_state(dir_ / "mods", "quelmarch-us", sha1, nullptr));
    const tolvane::ModServiceTable* table = tolvane::mods_service_table();
    ASSERT_EQ(table->install_archive(nullptr, archive.string().c_str()), 1) << table->last_error(nullptr);
    ASSERT_EQ(table->set_feature_enabled(nullptr, "pkg", "feat", 1), 1) << table->last_error(nullptr);
    ASSERT_EQ(table->apply_for_rom(nullptr, rom.string().c_str()), 1) << table->last_error(nullptr);

    ASSERT_TRUE(start(args(rom))) << err();
    // The cheat's byte is read at EWRAM offset 256, which is address 33554688 or 0x02000100 for
    // write_mem. It is cleared between the two runs, so finding it again shows that it was written
    // anew.
    const std::vector<std::string> r = replies({
        request("run_frames", "\"n\":2"),
        request("read_ewram", "\"addr\":256,\"len\":1"),
        request("write_mem", "\"addr\":33554688,\"hex\":\"00\""),
        request("mod_cheats"),
        request("run_frames", "\"n\":3"),
        request("read_ewram", "\"addr\":256,\"len\":1"),
        request("mod_cheats"),
        request("quit"),
    });
    EXPECT_NE(err().find("[tolvane:runtime] mod cheats ENABLED count=1: pkg/feat\n"), std::string::npos) << err();
    // A run whose memory a cheat rewrites is never recorded.
    EXPECT_NE(err().find("[tolvane:diagnostics] replay capture disabled while mod cheats are enabled\n"),
              std::string::npos)
        << err();
    EXPECT_EQ(member(r[1], "data"), "63");
    EXPECT_EQ(member(r[5], "data"), "63");  // written again after the client cleared it
    EXPECT_EQ(member(r[3], "active"), "true");
    const JsonValue before = parse(r[3]), after = parse(r[6]);
    ASSERT_NE(after.find("cheats"), nullptr);
    ASSERT_EQ(after.find("cheats")->items.size(), 1u);
    EXPECT_EQ(after.find("cheats")->items[0].string, "pkg/feat");
    // Three frames run between the two reports, so the number of frames applied must rise by at
    // least 3.
    EXPECT_GE(after.find("frames_applied")->number, before.find("frames_applied")->number + 3);
    EXPECT_GE(before.find("frames_applied")->number, 1);
    EXPECT_EQ(wait_exit(), 0) << err();
}

// The keys a client sets reach the keypad interrupt: our keypad guest waits
// in halt for A or B, then in stop for Start and Select, then for A set
// while A is held (the KEYCNT write requests it). Each wait ends at the
// VBlank count the guest had counted when the keys were set.
TEST_F(DebugServerProgram, SetKeysRequestTheKeypadInterrupt) {
    const fs::path rom = image("keypad_irq");
    ASSERT_TRUE(start(args(rom))) << err();
    const std::string results = request("read_ewram", "\"addr\":0,\"len\":20");
    // KEYINPUT is active low, with 1023 meaning nothing pressed: bit 0 is A, bit 2 Select and bit
    // 3 Start. So 1015 clears bit 3, 1014 clears bits 0 and 3, and 1010 clears bits 0, 2 and 3.
    // The keys are added one by one and not released.
    const std::vector<std::string> r = replies({
        request("run_frames", "\"n\":5"),
        results,
        request("set_keyinput", "\"value\":1015"),  // Start: not selected
        request("run_frames", "\"n\":3"),
        results,
        request("set_keyinput", "\"value\":1014"),  // and A
        request("run_frames", "\"n\":3"),
        results,
        request("run_frames", "\"n\":2,\"keyinput\":1010"),  // and Select
        results,
        request("quit"),
    });
    ASSERT_EQ(r.size(), 11u);
    // Turns the hex of reply i into the 32-bit words the guest stored, 20 bytes giving five.
    auto words = [&](size_t i) {
        const std::vector<uint8_t> bytes = unhex(member(r[i], "data"));
        std::vector<uint32_t> w(bytes.size() / 4);
        std::memcpy(w.data(), bytes.data(), 4 * w.size());
        return w;
    };
    // As the checks below use them, word 0 is the number of the wait the guest is in, word 1 its
    // running VBlank count, and words 2 to 4 the counts at which the three waits ended.
    const std::vector<uint32_t> waiting = words(1), start_only = words(4), with_a = words(7), all = words(9);
    ASSERT_EQ(all.size(), 5u) << r[9];
    EXPECT_EQ(waiting[0], 1u) << "in the first wait";
    EXPECT_EQ(start_only[0], 1u) << "Start is not one of its keys";
    EXPECT_EQ(with_a[0], 2u) << "A ended the first wait";
    // The count read before A was set equals the one recorded on waking, so the interrupt came
    // without another VBlank first.
    EXPECT_EQ(with_a[2], start_only[1]) << "at the VBlank count the keys were set at";
    EXPECT_EQ(all[0], 4u) << "Start and Select ended the stop; A held ended the third wait at once";
    EXPECT_EQ(all[3], with_a[1]);
    // The third wait ended at the same count as the second: A was already held, so no frame passed
    // in between.
    EXPECT_EQ(all[4], all[3]);
    EXPECT_EQ(wait_exit(), 0) << err();
}

} // namespace
