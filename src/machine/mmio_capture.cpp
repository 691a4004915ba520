#include "machine/mmio_capture.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "common/switches.hpp"

namespace gba {
namespace {

// The ring pointer and the count are published with release stores so that a
// reader on another thread never sees the count run ahead of the records or
// a half-constructed ring.
std::atomic<MmioCaptureRecord*> g_ring{nullptr};
std::atomic<uint64_t> g_count{0};
// Index + 1 of the record being written; equals g_count while the writer is
// idle. A reader uses it to tell which copied records may have been torn.
std::atomic<uint64_t> g_writing{0};

bool read_switches() {
    return tolvane::switches().mmio_cap() || !tolvane::switches().mmio_dump().empty();
}

// Field-wise relaxed atomic copies: a reader on another thread may copy a slot
// while the guest thread rewrites it; the seqlock test below discards such copies.
template <typename T> void store_relaxed(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <typename T> T load_relaxed(T& field) { return std::atomic_ref<T>(field).load(std::memory_order_relaxed); }

void store_record(MmioCaptureRecord& slot, const MmioCaptureRecord& r) {
    store_relaxed(slot.cycle, r.cycle);
    store_relaxed(slot.addr, r.addr);
    store_relaxed(slot.value, r.value);
    store_relaxed(slot.size, r.size);
    store_relaxed(slot.pc, r.pc);
}

MmioCaptureRecord load_record(MmioCaptureRecord& slot) {
    return MmioCaptureRecord{load_relaxed(slot.cycle), load_relaxed(slot.addr), load_relaxed(slot.value),
                             load_relaxed(slot.size), load_relaxed(slot.pc)};
}

uint64_t first_held(uint64_t count) {
    return count >= kMmioCaptureCapacity ? count - kMmioCaptureCapacity : 0;
}

} // namespace

bool mmio_capture_enabled() {
    static const bool enabled = read_switches();
    return enabled;
}

void mmio_capture_record(uint64_t cycle, uint32_t addr, uint32_t value, uint32_t size, uint32_t pc) {
    if (!mmio_capture_enabled()) return;
    MmioCaptureRecord* ring = g_ring.load(std::memory_order_relaxed);
    if (!ring) {
        ring = new (std::nothrow) MmioCaptureRecord[kMmioCaptureCapacity]();
        if (!ring) return;
        g_ring.store(ring, std::memory_order_release);
    }
    uint64_t index = g_count.load(std::memory_order_relaxed);
    g_writing.store(index + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    store_record(ring[index % kMmioCaptureCapacity], MmioCaptureRecord{cycle, addr, value, size, pc});
    g_count.store(index + 1, std::memory_order_release);
}

uint64_t mmio_capture_count() { return g_count.load(std::memory_order_acquire); }

uint64_t mmio_capture_first() {
    if (!mmio_capture_enabled()) return 0;
    return first_held(mmio_capture_count());
}

uint64_t mmio_capture_read(uint64_t start, uint64_t max, MmioCaptureRecord* out, uint64_t* out_start) {
    if (out_start) *out_start = start;
    MmioCaptureRecord* ring = g_ring.load(std::memory_order_acquire);
    if (!mmio_capture_enabled() || !ring || max == 0 || !out) return 0;
    uint64_t count = mmio_capture_count();
    uint64_t i = std::max(start, first_held(count));
    if (out_start) *out_start = i;
    if (i >= count) return 0;
    uint64_t n = std::min(max, count - i);
    for (uint64_t k = 0; k < n; ++k) out[k] = load_record(ring[(i + k) % kMmioCaptureCapacity]);
    // Records the writer overwrote while they were being copied (possible only
    // from another thread once the ring has wrapped) are dropped from the front.
    std::atomic_thread_fence(std::memory_order_acquire);
    uint64_t oldest_intact = first_held(g_writing.load(std::memory_order_relaxed));
    if (oldest_intact > i) {
        uint64_t lost = std::min(n, oldest_intact - i);
        std::copy(out + lost, out + n, out);
        n -= lost;
        i += lost;
        if (out_start) *out_start = i;
    }
    return n;
}

} // namespace gba
