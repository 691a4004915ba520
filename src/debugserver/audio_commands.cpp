// Commands that look into the sound unit.
#include <algorithm>
#include <vector>

#include "audio/mp2k_detect.hpp"
#include "debugserver/commands.hpp"
#include "debugserver/request_fields.hpp"
#include "machine/bus.hpp"

namespace tolvane {

namespace {

constexpr uint32_t kClockHz = 16777216;

// Whole samples a second, rounded down: 512 cycles per sample give 16777216 / 512 = 32768.
// cycles_per_sample must not be 0.
uint32_t output_rate(const gba::GbaApu& apu) { return kClockHz / apu.cycles_per_sample(); }

// Tries the keys in the order given, and the first one json_field_number accepts decides, so the
// order matters when a request carries several of them. The keys include their own quotation
// marks.
uint64_t first_number(std::string_view line, std::initializer_list<const char*> keys, uint64_t fallback) {
    uint64_t value = 0;
    for (const char* key : keys)
        if (json_field_number(line, key, value)) return value;
    return fallback;
}

// One event field of every copied event as 2 bytes each, low byte first.
void event_array(std::string& reply, const char* name, const std::vector<gba::AudioEvent>& events, size_t count,
                 int16_t gba::AudioEvent::*field) {
    // events must hold at least count entries. Negative samples keep their two's complement bits:
    // -2 becomes 0xFFFE and is sent as FE FF.
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const uint16_t v = uint16_t(events[i].*field);
        bytes[2 * i] = uint8_t(v);
        bytes[2 * i + 1] = uint8_t(v >> 8);
    }
    // The leading comma means this can only follow another field of an open object; fifo_object
    // relies on the same.
    reply_printf(reply, ",\"%s\":", name);
    hex_encode(reply, bytes.data(), bytes.size());
}

void fifo_object(std::string& reply, const char* name, const gba::FifoState& f) {
    reply_printf(reply, ",\"%s\":{\"write\":%u,\"read\":%u,\"count\":%u,\"shift_word\":%u,\"bytes_remaining\":%u,\"samples\":[",
                 name, f.write_index, f.read_index, f.count, f.shift_word, f.bytes_remaining);
    // Slots go out in storage order, not in playing order; a client needs the read index and count
    // sent before them to find the live ones.
    for (int i = 0; i < 16; ++i) reply_printf(reply, "%s%d", i ? "," : "", int(f.slots[i]));
    reply += "]}";
}

} // namespace

// Events are addressed by absolute number, with samples_generated as the end, so start is not an
// offset into the ring. A request without start gets the newest events.
void cmd_audio_cap(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    const gba::GbaApu& apu = cb.bus->apu;
    uint64_t wanted = first_number(line, {"\"count\"", "\"max\""}, 8192);
    // Clamped before the buffer is allocated, so the request cannot make it larger than the ring.
    if (wanted > gba::GbaApu::kEventRingSize) wanted = gba::GbaApu::kEventRingSize;
    const uint64_t head = apu.samples_generated();
    // The lowest number the ring can still hold: 100 events past a full ring, it is 100. Until the
    // ring has filled once it is 0.
    const uint64_t oldest = head > gba::GbaApu::kEventRingSize ? head - gba::GbaApu::kEventRingSize : 0;
    uint64_t start = 0;
    // With head 10000 and 100 wanted, start becomes 9900. The comparison keeps the unsigned
    // subtraction from wrapping when fewer events exist than are wanted.
    if (!json_field_number(line, "\"start\"", start)) start = head > wanted ? head - wanted : 0;
    std::vector<gba::AudioEvent> events(static_cast<size_t>(wanted));
    uint64_t first = start;
    size_t count = 0;
    // Nothing is read when no events are wanted or start is at or past head; count then stays 0
    // and the arrays come out empty.
    if (wanted > 0 && start < head) count = apu.read_events(start, size_t(wanted), events.data(), first);
    // With nothing copied, first is set here whatever the read left in it: a start that has
    // dropped out of the ring moves up to oldest, any other start is echoed back.
    if (count == 0) first = start < oldest && start < head ? oldest : start;
    reply_printf(reply, "{\"ok\":true,\"rate\":%u,\"count\":%llu,\"first\":%llu,\"head\":%llu,\"oldest\":%llu",
                 output_rate(apu), static_cast<unsigned long long>(count), static_cast<unsigned long long>(first),
                 static_cast<unsigned long long>(head), static_cast<unsigned long long>(oldest));
    event_array(reply, "mixed", events, count, &gba::AudioEvent::sample);
    event_array(reply, "ch1", events, count, &gba::AudioEvent::square1);
    event_array(reply, "ch2", events, count, &gba::AudioEvent::square2);
    event_array(reply, "ch3", events, count, &gba::AudioEvent::wave);
    event_array(reply, "ch4", events, count, &gba::AudioEvent::noise);
    event_array(reply, "direct_a", events, count, &gba::AudioEvent::fifo_a);
    event_array(reply, "direct_b", events, count, &gba::AudioEvent::fifo_b);
    reply += '}';
}

