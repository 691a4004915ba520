// Commands that copy recent entries out of the diagnostic rings.
#include <vector>

#include "debugserver/commands.hpp"
#include "debugserver/request_fields.hpp"
#include "machine/mmio_capture.hpp"
#include "runtime/trace.hpp"

namespace tolvane {

namespace {

// How a command reads its count: the keys in order of preference (null for an unused slot), the
// count used when none of them gives a number, and the cap. The cap also bounds the vector a
// command allocates for its records.
struct CountRule {
    const char* keys[3];
    uint64_t fallback;
    uint64_t largest;
};

// The first of the keys that is present, cut to the largest count.
uint64_t requested_count(std::string_view line, const CountRule& rule) {
    // json_field_number writes value only on success, so the fallback survives keys that fail.
    // With 128 and 4096, a request without a key gives 128 and "max":9000 gives 4096; a "count"
    // beside a readable "max" is not looked at.
    uint64_t value = rule.fallback;
    for (const char* key : rule.keys) {
        if (key && json_field_number(line, key, value)) break;
    }
    return value > rule.largest ? rule.largest : value;
}

} // namespace

// Copies up to wanted events through the callback and prints one object per event. The text is
// appended, so the reply must come in empty.
void cmd_runtime_trace(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.trace_copy) return tcp_error_reply(reply, "runtime trace unavailable");
    const uint64_t wanted = requested_count(line, {{"\"max\"", "\"count\"", nullptr}, 128, 4096});
    std::vector<RuntimeTraceEvent> events(size_t(wanted), RuntimeTraceEvent{});
    // A count of zero skips the callback. The loop below indexes by the returned count, so
    // trace_copy must not return more than its capacity.
    const uint32_t count = wanted ? cb.trace_copy(events.data(), uint32_t(wanted)) : 0;
    reply_printf(reply, "{\"ok\":true,\"enabled\":%s,\"count\":%u,\"entries\":[",
                 runtime_trace_enabled() ? "true" : "false", count);
    for (uint32_t i = 0; i < count; ++i) {
        const RuntimeTraceEvent& e = events[i];
        reply_printf(reply,
                     "%s{\"seq\":%u,\"cycles\":%llu,\"kind\":%u,\"pc\":%u,\"cpsr\":%u,\"addr\":%u,\"value\":%u,"
                     "\"aux\":%u,\"r0\":%u,\"r1\":%u,\"r2\":%u,\"r3\":%u,\"r4\":%u,\"r5\":%u,\"r12\":%u,\"r13\":%u,"
                     "\"r14\":%u}",
                     i ? "," : "", e.seq, static_cast<unsigned long long>(e.cycles), e.kind, e.pc, e.cpsr, e.address,
                     e.value, e.aux, e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
    }
    reply += "]}";
}

// Answers with the stamps the ring search finds for one pc. It also answers while
// g_runtime_insn_trace is off; armed then reads 0.
void cmd_cyc_anchor(std::string_view line, const DebugServerCallbacks&, std::string& reply) {
    uint64_t pc = 0;
    if (!json_field_number(line, "\"pc\"", pc)) return tcp_error_reply(reply, "missing pc");
    const uint64_t wanted = requested_count(line, {{"\"hits\"", "\"count\"", "\"max\""}, 256, 65536});
    std::vector<uint64_t> stamps(size_t(wanted), 0);
    const uint32_t count = wanted ? runtime_insn_ring_find_pc(uint32_t(pc), uint32_t(wanted), stamps.data()) : 0;
    reply_printf(reply, "{\"ok\":true,\"pc\":%llu,\"armed\":%u,\"fp_count\":%u,\"count\":%u,\"cyc\":[",
                 static_cast<unsigned long long>(pc), g_runtime_insn_trace ? 1u : 0u, runtime_insn_ring_count(), count);
    for (uint32_t i = 0; i < count; ++i)
        reply_printf(reply, "%s%llu", i ? "," : "", static_cast<unsigned long long>(stamps[i]));
    reply += "]}";
}

// count is the number of entries printed here; total comes from the log itself and does not depend
// on the requested count.
void cmd_irq_cap(std::string_view line, const DebugServerCallbacks&, std::string& reply) {
    const uint64_t wanted = requested_count(line, {{"\"count\"", "\"max\"", nullptr}, 256, 65536});
    std::vector<RuntimeIrqLogEntry> records(size_t(wanted), RuntimeIrqLogEntry{});
    const size_t count = wanted ? runtime_irq_log_copy_recent(records.data(), size_t(wanted)) : 0;
    reply_printf(reply, "{\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", runtime_irq_log_count(),
                 unsigned(count));
    for (size_t i = 0; i < count; ++i) {
        const RuntimeIrqLogEntry& r = records[i];
        reply_printf(reply, "%s{\"cycle\":%llu,\"src\":%u,\"ret\":%u,\"cpsr\":%u,\"from_halt\":%u}", i ? "," : "",
                     static_cast<unsigned long long>(r.cycles), r.source, r.ret, r.cpsr, r.from_halt);
    }
    reply += "]}";
}

void cmd_mmio_cap(std::string_view line, const DebugServerCallbacks&, std::string& reply) {
    const uint64_t wanted = requested_count(line, {{"\"count\"", "\"max\"", nullptr}, 4096, 65536});
    const uint64_t total = gba::mmio_capture_count();
    const uint64_t oldest = gba::mmio_capture_first();
    uint64_t start = 0;
    // An explicit start is passed on as given. Without one the newest records are chosen: total
    // 10000 and wanted 4096 start at 5904, while with total 3000 the reading starts at oldest.
    if (!json_field_number(line, "\"start\"", start)) start = wanted < total ? total - wanted : oldest;
    std::vector<gba::MmioCaptureRecord> records(size_t(wanted), gba::MmioCaptureRecord{});
    // Set to start beforehand, so the reply has a position to report when wanted is 0 and the read
    // is skipped.
    uint64_t first = start;
    const uint64_t count = wanted ? gba::mmio_capture_read(start, wanted, records.data(), &first) : 0;
    reply_printf(reply,
                 "{\"ok\":true,\"enabled\":%s,\"total\":%llu,\"oldest\":%llu,\"first\":%llu,\"count\":%llu,\"entries\":[",
                 gba::mmio_capture_enabled() ? "true" : "false", static_cast<unsigned long long>(total),
                 static_cast<unsigned long long>(oldest), static_cast<unsigned long long>(first),
                 static_cast<unsigned long long>(count));
    for (uint64_t i = 0; i < count; ++i) {
        const gba::MmioCaptureRecord& r = records[size_t(i)];
        reply_printf(reply, "%s{\"cycle\":%llu,\"addr\":%llu,\"value\":%llu,\"size\":%u,\"pc\":%llu}", i ? "," : "",
                     static_cast<unsigned long long>(r.cycle), static_cast<unsigned long long>(r.addr),
                     static_cast<unsigned long long>(r.value), r.size, static_cast<unsigned long long>(r.pc));
    }
    reply += "]}";
}

} // namespace tolvane
