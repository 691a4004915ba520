#pragma once
// The dispatcher's constant-time structures: the direct index by pc of a
// registered dispatch table, and the code presence bits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/dispatch.hpp"

namespace tolvane {

// The records of one dispatch table by pc: per 16 MiB region, the first
// record of every 2-byte granule between the region's lowest and highest
// record.
class DispatchIndex {
public:
    // Indexes `table`; a table with a record above 0x0FFFFFFF is left
    // unindexed (serves() is false).
    void build(const RuntimeDispatchEntry* table, size_t count);
    bool serves(const RuntimeDispatchEntry* table, size_t count) const {
        return table && table == table_ && count == count_;
    }
    // The first record of pc in the state, as runtime_dispatch_table_find.
    const RuntimeDispatchEntry* find(uint32_t pc, bool thumb) const {
        const Segment& s = segments_[(pc >> 24) & 0xF];
        if ((pc >> 28) != 0) return nullptr;
        const uint32_t granule = (pc - s.base) >> 1;
        if (granule >= s.first.size()) return nullptr;
        const uint32_t at = s.first[granule];
        if (at == 0) return nullptr;
        const RuntimeDispatchEntry* end = table_ + count_;
        for (const RuntimeDispatchEntry* e = table_ + at - 1; e < end && e->pc == pc; ++e)
            if ((e->thumb != 0) == thumb) return e;
        return nullptr;
    }

private:
    struct Segment {
        uint32_t base = 0;
        std::vector<uint32_t> first;  // record position + 1, 0: none
    };
    const RuntimeDispatchEntry* table_ = nullptr;
    size_t count_ = 0;
    Segment segments_[16];
};

// Recomputes the presence bits from the registered tables, fragments and
// the marks of runtime_mark_native_code.
void runtime_rebuild_code_presence(const RuntimeDispatchEntry* generated, size_t generated_count,
                                   const RuntimeDispatchEntry* bios, size_t bios_count,
                                   const RuntimeNativeRamFragment* fragments, size_t fragment_count);
void mark_native_code(uint32_t pc);
// Clears the bit that mark_native_code set at pc, where nothing else sets it
// (a table's record, a span of mark_native_span, a region fragments fill);
// true when it is clear now.
bool unmark_native_code(uint32_t pc);
// How many bytes from pc on (pc's own granule included) have no presence
// bit, counted up to `limit` and never past pc's 16 MiB region: 0 when pc's
// bit is set.
uint32_t code_absent_from(uint32_t pc, uint32_t limit);
// The stretch around pc with no presence bit, [from, end): up to `limit`
// bytes below pc and from pc on, never past pc's 16 MiB region; empty (end
// at pc) when pc's own bit is set. A stretch found before that holds pc
// answers while no bit has changed.
void code_clear_around(uint32_t pc, uint32_t limit, uint32_t& from, uint64_t& end);
// Marks every granule of [pc, end) (a healed native entered anywhere in its body).
void mark_native_span(uint32_t pc, uint32_t end);
// Moves on at every change of the presence bits: a stretch found with no
// bit holds while it stays.
uint64_t code_presence_epoch();
// Whether no region has presence bits (nothing marked since the last rebuild).
bool code_presence_none();

} // namespace tolvane