void cmd_audio_state(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    const gba::GbaApu& apu = cb.bus->apu;
    const uint32_t accumulator = apu.cycle_accumulator();
    // An accumulator that already holds a full block reports 1, since the subtraction would give 0
    // or wrap around.
    const uint32_t until = accumulator >= gba::GbaApu::kBlockCycles ? 1 : gba::GbaApu::kBlockCycles - accumulator;
    reply_printf(reply,
                 "{\"ok\":true,\"rate\":%u,\"samples_generated\":%llu,\"soundbias\":%u,\"cycles_per_sample\":%u,"
                 "\"samples_per_event\":%u,\"cycle_accumulator\":%u,\"cycles_until_event\":%u",
                 output_rate(apu), static_cast<unsigned long long>(apu.samples_generated()), unsigned(apu.bias()),
                 kClockHz / output_rate(apu), apu.samples_per_block(), accumulator, until);
    fifo_object(reply, "fifo_a", apu.fifo_state(0));
    fifo_object(reply, "fifo_b", apu.fifo_state(1));
    const gba::GbaIo& io = cb.bus->io;
    // Only DMA channels 1 and 2 can feed the sound FIFOs, so the other two are left out.
    for (int ch = 1; ch <= 2; ++ch) {
        reply_printf(reply, ",\"dma%d\":{\"next_source\":%u,\"next_dest\":%u,\"runs\":%llu,\"words\":%llu}", ch,
                     io.dma_source[ch], io.dma_dest[ch], static_cast<unsigned long long>(io.dma_runs[ch]),
                     static_cast<unsigned long long>(io.dma_units[ch]));
    }
    reply += '}';
}

// The debug client takes samples by a cursor of its own: the host keeps
// playing every one of them.
void cmd_audio_samples(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    gba::GbaApu& apu = cb.bus->apu;
    // Here "max" wins over "count", the reverse of cmd_audio_cap.
    uint64_t wanted = first_number(line, {"\"max\"", "\"count\"", "\"samples\""}, 4096);
    if (wanted > gba::GbaApu::kRingSize) wanted = gba::GbaApu::kRingSize;
    std::vector<int16_t> samples(static_cast<size_t>(wanted));
    const size_t count = wanted ? apu.peek_samples(samples.data(), samples.size()) : 0;
    // Sized by the samples actually copied, which can be fewer than were asked for.
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const uint16_t v = uint16_t(samples[i]);
        bytes[2 * i] = uint8_t(v);
        bytes[2 * i + 1] = uint8_t(v >> 8);
    }
    reply_printf(reply, "{\"ok\":true,\"rate\":%u,\"count\":%llu,\"samples_generated\":%llu,\"data\":",
                 output_rate(apu), static_cast<unsigned long long>(count),
                 static_cast<unsigned long long>(apu.samples_generated()));
    hex_encode(reply, bytes.data(), bytes.size());
    reply += '}';
}

void cmd_audio_trace(std::string_view line, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    gba::GbaApu& apu = cb.bus->apu;
    const uint64_t wanted = first_number(line, {"\"max\"", "\"count\""}, 128);
    const uint32_t held = apu.fifo_trace_count();
    // The minimum is taken in 64 bits before narrowing, so a huge request yields held instead of a
    // truncated number.
    const uint32_t count = uint32_t(std::min<uint64_t>(wanted, held));
    reply_printf(reply, "{\"ok\":true,\"enabled\":%s,\"entries\":[", apu.fifo_trace_enabled() ? "true" : "false");
    // Lists the newest count entries, lowest index first: with 200 held and 128 wanted, i runs
    // from 72 to 199. With count 0 the loop does not run.
    for (uint32_t i = held - count; i < held; ++i) {
        const gba::FifoTraceEntry e = apu.fifo_trace_entry(i);
        reply_printf(reply,
                     "%s{\"base\":%llu,\"fifo\":%u,\"until\":%u,\"start\":%u,\"slots\":%u,\"count\":%u,"
                     "\"remaining\":%u,\"sample\":%d}",
                     i == held - count ? "" : ",", static_cast<unsigned long long>(e.base), unsigned(e.fifo), e.until,
                     e.start, e.slots, unsigned(e.count), unsigned(e.remaining), int(e.sample));
    }
    reply += "]}";
}

void cmd_m4a_dump(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    // The bus is dereferenced on the next line, so this test has to come first, as in the other
    // commands here.
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    gba::mp2k_sound_info_json(*cb.bus, reply);
}

void cmd_m4a_detect(std::string_view, const DebugServerCallbacks& cb, std::string& reply) {
    if (!cb.bus) return tcp_error_reply(reply, "bus unavailable");
    const std::vector<gba::Mp2kSignature> found = gba::mp2k_detect(cb.bus->rom_data, size_t(cb.bus->rom_size));
    // Assigns where cmd_audio_cap and the others append, so anything already in reply is dropped.
    // No match still gives a valid reply with an empty list.
    reply = "{\"ok\":true,\"sigs\":[";
    for (size_t i = 0; i < found.size(); ++i)
        reply_printf(reply, "%s{\"sound_main_off\":%llu,\"sound_main_ram\":%u}", i ? "," : "",
                     static_cast<unsigned long long>(found[i].sound_main_off), uint32_t(found[i].sound_main_ram));
    reply += "]}";
}

} // namespace tolvane
