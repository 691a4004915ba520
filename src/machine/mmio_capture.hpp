#pragma once
// Diagnostic ring of the guest's I/O register writes (TOLVANE_MMIO_CAP,
// TOLVANE_MMIO_DUMP). The guest thread records; a diagnostics thread may read
// concurrently through mmio_capture_read.
#include <cstdint>

namespace gba {

struct MmioCaptureRecord {
    uint64_t cycle;
    uint32_t addr;   // 0x04000000 + I/O offset
    uint32_t value;  // zero-extended
    uint32_t size;   // 1, 2 or 4
    uint32_t pc;
};
static_assert(sizeof(MmioCaptureRecord) == 24);

constexpr uint64_t kMmioCaptureCapacity = 0x40000;

bool mmio_capture_enabled();
// Records one write when capture is on. Guest thread only.
void mmio_capture_record(uint64_t cycle, uint32_t addr, uint32_t value, uint32_t size, uint32_t pc);
uint64_t mmio_capture_count();
uint64_t mmio_capture_first();
// Copies up to `max` records from index `start` (raised to the oldest record
// still held); `out_start` receives the index of the first copied record.
uint64_t mmio_capture_read(uint64_t start, uint64_t max, MmioCaptureRecord* out, uint64_t* out_start);

} // namespace gba
